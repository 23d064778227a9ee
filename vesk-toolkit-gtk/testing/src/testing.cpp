/*
 * Lets a test drive GTK and look at the results from the X server's side. Input, window properties
 * and screen pictures go over GDK's own X connection, so these helpers do nothing or answer empty
 * until GTK has started on X11. The window manager, the compositor and the touchpad open
 * connections of their own; the first two also run child processes and have to be ready before GTK
 * starts. Pictures come either from GTK's renderer or from the server's pixels, and both can end
 * as PNG bytes through a GdkTexture. Faked input only reaches widgets once the main loop is
 * pumped.
 */
#include "vesk_toolkit_gtk/testing.hpp"

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

extern char** environ;

namespace vesk_toolkit_gtk::testing {

bool start_gtk() {
  static bool started = false;
  if (started) return true;
  // Set before GTK starts, because GIO takes the address from the environment when it first
  // connects to the session bus.
  if (const char* bus = std::getenv("VESK_DISPLAY_BUS"); bus != nullptr && bus[0] != '\0') {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
  }
  if (!gtk_init_check()) return false;
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, "gtk-enable-animations",
               FALSE, nullptr);
  // Only success is remembered, so a call after a failure tries again.
  started = true;
  return true;
}

// Ends when no source is ready; timeouts that are not yet due are not waited for.
std::size_t pump() {
  std::size_t count = 0;
  while (g_main_context_iteration(nullptr, FALSE)) ++count;
  return count;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool expired = false;
  // The timer also wakes the blocking iteration below when nothing else happens. Its high priority
  // keeps a stream of ordinary events from holding it back.
  const guint timer = g_timeout_add_full(
      G_PRIORITY_HIGH, static_cast<guint>(timeout.count()),
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  // Asked before the first iteration, so a condition that already holds dispatches nothing.
  bool answer = done();
  while (!answer && !expired) {
    // The condition is looked at again only after an iteration, so it should depend on something
    // that wakes the main loop; otherwise a change is noticed as late as the timeout.
    g_main_context_iteration(nullptr, TRUE);
    answer = done();
  }
  // The timer points at a local variable and must not outlive this call. One that fired has
  // removed itself already, and removing it twice would log a critical.
  if (!expired) g_source_remove(timer);
  return answer;
}

namespace {

// Starts the program (found on PATH, with no arguments) in the environment; its process id, or
// -1 when it could not start.
int start_child(const char* name, char* const* environment) {
  // A copy, because argv takes writable characters.
  std::string program(name);
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, name, nullptr, nullptr, argv, environment) != 0) return -1;
  return pid;
}

// Stops the child process `pid` names, if any, and waits for it.
void stop_child(int& pid) {
  // Zero and negative numbers mean process groups to kill, so they must not reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Makes a second stop harmless and running() false.
  pid = -1;
}

// GDK's connection, borrowed: callers must not close it. Null before GTK has a display or when
// that display is not X11.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// The pixels of the rectangle of `drawable` on GDK's connection (`x_display`), or null. A window
// that moved past the screen's edge or went since it was looked at makes the server refuse the
// read: that is a failed read here, not an error that ends the process.
XImage* read_image(Display* display, ::Window drawable, int x, int y, int width, int height) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // Popping the trap waits for the server, so an error of the read above is caught here and not
  // later. A null image without an error passes through as null.
  if (gdk_x11_display_error_trap_pop(gdk) != 0 && image != nullptr) {
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

bool wm_present(Display* display) {
  // Looks the atom up without creating it: if nobody has named it, no manager can have set the
  // property.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // One item is enough, as only the presence of the property counts.
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  const bool present = status == Success && count > 0;
  if (data != nullptr) XFree(data);
  return present;
}

}  // namespace

