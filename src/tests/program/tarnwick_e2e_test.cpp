// The tarnwick program end to end on the GTK back end: the test starts a private X server, runs
// the program on it over a fresh data folder with a random token, and drives it over the loopback
// automation socket as a person would use it: a list made on the organize page, a task with its
// title, notes and a step, search, moving it into the list, completing it and a screenshot of the
// list header; then a restart that finds everything again, new items by the keyboard shortcuts
// and the File menu, and a folder in the database's place that shows Retry until it is removed.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing/pictures.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using tarnwick_testing::Fields;
using tarnwick_testing::planner_window;
using tarnwick_testing::screenshot;
using tarnwick_testing::select;
using tarnwick_testing::Tarnwick;
using tarnwick_testing::toolbar;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;
using vesk_script_testing::XServer;

// Whether the screenshot in the reply holds a pixel of exactly the colour.
bool shows_colour(const JsonValue& reply, std::array<std::uint8_t, 3> colour) {
  const auto image = vesk_script_testing::decode_png(
      vesk_script_testing::from_base64(vesk_script_testing::member_text(reply, "png_base64")));
  if (!image) {
    ADD_FAILURE() << image.error();
    return false;
  }
  for (std::size_t at = 0; at + 3 < image->rgba.size(); at += 4) {
    if (image->rgba[at] == colour[0] && image->rgba[at + 1] == colour[1] &&
        image->rgba[at + 2] == colour[2]) {
      return true;
    }
  }
  return false;
}

// Types Control (with Shift) and the letter into the planner's window through XTest, as a
// keyboard would.
void press_shortcut(const std::string& display_name, KeySym letter, bool shift) {
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr) << display_name;
  const Window window = planner_window(display, DefaultRootWindow(display));
  ASSERT_NE(window, 0u) << "no Tarnwick window on " << display_name;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode shift_key = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, letter);
  XTestFakeKeyEvent(display, control, True, 0);
  if (shift) XTestFakeKeyEvent(display, shift_key, True, 0);
  XTestFakeKeyEvent(display, key, True, 0);
  XTestFakeKeyEvent(display, key, False, 0);
  if (shift) XTestFakeKeyEvent(display, shift_key, False, 0);
  XTestFakeKeyEvent(display, control, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

// Chooses the sidebar row of the view key.
Fields sidebar(std::string key) {
  return navigate(std::move(key));
}
Fields search(std::string text) {
  Fields fields = toolbar("vesk::search");
  fields.emplace("text", JsonValue(std::move(text)));
  return fields;
}

class TarnwickEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }
  fs::path database() const {
    return home_.path() / "data" / "app.tarnwick.Tarnwick" / "tarnwick-v1.sqlite";
  }

  tarnwick_testing::TempFolder home_{"tarnwick-e2e"};
  XServer x_{"1600x1200x24"};
};

TEST_F(TarnwickEndToEnd, APersonPlansATaskInAListAndFindsItAgainAfterARestart) {
  {
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
    app.ok(screenshot("start"));
    EXPECT_TRUE(fs::is_regular_file(database()));

    // A list, made on the organize page.
    app.ok(sidebar("organize"));
    app.ok(waiting_for("list_name"));
    app.ok(input("list_name", "Errands"));
    app.ok(with_id("submit", "list_name"));

    // A task in the inbox, with its notes and a step.
    app.ok(sidebar("inbox"));
    app.ok(waiting_for("item_list"));
    app.ok(toolbar("new_task"));
    app.ok(waiting_for("item_title"));
    app.ok(input("item_title", "Buy milk"));
    app.ok(input("item_body", "Two litres"));
    app.ok(input("step_input", "Check the date"));
    app.ok(with_id("tap", "add_step"));
    app.ok(text_is("step_title:0", "Check the date"));

    // Search finds it by a word of its title, and nothing for another word.
    app.ok(search("milk"));
    app.ok(text_is("view_count", "One item"));
    app.ok(search("zzz"));
    app.ok(text_is("view_count", "0 items"));
    app.ok(search(""));
    app.ok(text_is("view_count", "One item"));

    // The header of the list has the planner's colour.
    const JsonValue shot = app.ok(screenshot("inbox"));
    {
      const auto bytes = vesk_script_testing::from_base64(
          vesk_script_testing::member_text(shot, "png_base64"));
      vesk_testing::keep_picture("inbox-header", bytes);
    }
    EXPECT_TRUE(shows_colour(shot, {81, 68, 104}));

    // Into the list (the picker offers the inbox, then the list), then done.
    app.ok(select("parent_picker", 1));
    app.ok(text_is("view_count", "0 items"));
    Fields done = with_id("toggle", "item_done");
    done.emplace("value", JsonValue(true));
    app.ok(std::move(done));
    app.ok(sidebar("completed"));
    app.ok(text_is("view_count", "One item"));
    app.stop();
  }
  {
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick did not start again";
    app.ok(sidebar("completed"));
    app.ok(waiting_for("item_list"));
    app.ok(text_is("view_count", "One item"));
    app.ok(select("item_list", 0));
    app.ok(waiting_for("item_title"));
    app.ok(text_is("item_title", "Buy milk"));
    app.ok(text_is("item_body", "Two litres"));
    app.ok(text_is("step_title:0", "Check the date"));
    app.ok(text_is("parent_picker", "Errands"));

    // Control-N makes an empty task in the inbox, Shift-Control-N an empty note, and the File
    // menu's New task another task.
    app.ok(sidebar("inbox"));
    app.ok(text_is("view_count", "0 items"));
    press_shortcut(x_.display(), XK_n, false);
    app.ok(text_is("view_count", "One item"));
    press_shortcut(x_.display(), XK_n, true);
    app.ok(text_is("view_count", "2 items"));
    app.ok(sidebar("notes"));
    app.ok(text_is("view_count", "One item"));
    app.ok(sidebar("inbox"));
    Fields new_task = op("menu");
    new_task.emplace("key", JsonValue("new_task"));
    app.ok(std::move(new_task));
    app.ok(text_is("view_count", "3 items"));
    app.stop();
  }
}

TEST_F(TarnwickEndToEnd, AFolderInTheDatabasesPlaceShowsRetryUntilItIsRemoved) {
  fs::create_directories(database() / "left-over");
  Tarnwick app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("retry_storage"));
  app.ok(with_id("tap", "retry_storage"));
  app.ok(waiting_for("retry_storage"));
  EXPECT_TRUE(fs::is_directory(database() / "left-over"));
  fs::remove_all(database());
  app.ok(with_id("tap", "retry_storage"));
  app.ok(waiting_for("item_list"));
  Fields gone = with_id("assert_missing", "retry_storage");
  app.ok(std::move(gone));
  EXPECT_TRUE(fs::is_regular_file(database()));
  app.stop();
}

}  // namespace
