// A private configuration folder for a test: points the folder rules at a fresh temporary
// folder and restores the environment afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace vesk_part_preferences::testing {

class PrivateConfig : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"VESK_DATA_DIR", "XDG_CONFIG_HOME", "HOME",
                                               "VESK_APP_ID"};
  void SetUp() override {
    for (const char* name : kVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("VESK_DATA_DIR", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    for (const char* name : kVariables) {
      ::unsetenv(name);
      if (auto it = saved_.find(name); it != saved_.end()) ::setenv(name, it->second.c_str(), 1);
    }
  }
  // Where the configuration folder lies while the test runs.
  std::filesystem::path config() const { return root_ / "data" / "config"; }

  std::filesystem::path root_;

 private:
  std::map<std::string, std::string> saved_;
};

}  // namespace vesk_part_preferences::testing