WindowManager::WindowManager(const std::string& display_name) {
  // A connection of its own: GDK must not be started yet, since it reads what the window
  // manager supports once when it starts.
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return;
  // Selected before the manager starts, so that its announcement cannot slip by between the check
  // and the wait.
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSync(display, False);
  // The manager's environment: this process's, with DISPLAY naming the server asked for.
  const std::string named = "DISPLAY=" + display_name;
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // Leaves out the inherited DISPLAY entry, so that the one added below is the only one. The
    // entries are borrowed pointers, which have to stay valid until the child is started.
    if (display_name.empty() || std::string_view(*variable).substr(0, 8) != "DISPLAY=") {
      environment.push_back(*variable);
    }
  }
  if (!display_name.empty()) environment.push_back(const_cast<char*>(named.c_str()));
  environment.push_back(nullptr);
  pid_ = start_child("openbox", environment.data());
  if (pid_ <= 0) {
    XCloseDisplay(display);
    return;
  }
  // Wait for the manager to announce itself on the root window (each property change wakes us).
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  bool ready = wm_present(display);
  while (!ready && g_get_monotonic_time() < deadline) {
    // XPending comes first because Xlib may have read events into its own queue already, which
    // poll on the socket would not show. The time left goes from microseconds to milliseconds:
    // 2,500,000 becomes 2,500.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    const int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
    if (XPending(display) == 0 && ::poll(&fd, 1, std::max(left, 0)) <= 0) break;
    // What the events say does not matter, but they must be taken out of the queue, or the loop
    // would spin without sleeping.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    ready = wm_present(display);
  }
  XCloseDisplay(display);
  // A manager that never announced itself is stopped, so running() is true only for one that
  // manages windows.
  if (!ready) stop_child(pid_);
}

WindowManager::~WindowManager() {
  stop_child(pid_);
}

namespace {

// Whether a compositing manager owns the screen's compositing selection.
bool compositor_present(Display* display) {
  // The selection is named after the screen, here number 0.
  const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
  return XGetSelectionOwner(display, selection) != 0;
}

// Appends `name` to the atoms the root window says its window manager supports.
void announce_support(Display* display, const char* name) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom atom = XInternAtom(display, name, False);
  // Appending keeps the atoms that the window manager listed. Xlib takes items of format 32 as
  // longs, which is what an Atom is.
  XChangeProperty(display, DefaultRootWindow(display), supported, XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(&atom), 1);
  XSync(display, False);
}

}  // namespace

Compositor::Compositor() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  pid_ = start_child("xcompmgr", environ);
  if (pid_ <= 0) {
    XCloseDisplay(display);
    return;
  }
  // It takes the compositing selection once it composites; nothing announces that on the root
  // window, so the selection is looked at until it has an owner.
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  bool ready = compositor_present(display);
  while (!ready && g_get_monotonic_time() < deadline) {
    // Looks again every 10 ms, for about ten seconds at most.
    g_usleep(10000);
    ready = compositor_present(display);
  }
  if (ready) announce_support(display, "_GTK_FRAME_EXTENTS");
  XCloseDisplay(display);
  if (!ready) stop_child(pid_);
}

Compositor::~Compositor() {
  stop_child(pid_);
}

bool window_manager_seen() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  return gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(display),
                                             "_NET_WM_STATE_HIDDEN");
}

std::uint32_t Image::at(int x, int y) const {
  // Outside the picture the answer is 0, the same as for a fully transparent black pixel.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // In a picture 10 wide, (3, 2) starts at byte (2 × 10 + 3) × 4 = 92. Opaque red reads
  // 0xFF0000FF.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) |
         (std::uint32_t{rgba[i + 2]} << 8) | std::uint32_t{rgba[i + 3]};
}

namespace {

// Draws the widget into a new texture, whose reference the caller owns. Null when the widget is in
// no window, has no renderer or no size yet, or draws nothing at all.
GdkTexture* texture_of(GtkWidget* widget, int scale = 1) {
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr) return nullptr;
  GskRenderer* renderer = gtk_native_get_renderer(native);
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (renderer == nullptr || width <= 0 || height <= 0 || scale < 1) return nullptr;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  // Scaling the snapshot before the widget draws gives text and lines at the finer resolution, not
  // an enlarged picture.
  gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (node == nullptr) return nullptr;
  // A widget of 100 × 40 at scale 2 gives 200 × 80 pixels. What it draws outside its own size,
  // such as a shadow, is cut off.
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * scale),
                                                    static_cast<float>(height * scale));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  return texture;
}

// The texture's PNG bytes; takes the reference to the texture.
std::vector<std::uint8_t> png_taking(GdkTexture* texture) {
  GBytes* bytes = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  std::vector<std::uint8_t> png(data, data + size);
  g_bytes_unref(bytes);
  return png;
}

}  // namespace

