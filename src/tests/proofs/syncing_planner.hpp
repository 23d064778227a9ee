// What the tests that synchronise several tarnwick programs ask of each one: connect to a
// server, synchronise now and wait for the status, open the inbox's first task and type at the
// end of its title through XTest. Each test's planner derives from this, with the
// folders and variables it launches over. Besides, what a planner file holds once it stopped.
#pragma once

#include "../program/tarnwick_driver.hpp"
#include "../program/tarnwick_window.hpp"

#include <vesk_script_testing/steps.hpp>

#include <X11/keysym.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick_testing {

// The rows the query gives on the planner file, each column as text (NULL as empty); none when
// the file cannot be read.
inline std::vector<std::vector<std::string>> text_rows(const std::filesystem::path& database,
                                                       const std::string& query) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
          const unsigned char* value = sqlite3_column_text(statement, column);
          row.emplace_back(value != nullptr ? reinterpret_cast<const char*>(value) : "");
        }
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return rows;
}

class SyncingPlanner : public Tarnwick {
 public:
  // The program as `launch` starts it on `display`; `folder` names it in failures.
  SyncingPlanner(const vesk_script_testing::Launch& launch, std::string display,
                 std::filesystem::path folder)
      : Tarnwick(launch), display_(std::move(display)), folder_(std::move(folder)) {}

  // Connects on the servers page as "ann" and waits for the account to be stored and its first
  // synchronisation to end.
  void connect(const std::string& url, const std::string& password) {
    ok(vesk_script_testing::navigate("servers"));
    ok(vesk_script_testing::waiting_for("server_url"));
    ok(vesk_script_testing::input("server_url", url));
    ok(vesk_script_testing::input("server_user", "ann"));
    ok(vesk_script_testing::input("server_password", password));
    ok(vesk_script_testing::with_id("tap", "connect"));
    // The form empties once the account is stored, in the turn that starts its first sync; the
    // status line may still say how the sync before it ended until then.
    EXPECT_TRUE(eventually(vesk_script_testing::text_is("server_url", ""))) << folder_;
    EXPECT_TRUE(eventually(vesk_script_testing::text_is("sync_status", "Up to date"))) << folder_;
  }

  // Synchronises now and waits for the status it ends with (a sync already running, as the
  // automatic ones, ends with it too).
  void sync_now(const std::string& status = "Up to date") {
    ok(vesk_script_testing::navigate("servers"));
    ok(vesk_script_testing::waiting_for("sync_now"));
    ok(vesk_script_testing::with_id("tap", "sync_now"));
    EXPECT_TRUE(eventually(vesk_script_testing::text_is("sync_status", status))) << folder_;
  }

  // Waits for the sync the planner starts at launch to end with the status.
  void launched(const std::string& status = "Up to date") {
    ok(vesk_script_testing::navigate("servers"));
    ok(vesk_script_testing::waiting_for("sync_status"));
    EXPECT_TRUE(eventually(vesk_script_testing::text_is("sync_status", status))) << folder_;
  }

  // Shows the inbox, selects its first task and waits for its title.
  void open_first_in_inbox() {
    ok(vesk_script_testing::navigate("inbox"));
    ok(vesk_script_testing::waiting_for("item_list"));
    ok(tarnwick_testing::select("item_list", 0));
    ok(vesk_script_testing::waiting_for("item_title"));
  }

  // Puts the text cursor at the end of the open task's title and types the keys there.
  void type_at_end_of_title(const std::vector<KeySym>& keys) {
    Fields focus = vesk_script_testing::with_id("focus", "item_title");
    focus.emplace("focused", vesk_script_protocol::JsonValue(true));
    ok(focus);
    std::vector<KeySym> typed{XK_End};
    typed.insert(typed.end(), keys.begin(), keys.end());
    type_keys(display_, typed);
  }

  const std::string& display() const { return display_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::string display_;
  std::filesystem::path folder_;
};

}  // namespace tarnwick_testing
