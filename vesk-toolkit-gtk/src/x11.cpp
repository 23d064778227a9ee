// Window placement and window-manager hints on X11: GTK 4 cannot move toplevels, so placement
// goes through Xlib on the toplevel's X window. X11 root coordinates are top-left like the
// framework's desktop coordinates. Under other display servers these do nothing.
#include "backend.hpp"
#include "x11_internal.hpp"

// Xlib last: its macros (None, Status, Bool …) must not reach the framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace vesk_toolkit_gtk {

namespace {

struct XTarget {
  Display* display = nullptr;
  ::Window window = 0;
};

std::optional<XTarget> x_target(GtkWindow* window) {
  if (window == nullptr) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  GdkDisplay* display = gdk_surface_get_display(surface);
  return XTarget{gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface)};
}

}  // namespace

void move_window(GtkWindow* window, vesk_geometry::Point origin) {
  const auto target = x_target(window);
  if (!target) return;
  const auto clamp = [](double value) {
    return static_cast<int>(std::clamp(std::lround(value), -100000L, 100000L));
  };
  XMoveWindow(target->display, target->window, clamp(origin.x), clamp(origin.y));
  XFlush(target->display);
}

std::optional<vesk_geometry::Rect> frame_of(GtkWindow* window) {
  if (window == nullptr) return std::nullopt;
  // The toplevel's surface, which holds the client-side decorations too.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  const double width = surface != nullptr ? gdk_surface_get_width(surface)
                                          : gtk_widget_get_width(GTK_WIDGET(window));
  const double height = surface != nullptr ? gdk_surface_get_height(surface)
                                           : gtk_widget_get_height(GTK_WIDGET(window));
  const auto target = x_target(window);
  if (!target) return vesk_geometry::Rect{{0, 0}, {width, height}};
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(target->display, target->window, DefaultRootWindow(target->display), 0, 0,
                        &x, &y, &child);
  return vesk_geometry::Rect{{static_cast<double>(x), static_cast<double>(y)}, {width, height}};
}

void set_wm_state(GtkWindow* window, const char* state_name, bool on) {
  const auto target = x_target(window);
  if (!target) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target->window;
  event.xclient.message_type = XInternAtom(target->display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(target->display, state_name, False));
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(target->display, DefaultRootWindow(target->display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(target->display);
}

void set_skip_taskbar(GtkWindow* window, bool skip) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
    gdk_x11_surface_set_skip_taskbar_hint(surface, skip);
  }
}

void set_urgency(GtkWindow* window, bool urgent) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
    gdk_x11_surface_set_urgency_hint(surface, urgent);
  }
}

std::optional<vesk_geometry::Rect> work_area_of(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  if (GDK_IS_X11_MONITOR(monitor)) {
    gdk_x11_monitor_get_workarea(monitor, &area);
  } else {
    gdk_monitor_get_geometry(monitor, &area);
  }
  return vesk_geometry::Rect{{static_cast<double>(area.x), static_cast<double>(area.y)},
                             {static_cast<double>(area.width), static_cast<double>(area.height)}};
}

}  // namespace vesk_toolkit_gtk