std::optional<Image> render(GtkWidget* widget, int scale) {
  GdkTexture* texture = texture_of(widget, scale);
  if (texture == nullptr) return std::nullopt;
  Image image;
  image.width = gdk_texture_get_width(texture);
  image.height = gdk_texture_get_height(texture);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::vector<std::uint8_t> argb(stride * image.height);
  gdk_texture_download(texture, argb.data(), stride);
  g_object_unref(texture);
  image.rgba.resize(argb.size());
  for (std::size_t i = 0; i < argb.size(); i += 4) {
    // Cairo's ARGB32 in memory (little endian): B, G, R, A, premultiplied.
    const std::uint8_t a = argb[i + 3];
    // Divides the alpha out again, rounding to the nearest: 64 at alpha 128 becomes (64 × 255 +
    // 64) / 128 = 128. Alpha 0 has no colour to recover, and the limit of 255 catches a channel
    // larger than its alpha.
    auto unmul = [a](std::uint8_t c) -> std::uint8_t {
      return a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
    };
    image.rgba[i] = unmul(argb[i + 2]);
    image.rgba[i + 1] = unmul(argb[i + 1]);
    image.rgba[i + 2] = unmul(argb[i]);
    image.rgba[i + 3] = a;
  }
  return image;
}

std::vector<std::uint8_t> png_of(GtkWidget* widget) {
  GdkTexture* texture = texture_of(widget);
  if (texture == nullptr) return {};
  return png_taking(texture);
}

std::vector<std::uint8_t> png_of_rgba(int width, int height,
                                      const std::vector<std::uint8_t>& rgba) {
  // The bytes are copied, so the vector need not outlive the texture. It has to hold width ×
  // height × 4 of them.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes,
                                               static_cast<gsize>(width) * 4);
  g_bytes_unref(bytes);
  return png_taking(texture);
}

std::vector<std::uint8_t> screen_png(int x, int y, int width, int height) {
  Display* display = x_display();
  if (display == nullptr || width <= 0 || height <= 0) return {};
  XImage* image = read_image(display, DefaultRootWindow(display), x, y, width, height);
  if (image == nullptr) return {};
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  // Brings a channel of any width to 0–255 by its mask. With the mask 0xF800 the shift is 11 and
  // the largest value 31, so 16 becomes 16 × 255 / 31 = 131. A mask of 0 is caught first, as the
  // search for its lowest bit would not end.
  const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(row) * width + column) * 4];
      out[0] = channel(pixel, image->red_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->blue_mask);
      // The root window's pixels carry no alpha, so the picture is made opaque.
      out[3] = 255;
    }
  }
  XDestroyImage(image);
  return png_of_rgba(width, height, rgba);
}

GtkWidget* move_into_new_box(GtkWidget* widget, GtkWidget* parent) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_parent(box, parent);
  // The parent may hold the only reference, and unparenting would then destroy the widget before
  // the box takes it.
  g_object_ref(widget);
  gtk_widget_unparent(widget);
  gtk_box_append(GTK_BOX(box), widget);
  g_object_unref(widget);
  return box;
}

// The widget comes back as the last child of `parent`, whatever its place was before. It leaves
// the box before the box is unparented, which drops the reference that kept the box alive.
void move_back_from_box(GtkWidget* widget, GtkWidget* box, GtkWidget* parent) {
  g_object_ref(widget);
  gtk_box_remove(GTK_BOX(box), widget);
  gtk_widget_set_parent(widget, parent);
  g_object_unref(widget);
  gtk_widget_unparent(box);
}

void click_at(int x, int y, unsigned button) {
  Display* display = x_display();
  if (display == nullptr) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  // Flushing sends the events but does not wait for their effect; the test has to pump before GTK
  // reacts. The same holds for the single steps below.
  XFlush(display);
}

void move_pointer(int x, int y) {
  Display* display = x_display();
  if (display == nullptr) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
}

void button(unsigned number, bool down) {
  Display* display = x_display();
  if (display == nullptr) return;
  XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
  XFlush(display);
}

void key(unsigned keysym, bool down) {
  Display* display = x_display();
  if (display == nullptr) return;
  // Finds the key that carries the keysym but presses no modifier: for a capital letter the test
  // has to hold Shift itself. A keysym that no key carries is ignored.
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  XFlush(display);
}

void reset_input() {
  Display* display = x_display();
  if (display == nullptr) return;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  // Only the button mask is used; the positions are asked for because the call requires them.
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                &mask);
  constexpr unsigned kButtonMasks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask,
                                       Button5Mask};
  for (unsigned i = 0; i < 5; ++i) {
    // Lifts just the buttons that are down: bit i of the list belongs to button i + 1.
    if ((mask & kButtonMasks[i]) != 0) XTestFakeButtonEvent(display, i + 1, False, CurrentTime);
  }
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (int code = 0; code < 256; ++code) {
    // The keymap holds one bit for each of the 256 key codes: code 38 is bit 6 of byte 4.
    if ((keys[code / 8] & (1 << (code % 8))) != 0) {
      XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
    }
  }
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  // Waits until the server has handled it all, so the next test starts from the restored state.
  XSync(display, False);
}

