// The planner file the cold-start benchmarks start on: 10,000 tasks, each with a title and notes,
// in write-ahead-log mode as the program leaves its file (the log is folded into the file when the
// last connection closes).
#pragma once

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace veskapp_bench {

// Writes that planner file at `file`; false when it cannot.
inline bool write_start_planner(const std::filesystem::path& file) {
  using veskapp::database::Database;
  using veskapp::database::ImportItem;
  using veskapp::model::Document;
  using veskapp::model::Kind;
  vesk_persistence::Sqlite options;
  options.path = file;
  options.busy_timeout_ms = 5000;
  options.wal = true;
  options.foreign_keys = true;
  auto opened = Database::open(std::move(options));
  if (!opened) return false;
  std::vector<ImportItem> items;
  for (std::size_t i = 0; i < 10'000; ++i) {
    Document document = Document::make(fmt::format("{:032x}", i * 2654435761u + 1), Kind::task);
    constexpr std::string_view kActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";
    bool refused = document.set(kActor, "title", fmt::format("Task number {}", i));
    refused |= document.set(kActor, "body", fmt::format("Notes for task {}.", i));
    if (refused) return false;
    items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", i)});
  }
  return opened->import_group("https://dav.example.com/planner/", items).has_value();
}

}  // namespace veskapp_bench
