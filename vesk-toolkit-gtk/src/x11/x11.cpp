// Window placement and window-manager hints on X11: GTK 4 cannot move toplevels, so placement
// goes through Xlib on the toplevel's X window. X11 root coordinates are top-left like the
// framework's desktop coordinates. Under other display servers these do nothing.
#include <algorithm>
#include <cmath>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/rules.hpp"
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

// The largest content size asked for a window, kept on the window.
struct MaxContent {
  GtkWidget* content = nullptr;  // the window's content (the window holds it)
  vesk_geometry::Size largest;
};

GQuark max_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-max-content");
  return quark;
}

// Puts the maximum into the window's size hints, or takes it out, unless they say it already.
void write_max_hint(GtkWindow* window) {
  const auto target = x_target(window);
  if (!target) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  const auto* max = static_cast<const MaxContent*>(g_object_get_qdata(G_OBJECT(window), max_quark()));
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(target->display, target->window, &hints, &supplied) == 0) {
    hints = XSizeHints{};
  }
  if (max == nullptr) {
    if ((hints.flags & PMaxSize) == 0) return;
    hints.flags &= ~PMaxSize;
  } else {
    // What lies around the content, as laid out now (before the first layout: the header bar and
    // the frame GTK draws).
    const int content_width = gtk_widget_get_width(max->content);
    const int content_height = gtk_widget_get_height(max->content);
    double around_x = 0;
    double around_y = 0;
    if (content_width > 0 && content_height > 0) {
      around_x = gdk_surface_get_width(surface) - content_width;
      around_y = gdk_surface_get_height(surface) - content_height;
    } else {
      State& s = state();
      const WindowRecord* record = s.first && s.first->window == window ? s.first.get() : nullptr;
      for (const auto& secondary : s.secondary) {
        if (secondary->window == window) record = secondary.get();
      }
      const FrameExtent extent = window_frame_extent(window);
      around_x = extent.across;
      around_y = extent.down + (record != nullptr ? titlebar_height(*record) : 0);
    }
    const int scale = gdk_surface_get_scale_factor(surface);
    const auto pixels = [scale](double points) {
      return static_cast<int>(std::clamp(std::lround(std::max(points, 1.0) * scale), 1L, 1000000L));
    };
    int width = pixels(max->largest.width + std::max(around_x, 0.0));
    int height = pixels(max->largest.height + std::max(around_y, 0.0));
    if ((hints.flags & PMinSize) != 0) {
      width = std::max(width, hints.min_width);
      height = std::max(height, hints.min_height);
    }
    if ((hints.flags & PMaxSize) != 0 && hints.max_width == width && hints.max_height == height) {
      return;
    }
    hints.flags |= PMaxSize;
    hints.max_width = width;
    hints.max_height = height;
  }
  XSetWMNormalHints(target->display, target->window, &hints);
  XFlush(target->display);
}

// GDK rewrites a window's size hints without a maximum while the window is resizable: every
// rewrite (a change of the hints property) gets the maximum back.
gboolean on_xevent(GdkX11Display*, gpointer native_event, gpointer) {
  return vesk_process::ffi_guard::contain(FALSE, [&]() -> gboolean {
    const auto* event = static_cast<const XEvent*>(native_event);
    if (event->type != PropertyNotify || event->xproperty.atom != XA_WM_NORMAL_HINTS) return FALSE;
    const ::Window changed = event->xproperty.window;
    State& s = state();
    const auto check = [&](const WindowRecord& record) {
      const auto target = x_target(record.window);
      if (target && target->window == changed &&
          g_object_get_qdata(G_OBJECT(record.window), max_quark()) != nullptr) {
        write_max_hint(record.window);
      }
    };
    if (s.first) check(*s.first);
    for (const auto& record : s.secondary) check(*record);
    return FALSE;
  });
}

void watch_hints(GdkDisplay* display) {
  static GdkDisplay* watched = nullptr;
  if (watched == display) return;
  watched = display;
  g_signal_connect(display, "xevent", G_CALLBACK(on_xevent), nullptr);
}

}  // namespace

bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

bool set_max_content_size(GtkWindow* window, GtkWidget* content,
                          std::optional<vesk_geometry::Size> largest) {
  if (window == nullptr) return false;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  if (largest) {
    g_object_set_qdata_full(G_OBJECT(window), max_quark(), new MaxContent{content, *largest},
                            [](gpointer data) { delete static_cast<MaxContent*>(data); });
    watch_hints(display);
  } else {
    g_object_set_qdata(G_OBJECT(window), max_quark(), nullptr);
  }
  // A window not realized yet gets the hint with its first hints.
  write_max_hint(window);
  return true;
}

void refresh_max_content_size(GtkWindow* window) {
  if (window != nullptr && g_object_get_qdata(G_OBJECT(window), max_quark()) != nullptr) {
    write_max_hint(window);
  }
}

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

void set_wm_functions(GtkWindow* window, bool resizable, bool minimizable, bool maximizable,
                      bool closable) {
  const auto target = x_target(window);
  if (!target) return;
  // The Motif hints: flags, functions, decorations, input mode, status.
  constexpr unsigned long kFunctionsFlag = 1;
  constexpr unsigned long kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
  const Atom atom = XInternAtom(target->display, "_MOTIF_WM_HINTS", False);
  unsigned long hints[5] = {0, 0, 0, 0, 0};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // GDK keeps the decorations in the same property: they stay as they are.
  if (XGetWindowProperty(target->display, target->window, atom, 0, 5, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* existing = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < std::min(count, 5UL); ++i) hints[i] = existing[i];
    }
    XFree(data);
  }
  const bool all = resizable && minimizable && maximizable && closable;
  if (all) {
    hints[0] &= ~kFunctionsFlag;
    hints[1] = 0;
  } else {
    hints[0] |= kFunctionsFlag;
    hints[1] = kMove | (resizable ? kResize : 0) | (minimizable ? kMinimize : 0) |
               (maximizable ? kMaximize : 0) | (closable ? kClose : 0);
  }
  XChangeProperty(target->display, target->window, atom, atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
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
    return vesk_geometry::Rect{{static_cast<double>(area.x), static_cast<double>(area.y)},
                               {static_cast<double>(area.width), static_cast<double>(area.height)}};
  }
  // Elsewhere (Wayland) only the monitor is known: a window as large as it would lie under the
  // desktop's panels.
  gdk_monitor_get_geometry(monitor, &area);
  return guessed_work_area(
      {{static_cast<double>(area.x), static_cast<double>(area.y)},
       {static_cast<double>(area.width), static_cast<double>(area.height)}});
}

}  // namespace vesk_toolkit_gtk
