// Stopping a WebDAV server a test started (lighttpd or Apache): its error log goes to standard
// error when the test failed, and its folder is removed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace veskapp::sync::testing {

template <typename Server>
void stop_server(std::optional<Server>& server, const std::filesystem::path& folder) {
  if (::testing::Test::HasFailure() && server) {
    std::ifstream log(server->error_log());
    std::cerr << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
  }
  server.reset();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace veskapp::sync::testing
