// The tarnwick program's window on the X server of an end-to-end test, for the tests that type,
// click, turn the wheel or resize it through the X server as a person would.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick_testing {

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
// through XTest, as a keyboard does.
inline void type_keys(const std::string& display_name, const std::vector<KeySym>& keys) {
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
    const KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, 0);
    XTestFakeKeyEvent(x, code, False, 0);
  }
  XSync(x, False);
  XCloseDisplay(x);
}

}  // namespace tarnwick_testing
