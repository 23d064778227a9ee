// Window-manager requests that go through Xlib (nothing outside X11).
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "vesk_geometry/geometry.hpp"

namespace vesk_toolkit_gtk {

// Adds or removes a _NET_WM_STATE atom ("_NET_WM_STATE_ABOVE" …) of a mapped toplevel.
void set_wm_state(GtkWindow* window, const char* state_name, bool on);
void set_skip_taskbar(GtkWindow* window, bool skip);
void set_urgency(GtkWindow* window, bool urgent);
// The monitor's work area (without panels) on X11, its geometry elsewhere.
std::optional<vesk_geometry::Rect> work_area_of(GdkMonitor* monitor);

}  // namespace vesk_toolkit_gtk
