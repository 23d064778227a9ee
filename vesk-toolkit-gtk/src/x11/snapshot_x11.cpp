// The window-server half of window and view snapshots: the window's pixels read back from the X
// server (XGetImage), which shows exactly what is on screen; it is used only while the window is
// mapped and no other window covers it, since an X server without a compositor keeps no pixels
// of covered parts.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "snapshot_internal.hpp"
#include "vesk_spec/native_state.hpp"

// Xlib last: its macros (None, Status, Bool …) must not reach the framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

namespace vesk_toolkit_gtk {

namespace {

SnapshotResult fail(std::string text) {
  return std::unexpected(std::move(text));
}

// PNG bytes of straight RGBA pixels.
SnapshotResult png_of_pixels(const std::vector<std::uint8_t>& rgba, int width, int height,
                             double scale) {
  GBytes* data = g_bytes_new(rgba.data(), rgba.size());
  GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, data,
                                               static_cast<gsize>(width) * 4);
  g_bytes_unref(data);
  SnapshotResult out = png_snapshot(texture, scale);
  g_object_unref(texture);
  return out;
}

// The window's top-level X window (its frame under a window manager).
::Window top_level(Display* display, ::Window window) {
  ::Window current = window;
  for (int depth = 0; depth < 64; ++depth) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return current;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
  return current;
}

// Whether a mapped window stacked above the window's top level overlaps `area` (root
// coordinates).
bool covered(Display* display, ::Window window, int x, int y, int width, int height) {
  const ::Window top = top_level(display, window);
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return true;
  }
  bool above = false;
  bool hit = false;
  for (unsigned i = 0; i < count && !hit; ++i) {
    if (children[i] == top) {
      above = true;
      continue;
    }
    if (!above) continue;
    XWindowAttributes other;
    if (XGetWindowAttributes(display, children[i], &other) == 0) continue;
    if (other.map_state != IsViewable || other.c_class != InputOutput) continue;
    const int right = std::min(x + width, other.x + other.width + 2 * other.border_width);
    const int bottom = std::min(y + height, other.y + other.height + 2 * other.border_width);
    hit = std::max(x, other.x) < right && std::max(y, other.y) < bottom;
  }
  if (children != nullptr) XFree(children);
  return hit;
}

int pixel_channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long top = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<int>(top == 255 ? value : value * 255 / top);
}

}  // namespace

SnapshotResult snapshot_via_window_server(GtkWidget* view, bool chrome) {
  GtkRoot* root = gtk_widget_get_root(view);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return fail("view is not in a window");
  GtkWindow* window = GTK_WINDOW(root);
  if (GtkWindow* sheet = shown_sheet(window)) {
    return snapshot_via_window_server(gtk_window_get_child(sheet), chrome);
  }
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return fail("window 0 is not on screen");
  const ::Window xid = gdk_x11_surface_get_xid(surface);
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, xid, &attributes) == 0 || attributes.map_state != IsViewable) {
    return fail(fmt::format("window {} is not on screen", xid));
  }
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child);
  if (covered(display, xid, root_x, root_y, attributes.width, attributes.height)) {
    return fail(fmt::format("window {} is covered by another window", xid));
  }
  XSync(display, False);

  // The part of the surface to take, in surface pixels.
  const int scale = std::max(gdk_surface_get_scale_factor(surface), 1);
  double shadow_x = 0, shadow_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &shadow_x, &shadow_y);
  graphene_rect_t bounds;
  GtkWidget* target = chrome ? GTK_WIDGET(window) : view;
  if (!gtk_widget_compute_bounds(target, GTK_WIDGET(window), &bounds)) {
    return fail("crop to the content view failed");
  }
  const double frame_width = gtk_widget_get_width(GTK_WIDGET(window));
  const double frame_height = gtk_widget_get_height(GTK_WIDGET(window));
  if (!(frame_width > 0) || !(frame_height > 0)) return fail("zero-size window");
  const int x0 = std::clamp(static_cast<int>(std::lround((shadow_x + bounds.origin.x) * scale)), 0,
                            attributes.width);
  const int y0 = std::clamp(static_cast<int>(std::lround((shadow_y + bounds.origin.y) * scale)), 0,
                            attributes.height);
  const int x1 = std::clamp(
      static_cast<int>(std::lround((shadow_x + bounds.origin.x + bounds.size.width) * scale)), 0,
      attributes.width);
  const int y1 = std::clamp(
      static_cast<int>(std::lround((shadow_y + bounds.origin.y + bounds.size.height) * scale)), 0,
      attributes.height);
  if (x1 <= x0 || y1 <= y0) return fail("crop to the content view failed");
  // The server keeps no pixels of what lies past the screen's edges (and refuses to read them).
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  const int screen_height = DisplayHeight(display, DefaultScreen(display));
  if (root_x + x0 < 0 || root_y + y0 < 0 || root_x + x1 > screen_width ||
      root_y + y1 > screen_height) {
    return fail(fmt::format("window {} reaches past the screen", xid));
  }

  // The window may have moved or gone since it was looked at: an error is a failed read.
  GdkDisplay* gdk_display = gdk_surface_get_display(surface);
  gdk_x11_display_error_trap_push(gdk_display);
  XImage* image = XGetImage(display, xid, x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
    if (image != nullptr) XDestroyImage(image);
    return fail(fmt::format("window {} could not be read from the window server", xid));
  }
  if (image == nullptr) return fail("the window server has no image for this window");
  const int width = x1 - x0;
  const int height = y1 - y0;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      out[0] = static_cast<std::uint8_t>(pixel_channel(pixel, image->red_mask));
      out[1] = static_cast<std::uint8_t>(pixel_channel(pixel, image->green_mask));
      out[2] = static_cast<std::uint8_t>(pixel_channel(pixel, image->blue_mask));
      out[3] = 255;
    }
  }
  XDestroyImage(image);
  return png_of_pixels(rgba, width, height, scale);
}

}  // namespace vesk_toolkit_gtk
