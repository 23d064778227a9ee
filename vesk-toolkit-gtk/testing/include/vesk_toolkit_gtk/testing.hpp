// Helpers for tests of the GTK back end, which run under scripts/with-display (an X server and a
// session bus of their own): starting GTK with blinking and animations off, pumping the main loop
// deterministically, input through XTest, a window manager on request, and widget images.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vesk_toolkit_gtk::testing {

// Points the session bus back at the one scripts/with-display started (the test main hides the
// user's), then initialises GTK and turns off cursor blinking and animations. False without a
// display. Idempotent.
bool start_gtk();

// Dispatches everything that is ready without blocking; answers how many iterations ran.
std::size_t pump();
// Iterates the main loop, blocking, until `done` answers true or `timeout` passed; answers the
// last answer of `done`. The limit is generous: a loaded machine is slow, never wrong.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Starts openbox on the test's display (DISPLAY), or on the X server `display` names, and waits
// until it manages windows; stops it in the destructor. Make it before `start_gtk`: GDK reads what
// the window manager supports when it starts. `running` is false when it could not start.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display = {});
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// Starts a compositing manager (xcompmgr) on the test's display and announces, on the root
// window, the client-side frame extents that desktop window managers take (openbox does not), so
// that GTK draws shadows and blends transparent windows as on such a desktop. Make it after the
// window manager (which rewrites what the root window announces) and before `start_gtk`.
// Stopped in the destructor; `running` is false when it could not start.
class Compositor {
 public:
  Compositor();
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// Whether GDK sees a window manager that reports window states. GDK looks for the manager again
// at most every 15 seconds: one started after an earlier one ended in the same process is seen
// only then.
bool window_manager_seen();

// A picture of the widget as GTK draws it: premultiplied-free RGBA rows.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4

  // The pixel at (x, y) as 0xRRGGBBAA.
  std::uint32_t at(int x, int y) const;
};
// Draws the widget (it must be in a realized window) with the window's renderer, `scale` device
// pixels to the point (as on a screen of that scale factor).
std::optional<Image> render(GtkWidget* widget, int scale = 1);
// The pixels of the window's own X window, alpha included (a window of a visual without alpha
// reads opaque), and the depth of its visual; none for a window that is not mapped on X11.
struct WindowPixels {
  Image image;
  int depth = 0;
};
std::optional<WindowPixels> window_pixels(GtkWidget* window);
// The names of the atoms an atom-list property of the window's X window holds
// ("_NET_WM_ALLOWED_ACTIONS"); empty without one.
std::vector<std::string> window_atoms(GtkWidget* window, const char* property);
// The 32-bit items of a property of the window's X window ("_MOTIF_WM_HINTS"), any type; empty
// without one.
std::vector<unsigned long> window_longs(GtkWidget* window, const char* property);
// What the screen shows in a rectangle of the root window (opaque).
std::optional<Image> screen_pixels(int x, int y, int width, int height);
// The image as PNG bytes, for failure reports.
std::vector<std::uint8_t> png_of(GtkWidget* widget);
// The X server's pixels of the rectangle of the root window as PNG bytes (empty when it cannot
// be read): what the screen shows there, popovers and menus over the window included.
std::vector<std::uint8_t> screen_png(int x, int y, int width, int height);
// PNG bytes of RGBA rows that are not premultiplied (width × height × 4).
std::vector<std::uint8_t> png_of_rgba(int width, int height, const std::vector<std::uint8_t>& rgba);

// Moves the widget into a new box made a child of `parent`, as a program that shows a view
// elsewhere does (GTK makes the widget's rows anew); answers the box.
GtkWidget* move_into_new_box(GtkWidget* widget, GtkWidget* parent);
// Undoes that: the widget back under `parent`, the box dropped.
void move_back_from_box(GtkWidget* widget, GtkWidget* box, GtkWidget* parent);

// Moves the pointer to (x, y) of the root window and clicks the button through XTest.
void click_at(int x, int y, unsigned button = 1);
// XTest input in steps: moving the pointer, a button or a key (by keysym) going down or up.
void move_pointer(int x, int y);
void button(unsigned button, bool down);
void key(unsigned keysym, bool down);
// Whether another client holds the pointer grabbed (a window manager moving a window).
bool pointer_grabbed();
// Puts the X server's input back as it starts: buttons and keys left down are lifted and the
// keyboard focus follows the pointer again (a window given the focus may be gone, and the server
// would then hand it to the root window, which passes keys to no one).
void reset_input();
// A second pointer that GTK takes for a touchpad: the XTest device of a master pointer of its own,
// carrying the property Xorg's touchpad drivers give their devices. Make it before GTK looks at
// the devices again (pump after making it); it is removed when it goes. `ready` is false when the
// X server would not make it.
class Touchpad {
 public:
  Touchpad();
  ~Touchpad();
  Touchpad(const Touchpad&) = delete;
  Touchpad& operator=(const Touchpad&) = delete;
  bool ready() const { return ready_; }
  // Moves its pointer to (x, y) of the root window.
  void move(int x, int y);
  // Scrolls sideways in steps, as two fingers do: to the right (the content moves left) for a
  // positive count.
  void scroll_horizontally(int steps);

 private:
  void* display_ = nullptr;  // its own connection to the X server
  int master_ = 0;
  bool ready_ = false;
};

// The point of the root window showing (x, y) of the widget (its window mapped, on X11).
std::optional<std::pair<int, int>> root_point(GtkWidget* widget, double x, double y);

// Counts the warnings and criticals logged in the GLib log domains (as "Gtk", "GLib-GObject")
// while it lives, and passes them on to the default handler.
class LogComplaints {
 public:
  explicit LogComplaints(std::vector<std::string> domains);
  ~LogComplaints();
  LogComplaints(const LogComplaints&) = delete;
  LogComplaints& operator=(const LogComplaints&) = delete;
  int count() const { return count_; }

 private:
  std::vector<std::string> domains_;
  std::vector<unsigned> handlers_;
  int count_ = 0;
};

}  // namespace vesk_toolkit_gtk::testing
