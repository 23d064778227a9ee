// The tarnwick program's window on the X server of an end-to-end test, for the tests that type,
// click, turn the wheel or resize it through the X server as a person would.
#pragma once

#include "tarnwick_driver.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick_testing {

// An X error of the test's own connections (a window that went, or moved past the screen's edge,
// between looking at it and reading it) fails the call it answers, which returns nothing as it does
// for a window not there; Xlib's own handler would end the whole test process, and the children it
// started (the X server, the window manager, tarnwick) would hold its output open until the test's
// time ran out. Installed before main, once for every test of the process.
inline int note_x_error(Display* display, XErrorEvent* error) {
  char text[128] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error answered as a failed call: %s (request %u)\n", text,
               static_cast<unsigned>(error->request_code));
  return 0;
}
inline const bool x_errors_fail_calls = (XSetErrorHandler(&note_x_error), true);

// The viewable top-level window titled "Tarnwick" under `window`, or 0.
inline Window planner_window(Display* display, Window window) {
  char* name = nullptr;
  XWindowAttributes attributes{};
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool titled = std::string_view(name) == "Tarnwick";
    XFree(name);
    if (titled && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      return window;
    }
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && found == 0; ++i) found = planner_window(display, children[i]);
    if (children != nullptr) XFree(children);
  }
  return found;
}

// Types the keys into the focused control of the planner's window on the X server `display_name`
// through XTest, as a keyboard does, each with the modifier keys of `held` down (Shift_L, Alt_L,
// …) and `between` after it (none: as fast as the X server takes them).
inline void type_keys(const std::string& display_name, const std::vector<KeySym>& keys,
                      const std::vector<KeySym>& held = {},
                      std::chrono::milliseconds between = std::chrono::milliseconds(0)) {
  Display* x = XOpenDisplay(display_name.c_str());
  ASSERT_NE(x, nullptr) << display_name;
  const Window planner = planner_window(x, DefaultRootWindow(x));
  ASSERT_NE(planner, 0u) << "no Tarnwick window on " << display_name;
  // Without a window manager the keys go to the window under the pointer.
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, planner, &attributes);
  int left = 0;
  int top = 0;
  Window child = 0;
  XTranslateCoordinates(x, planner, DefaultRootWindow(x), 0, 0, &left, &top, &child);
  XTestFakeMotionEvent(x, -1, left + attributes.width / 2, top + attributes.height / 2, 0);
  XSetInputFocus(x, planner, RevertToParent, CurrentTime);
  for (const KeySym key : keys) {
    for (const KeySym modifier : held) XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), True, 0);
    const KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, 0);
    XTestFakeKeyEvent(x, code, False, 0);
    for (const KeySym modifier : held)
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), False, 0);
    if (between.count() > 0) {
      XSync(x, False);
      std::this_thread::sleep_for(between);
    }
  }
  XSync(x, False);
  XCloseDisplay(x);
}

// The program with the window's size left to it, and what resizes, types into and clicks its
// window through the X server.
class Planner : public Tarnwick {
 public:
  // The program with the variables of `set` ("NAME=value") besides those tarnwick_launch gives.
  Planner(const std::string& display, const std::filesystem::path& home,
          const std::vector<std::string>& set = {})
      : Tarnwick(tarnwick_launch(display, home, set, {"VESK_WINDOW"})), display_(display) {}

