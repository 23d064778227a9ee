// The tarnwick program's pages in a short window on the GTK back end: the test starts a private X
// server, runs the program on it over a fresh data folder and drives it over the automation
// socket. The item editor of a task with eight steps and the organize page with many lists scroll
// under the mouse wheel (typed through XTest, as a mouse would), automation brings the editor's
// "Move to Trash" into view and finds the servers page in a scroll view too; a title the planner
// refuses is taken back out of the field. A note of 300 lines keeps its caret in view at its end,
// and the wheel over it scrolls the editor. With VESK_TEST_PICTURES set to a folder, the
// screenshots are kept there.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarnwick_testing::differing;
using tarnwick_testing::Fields;
using tarnwick_testing::planner_window;
using tarnwick_testing::Tarnwick;
using tarnwick_testing::TempFolder;
using tarnwick_testing::toolbar;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::op;
using vesk_script_testing::Picture;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;
using vesk_script_testing::XServer;

// The window's content size: short enough that none of the three pages fits.
constexpr int kWidth = 1220;
constexpr int kHeight = 420;

// Turns the mouse wheel `clicks` notches down with the pointer at (x, y) of the planner's
// window, through XTest.
void wheel_down(const std::string& display_name, int x, int y, int clicks) {
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr) << display_name;
  const Window window = planner_window(display, DefaultRootWindow(display));
  ASSERT_NE(window, 0u) << "no Tarnwick window on " << display_name;
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, 0);
  XSync(display, False);
  for (int i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(display, 5, True, 0);
    XTestFakeButtonEvent(display, 5, False, 0);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

// Whether the two pictures differ in the columns from `left` on (the page beside the sidebar and
// item list), below the window's top bar, leaving out the scroll bar at the right edge (it fades
// in and out on its own), by more than a text caret blinking.
bool moved(const Picture& before, const Picture& after, double left) {
  if (before.width != after.width || before.height != after.height || before.width == 0) {
    return true;
  }
  const double scale = static_cast<double>(before.width) / kWidth;
  const auto from_x = static_cast<std::size_t>(left * scale);
  const auto from_y = static_cast<std::size_t>(60 * scale);
  const auto to_x = before.width - static_cast<std::size_t>(24 * scale);
  std::size_t count = 0;
  for (std::size_t y = from_y; y < before.height; ++y) {
    for (std::size_t x = from_x; x < to_x; ++x) count += before.at(x, y) != after.at(x, y) ? 1 : 0;
  }
  return count > 200;
}

// How many pixels of the picture right of `left` (points) have the accent colour of a focus
// ring, at full strength or half.
std::size_t focus_ring_pixels(const Picture& shot, double left) {
  const double scale = shot.width > 0 ? static_cast<double>(shot.width) / kWidth : 1;
  std::size_t ring = 0;
  for (std::size_t y = 0; y < shot.height; ++y) {
    for (auto x = static_cast<std::size_t>(left * scale); x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      if (b > 200 && b - r > 60 && b - g > 30) ++ring;
    }
  }
  return ring;
}

// The window's picture once it stayed the same over three looks in a row (the wheel's scrolling
// is animated; a text caret may blink): asked for up to 30 seconds.
Picture still_picture(Tarnwick& app, const std::string& name) {
  Picture last = app.picture(name);
  int same = 0;
  tarnwick_testing::poll_until([&] {
    Picture now = app.picture(name);
    same = differing(now, last) < 60 ? same + 1 : 0;
    last = std::move(now);
    return same >= 2;
  });
  return last;
}

// Turns the wheel over the point and answers whether the page beside `left` then shows something
// else (waited for up to 30 seconds); `settled` gets the picture once it has stopped moving.
bool wheel_moves(Tarnwick& app, const std::string& display, const std::string& name, int x, int y,
                 double left, Picture& settled) {
  const Picture before = still_picture(app, name + "-before");
  wheel_down(display, x, y, 3);
  const bool changed = tarnwick_testing::poll_until(
      [&] { return moved(before, app.picture(name + "-after"), left); });
  settled = still_picture(app, name + "-after");
  return changed;
}

TEST(TarnwickScreens, TheEditorOrganizeAndServersPagesScrollInAShortWindow) {
  const TempFolder home("tarnwick-screens");
  ASSERT_FALSE(home.path().empty());
  const XServer x("1600x1200x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Tarnwick app(tarnwick_testing::tarnwick_launch(
      x.display(), home.path(),
      {"VESK_WINDOW=" + std::to_string(kWidth) + "x" + std::to_string(kHeight)}));
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";

  // A task with eight steps: its Tags section and "Move to Trash" lie below the window's edge.
  app.ok(navigate("inbox"));
  app.ok(waiting_for("item_list"));
  app.ok(toolbar("new_task"));
  app.ok(waiting_for("item_title"));
  app.ok(input("item_title", "Pack for the trip"));
  for (int i = 0; i < 8; ++i) {
    app.ok(input("step_input", "Step " + std::to_string(i + 1)));
    app.ok(with_id("tap", "add_step"));
  }
  app.ok(text_is("step_title:7", "Step 8"));
  // From the editor's top (adding the steps scrolled it down to the step field): the wheel's three
  // notches leave "Move to Trash" below the window's edge.
  app.ok(with_id("scroll_to", "item_title"));
  Picture wheeled;
  EXPECT_TRUE(wheel_moves(app, x.display(), "editor-wheel", 1000, 120, 640, wheeled))
      << "the wheel did not scroll the editor";
  app.ok(with_id("scroll_to", "item_trash"));
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    return moved(wheeled, app.picture("editor-trash"), 640);
  })) << "the editor did not scroll to its trash button";

  // From the editor's top, Tab after Tab down the Details switches to the steps: the editor
  // follows the focus, whose ring shows in the editor's column (it would be below the edge).
  app.ok(with_id("scroll_to", "item_title"));
  Fields focus = with_id("focus", "item_done");
  focus.emplace("focused", JsonValue(true));
  app.ok(std::move(focus));
  std::vector<KeySym> tabs(9, XK_Tab);
  tarnwick_testing::type_keys(x.display(), tabs, {}, std::chrono::milliseconds(30));
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    return focus_ring_pixels(app.picture("editor-tabbed"), 640) > 100;
  })) << "the focused control is out of view";

  // A title the planner refuses leaves the field showing the stored one.
  app.ok(input("item_title", std::string(4097, 'x')));
  Fields native = with_id("assert_native", "item_title");
  native.emplace("text", JsonValue("Pack for the trip"));
  app.ok(std::move(native));

  // Six lists overflow the organize page.
  app.ok(navigate("organize"));
  app.ok(waiting_for("list_name"));
  for (int i = 0; i < 6; ++i) {
    app.ok(input("list_name", "List " + std::to_string(i + 1)));
    app.ok(with_id("submit", "list_name"));
  }
  EXPECT_TRUE(wheel_moves(app, x.display(), "organize-wheel", 1000, 200, 300, wheeled))
      << "the wheel did not scroll the organize page";

  // The servers page (which fits this window) scrolls too.
  app.ok(navigate("servers"));
  app.ok(waiting_for("server_url"));
  app.ok(with_id("scroll_to", "sync_now"));
  app.stop();
}

