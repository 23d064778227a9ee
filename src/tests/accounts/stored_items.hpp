// What the tests against real WebDAV servers compare: the planner's item files a server keeps on
// disk and the documents a device's database holds, each by id and as bytes.
#pragma once

#include <veskapp/database.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace veskapp::accounts::testing {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The planner's item files under a collection folder on the server's disk, by id.
inline std::map<std::string, std::string> files_under(const std::filesystem::path& collection) {
  std::map<std::string, std::string> out;
  const auto planner = collection / "tarnwick-v1";
  if (!std::filesystem::exists(planner)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(planner)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      out[entry.path().stem().string()] = file_text(entry.path());
    }
  }
  return out;
}

// Every document the database holds, encoded, by id.
inline std::map<std::string, std::string> documents(const database::Database& database) {
  std::map<std::string, std::string> out;
  auto loaded = database.load();
  EXPECT_TRUE(loaded.has_value());
  if (loaded) {
    for (const auto& [id, document] : *loaded) out[id] = document.encode().value_or("");
  }
  return out;
}

}  // namespace veskapp::accounts::testing
