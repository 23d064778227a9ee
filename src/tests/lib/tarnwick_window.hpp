// The tarnwick program's window on the X server of an end-to-end test, for the tests that type,
// click, turn the wheel or resize it through the X server as a person would.
#pragma once

#include <X11/Xlib.h>

#include <string_view>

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

}  // namespace tarnwick_testing
