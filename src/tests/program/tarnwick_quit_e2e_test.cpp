// The planner's file after a clean quit, end to end: the program on a private X server makes
// tasks, is quit with Control-Q typed through XTest, and leaves a "tarnwick-v1.sqlite" that holds
// every task by itself (no write-ahead log beside it); that file alone, copied into a fresh data
// folder, opens as the same planner. A quit by SIGTERM, SIGINT or SIGHUP leaves the file as whole.
// A display that goes away ends the program without a quit: what was typed stays, in the log, and
// the next start folds it in.
#include "../database/database_support.hpp"
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tarnwick_testing::Fields;
using tarnwick_testing::Tarnwick;
using tarnwick_testing::toolbar;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::XServer;

fs::path data_folder(const fs::path& home) {
  return home / "data" / "app.tarnwick.Tarnwick";
}

// The size of the file, or -1 when there is none.
long long size_of(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? -1 : static_cast<long long>(size);
}

// The titles of the items that the planner file alone holds, copied into `elsewhere` (as a
// backup or a move to another machine takes it) and opened there.
std::vector<std::string> titles_in_file_alone(const fs::path& file, const fs::path& elsewhere) {
  fs::create_directories(elsewhere);
  const fs::path copy = elsewhere / "tarnwick-v1.sqlite";
  fs::copy_file(file, copy);
  auto opened = veskapp::database::Database::open(veskapp::database::testing::file_options(copy));
  EXPECT_TRUE(opened.has_value()) << "the file alone does not open";
  std::vector<std::string> titles;
  if (!opened) return titles;
  auto loaded = opened->load();
  EXPECT_TRUE(loaded.has_value());
  if (loaded) {
    for (const auto& [id, document] : *loaded) titles.emplace_back(document.get("title"));
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

class TarnwickQuit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(copy_.path().empty());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }

  tarnwick_testing::TempFolder home_{"tarnwick-quit"};
  tarnwick_testing::TempFolder copy_{"tarnwick-quit-copy"};
  XServer x_{"1600x1200x24"};
};

TEST_F(TarnwickQuit, AfterControlQTheFileAloneHoldsEveryTask) {
  const fs::path file = data_folder(home_.path()) / "tarnwick-v1.sqlite";
  const fs::path log = file.string() + "-wal";
  const std::vector<std::string> titles = {"Buy milk", "Call the plumber", "Water the plants"};
  {
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
    app.ok(navigate("inbox"));
    app.ok(waiting_for("item_list"));
    for (const std::string& title : titles) {
      app.ok(toolbar("new_task"));
      app.ok(waiting_for("item_title"));
      app.ok(input("item_title", title));
    }
    app.ok(text_is("view_count", "3 items"));
    std::cout << "while running: " << size_of(file) << " bytes in the file, " << size_of(log)
              << " in its log\n";

    // Quit as a person does, with the keyboard.
    tarnwick_testing::type_keys(x_.display(), {XK_q}, {XK_Control_L});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(app.running()) << "Control-Q did not end the program";
  }
  std::cout << "after the quit: " << size_of(file) << " bytes in the file, " << size_of(log)
            << " in its log\n";
  EXPECT_FALSE(fs::exists(log)) << "the write-ahead log was left beside the file";
  EXPECT_FALSE(fs::exists(file.string() + "-shm"));

  // The file alone, in a data folder of its own, is the whole planner.
  const fs::path fresh = data_folder(copy_.path());
  fs::create_directories(fresh);
  fs::copy_file(file, fresh / "tarnwick-v1.sqlite");
  Tarnwick app(x_.display(), copy_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick did not start over the copied file";
  app.ok(navigate("inbox"));
  app.ok(waiting_for("item_list"));
  app.ok(text_is("view_count", "3 items"));
  // Each task is there under its title.
  for (const std::string& title : titles) {
    Fields search = toolbar("vesk::search");
    search.emplace("text", vesk_script_protocol::JsonValue(title));
    app.ok(std::move(search));
    app.ok(text_is("view_count", "One item"));
  }
  app.stop();
}

// What a logout or a shutdown (SIGTERM), Control-C in a terminal (SIGINT) or a closed terminal
// (SIGHUP) sends is a quit like Control-Q: the program ends by itself with status 0 and leaves
// the file holding every task alone, with no write-ahead log beside it.
TEST_F(TarnwickQuit, AfterATerminationSignalTheFileAloneHoldsEveryTask) {
  const std::vector<std::string> titles = {"Buy milk", "Call the plumber", "Water the plants"};
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(number));
    tarnwick_testing::TempFolder home("tarnwick-signal");
    ASSERT_FALSE(home.path().empty());
    const fs::path file = data_folder(home.path()) / "tarnwick-v1.sqlite";
    const fs::path log = file.string() + "-wal";
    {
      Tarnwick app(x_.display(), home.path());
      ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
      for (const std::string& title : titles) app.new_task(title);
      app.ok(text_is("view_count", "3 items"));
      ASSERT_GT(size_of(log), 0) << "the tasks are not in the log while the program runs";

      ASSERT_TRUE(app.signal(number));
      ASSERT_TRUE(
          tarnwick_testing::poll_until([&] { return !app.running(); }, std::chrono::seconds(60)))
          << "the signal did not end the program";
      const std::optional<int> status = app.ended_with();
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
          << "the program did not end by itself: status " << *status;
    }
    EXPECT_FALSE(fs::exists(log)) << "the write-ahead log was left beside the file";
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    EXPECT_EQ(titles_in_file_alone(file, home.path() / "elsewhere"), titles);
  }
}

// The display going away under the planner (here the X server closes the planner's connection, as
// when the server ends): the planner ends at once with status 1, as GTK ends a program that lost
// its display. Every task typed before it is kept, in the write-ahead log left beside the file;
// the next start opens the planner with them and folds the log into the file.
TEST_F(TarnwickQuit, WhenTheDisplayGoesAwayEveryEditTypedIsKept) {
  const fs::path file = data_folder(home_.path()) / "tarnwick-v1.sqlite";
  const fs::path log = file.string() + "-wal";
  const std::vector<std::string> titles = {"Buy milk", "Call the plumber"};
  {
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
    for (const std::string& title : titles) app.new_task(title);
    app.ok(text_is("view_count", "2 items"));

    Display* display = XOpenDisplay(x_.display().c_str());
    ASSERT_NE(display, nullptr);
    Window window = 0;
    ASSERT_TRUE(tarnwick_testing::poll_until(
        [&] {
          return (window = tarnwick_testing::planner_window(display, DefaultRootWindow(display))) !=
                 0;
        },
        std::chrono::seconds(30)));
    XKillClient(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    ASSERT_TRUE(
        tarnwick_testing::poll_until([&] { return !app.running(); }, std::chrono::seconds(60)))
        << "the planner outlived its display";
    const std::optional<int> status = app.ended_with();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
  }
  EXPECT_GT(size_of(log), 0) << "no write-ahead log was left beside the file";

  {
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick did not start again";
    app.ok(navigate("inbox"));
    app.ok(text_is("view_count", "2 items"));
    EXPECT_TRUE(
        tarnwick_testing::poll_until([&] { return size_of(log) <= 0; }, std::chrono::seconds(60)))
        << "the log was not folded into the file after the start";
    app.stop();
  }
  EXPECT_EQ(titles_in_file_alone(file, copy_.path()), titles);
}

}  // namespace