// A note far longer than the editor at the window's first size, 1220 by 800, as a person pastes
// one: Control+End and typing there bring the note's end into view, and the wheel over the note
// scrolls the editor (the note has nothing to scroll itself).
TEST(TarnwickScreens, ALongNoteFollowsItsCaretAndTheWheelOverItScrollsTheEditor) {
  const TempFolder home("tarnwick-long-note");
  ASSERT_FALSE(home.path().empty());
  const XServer x("1600x1200x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Tarnwick app(
      tarnwick_testing::tarnwick_launch(x.display(), home.path(), {"VESK_WINDOW=1220x800"}));
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.new_task("Read the long note");
  std::string note;
  for (int i = 1; i <= 300; ++i) note += "line " + std::to_string(i) + " of the note\n";
  note += "the last line";
  app.ok(input("item_body", note));
  app.ok(text_is("item_body", note));
  Fields focus = with_id("focus", "item_body");
  focus.emplace("focused", JsonValue(true));
  app.ok(std::move(focus));
  app.ok(with_id("scroll_to", "item_title"));
  const Picture top = still_picture(app, "long-note-top");

  // The editor at its top shows the Task heading and the Title field at the top of its column;
  // scrolled down the note, lines of the note.
  const auto scrolled_down = [&](const Picture& now) {
    if (now.width != top.width || now.height != top.height) return false;
    std::size_t changed = 0;
    for (std::size_t y = 0; y < 80; ++y) {
      for (std::size_t x = 640; x + 24 < now.width; ++x) changed += now.at(x, y) != top.at(x, y);
    }
    return changed > 2000;
  };
  // Control+End: the editor shows the note's end.
  tarnwick_testing::type_keys(x.display(), {XK_End}, {XK_Control_L});
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    return scrolled_down(app.picture("long-note-end"));
  })) << "Control+End left the editor at its top";
  const Picture end = still_picture(app, "long-note-end");
  // What is typed there shows.
  tarnwick_testing::type_keys(x.display(),
                              {XK_space, XK_a, XK_n, XK_d, XK_space, XK_t, XK_h, XK_e, XK_space,
                               XK_v, XK_e, XK_r, XK_y, XK_space, XK_e, XK_n, XK_d},
                              {}, std::chrono::milliseconds(30));
  EXPECT_TRUE(app.eventually(text_is("item_body", note + " and the very end")));
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    const Picture typed = app.picture("long-note-typed");
    return scrolled_down(typed) && moved(end, typed, 640);
  })) << "what was typed at the note's end is out of sight";

  // From the editor's top, the wheel over the note scrolls the editor.
  app.ok(with_id("scroll_to", "item_title"));
  Picture wheeled;
  EXPECT_TRUE(wheel_moves(app, x.display(), "long-note-wheel", 1000, 500, 640, wheeled))
      << "the wheel over the note did not scroll the editor";
  app.stop();
}

}  // namespace
