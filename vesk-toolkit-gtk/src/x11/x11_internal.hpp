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
// The largest content size of the window, as the window manager's size hint (the toplevel's
// maximum size counts what lies around the content: header bar, frame). GDK writes the window's
// size hints again whenever it recomputes them; each time the maximum is put back. None removes
// it. False where no hint can say it (not X11): the maximum is then not applied.
bool set_max_content_size(GtkWindow* window, GtkWidget* content,
                          std::optional<vesk_geometry::Size> largest);
// Writes the window's maximum again (what lies around the content may have changed).
void refresh_max_content_size(GtkWindow* window);
// The functions the window manager offers for the window (moving always), as Motif hints: where
// the manager decorates the window these are its buttons, and its menus and keys follow them.
void set_wm_functions(GtkWindow* window, bool resizable, bool minimizable, bool maximizable,
                      bool closable);
// Whether windows are X11 windows, whose placement and hints the back end can set.
bool on_x11();
// The monitor's work area (without panels) on X11; elsewhere, where only the monitor's geometry
// is known, that geometry less a margin for panels (guessed_work_area).
std::optional<vesk_geometry::Rect> work_area_of(GdkMonitor* monitor);

}  // namespace vesk_toolkit_gtk
