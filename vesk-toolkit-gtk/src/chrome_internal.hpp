// What lies between a window's frame and its content: the title-bar buttons a window allows, its
// shadow and transparent backdrop, and the views that drag the window (drag regions) with the
// title bar's double click. Main thread only; the library's sources and its tests include this
// header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_toolkit_gtk {

struct WindowRecord;

namespace chrome {

// ---- Buttons, shadow and backdrop ----

// The decoration layout of `layout` ("icon:minimize,maximize,close") without the buttons the
// window does not allow; the sides (before and after the colon) are kept.
std::string allowed_layout(std::string_view layout, bool minimizable, bool maximizable,
                           bool closable);

// Puts the window's allowed buttons into its header bar and, on X11, into the functions it asks
// the window manager for; called whenever a flag or the resizable state changes.
void apply_buttons(WindowRecord& record);
// Whether the window may be minimized, and maximized (the Window menu's commands ask); a window
// the back end did not make may.
bool may_minimize(GtkWindow* window);
bool may_maximize(GtkWindow* window);
// The shadow flag and the backdrop (4: transparent) of a new window.
void apply_look(WindowRecord& record, bool shadow, std::uint8_t backdrop);
// Starts following what the chrome depends on for the window: the desktop's decoration layout,
// the compositor, the X window the hints go on, and presses on drag regions. Once per window,
// before the input monitor goes on it.
void watch(WindowRecord& record);

// ---- Drag regions ----

void set_drag_region(GtkWidget* widget, bool on);
bool is_drag_region(GtkWidget* widget);
// Whether a press on the widget is the control's own (editable or selectable text, buttons and
// other controls, text views): a drag region does not move the window for it.
bool is_interactive(GtkWidget* widget);
// The title bar's double click: the desktop's action (GTK's "gtk-titlebar-double-click"):
// nothing, minimizing, or maximizing and restoring.
void double_click(GtkWindow* window);

}  // namespace chrome
}  // namespace vesk_toolkit_gtk