  // Resizes the program's window through the X server so that its content is `width` by
  // `height`, as a window manager does for a person dragging its edge, and waits until the
  // program's size class follows. A window that holds itself wider than asked is asked again
  // (the person drags on) once the program has taken the first size in.
  void resize(int width, int height) {
    // The frame is what the window has beyond the content of its last picture.
    if (content_.first == 0) screenshot("before-resize");
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::optional<XWindowAttributes> window = x_window();
      ASSERT_TRUE(window.has_value()) << "no Tarnwick window on " << display_;
      // The window's frame around the content: its own border and, above, its header bar.
      const int across = window->width - content_.first;
      const int down = window->height - content_.second;
      Display* x = XOpenDisplay(display_.c_str());
      ASSERT_NE(x, nullptr) << display_;
      XResizeWindow(x, planner_window(x, DefaultRootWindow(x)),
                    static_cast<unsigned>(width + across), static_cast<unsigned>(height + down));
      XSync(x, False);
      XCloseDisplay(x);
      Fields check = vesk_script_testing::op("resize");
      check.emplace("width", vesk_script_protocol::JsonValue(width));
      check.emplace("height", vesk_script_protocol::JsonValue(height));
      eventually(check);
      const vesk_script_testing::Picture shot = screenshot("resized");
      if (static_cast<int>(shot.width) == width) return;
    }
  }

  // Types the keys into the window's focused control through the X server, as a keyboard does,
  // each with the modifier keys of `held` down (Shift_L, Alt_L, …).
  void type(const std::vector<KeySym>& keys, const std::vector<KeySym>& held = {}) {
    // As fast as a quick typist: the program takes in one key before the next comes.
    type_keys(display_, keys, held, std::chrono::milliseconds(30));
  }

  // Clicks the middle of the header bar above the content, `x_in_content` points from the
  // content's left edge, with the X server's pointer.
  void click_header(int x_in_content) {
    std::optional<XWindowAttributes> window = x_window();
    ASSERT_TRUE(window.has_value());
    const int border = (window->width - content_.first) / 2;
    const int above = window->height - content_.second - border;
    click(x_in_content, -(above - border) / 2);
  }

  // Moves the X server's pointer over the window's content at the point (in points from its top
  // left corner), with no button pressed.
  void point(int x_in_content, int y_in_content) { press_at(x_in_content, y_in_content, false); }

  // Clicks the window's content at the point (in points from its top left corner) with the X
  // server's pointer, as a person does.
  void click(int x_in_content, int y_in_content) { press_at(x_in_content, y_in_content, true); }

 private:
  void press_at(int x_in_content, int y_in_content, bool click) {
    std::optional<XWindowAttributes> window = x_window();
    ASSERT_TRUE(window.has_value());
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    const Window planner = planner_window(x, DefaultRootWindow(x));
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(x, planner, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    // The border is as wide on every side; the header bar lies above the content.
    const int border = (window->width - content_.first) / 2;
    const int above = window->height - content_.second - border;
    XTestFakeMotionEvent(x, -1, left + border + x_in_content, top + above + y_in_content, 0);
    if (click) {
      XTestFakeButtonEvent(x, 1, True, 0);
      XTestFakeButtonEvent(x, 1, False, 0);
    }
    XSync(x, False);
    XCloseDisplay(x);
  }

 public:
  // The window's picture; kept as NAME.png in the folder VESK_TEST_PICTURES names.
  vesk_script_testing::Picture screenshot(const std::string& name) {
    vesk_script_testing::Picture shot = picture(name);
    if (shot.width != 0) content_ = {static_cast<int>(shot.width), static_cast<int>(shot.height)};
    return shot;
  }

 private:
  std::optional<XWindowAttributes> x_window() const {
    Display* x = XOpenDisplay(display_.c_str());
    if (x == nullptr) return std::nullopt;
    const Window planner = planner_window(x, DefaultRootWindow(x));
    XWindowAttributes attributes{};
    const bool found = planner != 0 && XGetWindowAttributes(x, planner, &attributes) != 0;
    XCloseDisplay(x);
    if (!found) return std::nullopt;
    return attributes;
  }

  std::string display_;
  // The size of the window's content in its last picture.
  std::pair<int, int> content_{0, 0};
};

// How many pixels differ between the two pictures (all of them when their sizes differ).
inline std::size_t differing(const vesk_script_testing::Picture& a,
                             const vesk_script_testing::Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
  std::size_t count = 0;
  for (std::size_t y = 0; y < a.height; ++y) {
    for (std::size_t x = 0; x < a.width; ++x) count += a.at(x, y) != b.at(x, y) ? 1 : 0;
  }
  return count;
}

