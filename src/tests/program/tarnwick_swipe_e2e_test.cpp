// The tarnwick program's task rows under a touchpad, on an X server the test starts: two fingers
// moving right over a task's row by two steps of the touchpad's scrolling (the reveal distance)
// leave the row open on its leading action, its content moved aside. The window's pictures are
// kept in the folder VESK_TEST_PICTURES names.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarnwick_testing::Planner;
using vesk_script_testing::input;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

class TarnwickSwipe : public tarnwick_testing::WindowTest {
 protected:
  TarnwickSwipe() : WindowTest("tarnwick-swipe") {}
};

// How many pixels of the band from `top` to `bottom` differ between the pictures.
std::size_t band_differs(const vesk_script_testing::Picture& a,
                         const vesk_script_testing::Picture& b, std::size_t top,
                         std::size_t bottom) {
  if (a.width != b.width || a.height != b.height) return a.width * (bottom - top);
  std::size_t count = 0;
  for (std::size_t y = top; y < bottom && y < a.height; ++y) {
    for (std::size_t x = 0; x < a.width; ++x) count += a.at(x, y) != b.at(x, y) ? 1 : 0;
  }
  return count;
}

// Whether a popover window of the program (an override-redirect window titled "Tarnwick") shows;
// the screen's pixels around (x, y) are kept as "swipe-screen".
bool popup_shown(const std::string& display_name, int x, int y) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  bool found = false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      char* name = nullptr;
      found = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
              attributes.override_redirect && attributes.map_state == IsViewable &&
              XFetchName(display, children[i], &name) != 0 && name != nullptr &&
              std::string_view(name) == "Tarnwick";
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
  }
  if (found) {
    const int left = std::max(x - 200, 0);
    const int top = std::max(y - 60, 0);
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, 320, 120,
                                  AllPlanes, ZPixmap)) {
      std::vector<std::uint8_t> rgba;
      for (int row = 0; row < 120; ++row) {
        for (int column = 0; column < 320; ++column) {
          const unsigned long pixel = XGetPixel(image, column, row);
          rgba.insert(rgba.end(), {static_cast<std::uint8_t>((pixel >> 16) & 0xff),
                                   static_cast<std::uint8_t>((pixel >> 8) & 0xff),
                                   static_cast<std::uint8_t>(pixel & 0xff), 0xff});
        }
      }
      XDestroyImage(image);
      vesk_testing::keep_picture("swipe-screen",
                                 vesk_toolkit_gtk::testing::png_of_rgba(320, 120, rgba));
    }
  }
  XCloseDisplay(display);
  return found;
}

TEST_F(TarnwickSwipe, TwoTouchpadStepsOverATaskLeaveItsRowOpen) {
  // The touchpad is made on the test's X server before the program starts, so GTK finds it.
  ::setenv("DISPLAY", x_.display().c_str(), 1);
  vesk_toolkit_gtk::testing::Touchpad touchpad;
  ASSERT_TRUE(touchpad.ready()) << "the X server made no touchpad";
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.ok(input("quick_capture", "pay the rent"));
  app.ok(with_id("submit", "quick_capture"));
  app.ok(text_is("view_count", "One item"));
  app.resize(320, 700);
  app.ok(vesk_script_testing::op("nav_back"));
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  app.ok(with_id("assert_visible", "item_list"));
  // The first row lies 274 points down the list level at 320 points (below its header, capture
  // field and sort picker); its middle, away from its done button.
  const int row = 274;
  const vesk_script_testing::Picture before = app.screenshot("swipe-before");
  app.point(200, row);

  // Where the content's top left corner is on the screen: the pointer is over the row now.
  Display* x = XOpenDisplay(x_.display().c_str());
  ASSERT_NE(x, nullptr);
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  XCloseDisplay(x);
  touchpad.move(root_x, root_y);
  // Two steps to the left: the fingers go right, and so does the row, toward its leading edge.
  touchpad.scroll_horizontally(-2);
  vesk_script_testing::Picture after;
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    after = app.screenshot("swipe-open");
    return band_differs(before, after, row - 20, row + 20) > 200;
  })) << "the row did not move";
  // Let go at the reveal distance, it settles open: its actions show in a popover of their own.
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    return popup_shown(x_.display(), root_x, root_y);
  })) << "the row slid back: the first step was not counted";
  app.screenshot("swipe-settled");
  app.stop();
}

}  // namespace