Touchpad::Touchpad() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // Kept from here on, even if a later step fails, so that the destructor closes the connection
  // and removes a master that was made.
  display_ = display;
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    return;
  }
  char name[] = "vesk touchpad";
  // The server makes a pair of master devices from the name, each with an XTest device, and adds
  // endings to it; the loop below looks for those full names.
  XIAddMasterInfo add{XIAddMaster, name, True, True};
  XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
  XSync(display, False);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  int xtest = 0;
  for (int i = 0; i < count; ++i) {
    const std::string_view device = devices[i].name;
    if (devices[i].use == XIMasterPointer && device == "vesk touchpad pointer") {
      master_ = devices[i].deviceid;
    } else if (devices[i].use == XISlavePointer && device == "vesk touchpad XTEST pointer") {
      xtest = devices[i].deviceid;
    }
  }
  XIFreeDeviceInfo(devices);
  // Both devices are needed: the master moves the pointer, and its XTest device is the one to
  // carry the property.
  if (master_ == 0 || xtest == 0) return;
  // What GDK looks for in a touchpad (the libinput driver's property).
  unsigned char on = 1;
  XIChangeProperty(display, xtest, XInternAtom(display, "libinput Tapping Enabled", False),
                   XA_INTEGER, 8, PropModeReplace, &on, 1);
  // XTest input of this connection comes from the new pointer.
  XISetClientPointer(display, None, master_);
  XSync(display, False);
  ready_ = true;
}

Touchpad::~Touchpad() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  if (master_ != 0) {
    // Devices still attached to the master are left floating and not handed to another one.
    XIRemoveMasterInfo remove{XIRemoveMaster, master_, XIFloating, 0, 0};
    XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    XSync(display, False);
  }
  XCloseDisplay(display);
}

void Touchpad::move(int x, int y) {
  auto* display = static_cast<Display*>(display_);
  // Being ready implies an open connection, so this covers the null display too.
  if (!ready_) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
}

void Touchpad::scroll_horizontally(int steps) {
  auto* display = static_cast<Display*>(display_);
  if (!ready_) return;
  // Buttons 6 and 7 scroll left and right.
  const unsigned button = steps < 0 ? 6 : 7;
  // Each step is one press and release: 3 clicks button 7 three times, -2 clicks button 6 twice,
  // and 0 does nothing.
  for (int i = 0; i < std::abs(steps); ++i) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
  XFlush(display);
}

namespace {

// Reads each pixel as 8 bits per channel in the order alpha, red, green, blue from the top:
// 0x80FF0000 gives FF 00 00 80 with `alpha`, and FF 00 00 FF without. Unlike screen_png it does
// not ask the image's masks.
std::optional<Image> image_of(Display* display, ::Window window, int x, int y, int width,
                              int height, bool alpha) {
  if (width <= 0 || height <= 0) return std::nullopt;
  XImage* shot = read_image(display, window, x, y, width, height);
  if (shot == nullptr) return std::nullopt;
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(shot, column, row);
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(row) * width + column) * 4];
      out[0] = static_cast<std::uint8_t>((pixel >> 16) & 0xff);
      out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xff);
      out[2] = static_cast<std::uint8_t>(pixel & 0xff);
      out[3] = alpha ? static_cast<std::uint8_t>((pixel >> 24) & 0xff) : 0xff;
    }
  }
  XDestroyImage(shot);
  return image;
}

}  // namespace