// How much of the item list's rows shows in the picture: the dark pixels (text, marks, borders)
// below the list's header, whose purple box tells where the list column is; none when there is
// no such box. A list whose rows are blank shows almost none.
inline std::optional<std::size_t> list_ink(const vesk_script_testing::Picture& shot) {
  std::size_t left = shot.width;
  std::size_t right = 0;
  std::size_t bottom = 0;
  for (std::size_t y = 0; y < std::min<std::size_t>(shot.height, 300); ++y) {
    for (std::size_t x = 0; x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      if (std::abs(r - 81) < 6 && std::abs(g - 68) < 6 && std::abs(b - 104) < 6) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right <= left) return std::nullopt;
  // Below the header lie the capture field and the sort picker, then the rows; the scroll bar
  // at the right edge is left out.
  std::size_t ink = 0;
  for (std::size_t y = bottom + 110; y < shot.height; ++y) {
    for (std::size_t x = left; x + 12 < right; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      if (r < 160 && g < 160 && b < 160) ++ink;
    }
  }
  return ink;
}

// The rows the item list shows (list_ink) in the window's picture once it is drawn: the picture is
// the X server's, which shows a change once the program has drawn it, so the rows get 30 seconds
// to show (a blank list stays blank until it is scrolled). None: no list header.
inline std::optional<std::size_t> drawn_list_ink(Planner& app, const std::string& name) {
  std::optional<std::size_t> ink;
  poll_until([&] {
    ink = list_ink(app.screenshot(name));
    return ink && *ink > 100;
  });
  return ink;
}

// The key syms that type the text (lower-case letters, digits and spaces).
inline std::vector<KeySym> keys_of(std::string_view text) {
  std::vector<KeySym> keys;
  for (const char c : text) {
    if (c == ' ') {
      keys.push_back(XK_space);
    } else if (c >= 'a' && c <= 'z') {
      keys.push_back(XK_a + (c - 'a'));
    } else if (c >= '0' && c <= '9') {
      keys.push_back(XK_0 + (c - '0'));
    }
  }
  return keys;
}

// Back to the views, the root level of a window showing one column at a time.
inline void back_to_the_views(Planner& app) {
  const Fields hidden = vesk_script_testing::with_id("assert_hidden", "nav_menu");
  for (int level = 0; level < 3 && vesk_script_testing::ok(app.send(hidden)); ++level) {
    app.ok(vesk_script_testing::op("nav_back"));
  }
  app.ok(vesk_script_testing::with_id("assert_visible", "nav_menu"));
}

// The height below the list's header (its purple box) in the picture, or none.
inline std::optional<std::size_t> below_list_header(const vesk_script_testing::Picture& shot) {
  std::optional<std::size_t> bottom;
  for (std::size_t y = 0; y < shot.height && y < 300; ++y) {
    for (std::size_t x = 0; x < shot.width; x += 4) {
      const auto [r, g, b] = shot.at(x, y);
      if (std::abs(r - 81) < 6 && std::abs(g - 68) < 6 && std::abs(b - 104) < 6) bottom = y;
    }
  }
  if (!bottom) return std::nullopt;
  return *bottom + 1;
}

// The middle height of the first row below `from` whose leading image has the planner's iris tint
// (the Inbox's icon in the views, a note's mark in a list), found in the picture's left strip.
inline std::optional<double> iris_row(const vesk_script_testing::Picture& shot, std::size_t from) {
  std::optional<std::size_t> top;
  std::size_t bottom = 0;
  for (std::size_t y = from; y < shot.height; ++y) {
    bool tinted = false;
    for (std::size_t x = 4; x < 48 && x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      tinted =
          tinted || (std::abs(r - 121) < 30 && std::abs(g - 101) < 30 && std::abs(b - 190) < 30);
    }
    if (tinted) {
      if (!top) top = y;
      bottom = y;
    } else if (top && y > bottom + 4) {
      break;
    }
  }
  if (!top) return std::nullopt;
  return (static_cast<double>(*top) + static_cast<double>(bottom)) / 2;
}

// A test with a fresh home folder for the program, named from `prefix`, and an X server of its
// own with a 1600 × 1200 screen.
class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(std::string_view prefix) : home_(prefix) {}
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }

  TempFolder home_;
  vesk_script_testing::XServer x_{"1600x1200x24"};
};

}  // namespace tarnwick_testing