std::optional<WindowPixels> window_pixels(GtkWidget* window) {
  Display* display = x_display();
  GdkSurface* surface = GTK_IS_NATIVE(window) ? gtk_native_get_surface(GTK_NATIVE(window))
                                              : nullptr;
  if (display == nullptr || surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
    return std::nullopt;
  }
  const ::Window xid = gdk_x11_surface_get_xid(surface);
  XWindowAttributes attributes{};
  // Only a viewable window has pixels to read; the server would refuse the others.
  if (XGetWindowAttributes(display, xid, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  // A depth of 32 is taken to mean that the top byte is alpha; at other depths those bits mean
  // nothing and the picture is made opaque.
  auto image = image_of(display, xid, 0, 0, attributes.width, attributes.height,
                        attributes.depth == 32);
  if (!image) return std::nullopt;
  return WindowPixels{std::move(*image), attributes.depth};
}

bool pointer_grabbed() {
  Display* display = x_display();
  if (display == nullptr) return false;
  // Finds out by trying: the server refuses with AlreadyGrabbed when another client has the
  // pointer. Other refusals do not count as a grab.
  const int status = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync,
                                  GrabModeAsync, 0, 0, CurrentTime);
  // A grab gained by the attempt is given back at once, or it would keep the pointer from other
  // clients.
  if (status == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  return status == AlreadyGrabbed;
}

std::vector<std::string> window_atoms(GtkWidget* window, const char* property) {
  std::vector<std::string> names;
  Display* display = x_display();
  GdkSurface* surface = GTK_IS_NATIVE(window) ? gtk_native_get_surface(GTK_NATIVE(window))
                                              : nullptr;
  if (display == nullptr || surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return names;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads up to 1,024 atoms. A property that is missing or of another type succeeds with a count
  // of 0, which leaves the list empty.
  if (XGetWindowProperty(display, gdk_x11_surface_get_xid(surface),
                         XInternAtom(display, property, False), 0, 1024, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (char* name = XGetAtomName(display, atoms[i])) {
        names.emplace_back(name);
        XFree(name);
      }
    }
  }
  // Freed outside the branch, since Xlib may hand out memory even when there are no items.
  if (data != nullptr) XFree(data);
  return names;
}

std::vector<unsigned long> window_longs(GtkWidget* window, const char* property) {
  std::vector<unsigned long> items;
  Display* display = x_display();
  GdkSurface* surface = GTK_IS_NATIVE(window) ? gtk_native_get_surface(GTK_NATIVE(window))
                                              : nullptr;
  if (display == nullptr || surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return items;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The format is checked because Xlib packs items of 8 or 16 bits as chars or shorts, which the
  // cast below would misread. Items of 32 bits come as longs, even where a long has 64 bits.
  if (XGetWindowProperty(display, gdk_x11_surface_get_xid(surface),
                         XInternAtom(display, property, False), 0, 1024, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

std::optional<Image> screen_pixels(int x, int y, int width, int height) {
  Display* display = x_display();
  if (display == nullptr) return std::nullopt;
  XSync(display, False);
  return image_of(display, DefaultRootWindow(display), x, y, width, height, false);
}

// Goes from the widget to its window, from there to the X surface, and then to the root. For the
// point (5, 5) of a widget at (10, 20), with a shadow margin of (26, 23) and the surface at (100,
// 100), that is (15, 25), (41, 48) and (141, 148).
std::optional<std::pair<int, int>> root_point(GtkWidget* widget, double x, double y) {
  Display* display = x_display();
  GtkNative* native = gtk_widget_get_native(widget);
  if (display == nullptr || native == nullptr) return std::nullopt;
  double nx = 0, ny = 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &nx, &ny)) {
    return std::nullopt;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  double sx = 0, sy = 0;
  // The surface also holds what GTK draws around the window, such as its shadow; this is the
  // offset of the window's content within it.
  gtk_native_get_surface_transform(native, &sx, &sy);
  GdkSurface* surface = gtk_native_get_surface(native);
  if (surface == nullptr) return std::nullopt;
  const Window xid = gdk_x11_surface_get_xid(surface);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display),
                        static_cast<int>(std::lround(nx + sx)),
                        static_cast<int>(std::lround(ny + sy)), &rx, &ry, &child);
  return std::make_pair(rx, ry);
}

// The handlers are given the address of count_, so the object has to stay where it is while they
// are installed. Their ids are kept in the order of domains_, as removing one takes both the
// domain and the id.
LogComplaints::LogComplaints(std::vector<std::string> domains) : domains_(std::move(domains)) {
  for (const std::string& domain : domains_) {
    handlers_.push_back(g_log_set_handler(
        domain.c_str(), static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
          ++*static_cast<int*>(data);
          g_log_default_handler(domain, level, message, nullptr);
        },
        &count_));
  }
}

LogComplaints::~LogComplaints() {
  for (std::size_t i = 0; i < handlers_.size(); ++i) {
    g_log_remove_handler(domains_[i].c_str(), handlers_[i]);
  }
}

}  // namespace vesk_toolkit_gtk::testing
