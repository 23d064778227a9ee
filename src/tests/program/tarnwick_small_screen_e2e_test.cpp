// The tarnwick program as a person meets it on small screens and by keys, on an X server with a
// window manager that the test starts: from a first start on a 1024 × 700 screen and on a
// 1600 × 1200 screen at scale 2 (800 × 600 points) the window comes up inside the screen, its
// content is laid out for the size the window really got (its size class is that of its real
// width), and "Move to Trash" at the end of the editor is reached with the wheel and the mouse;
// made smaller and maximized too. After a key the planner refuses, the title field edits as
// before (Ctrl+A, the caret at the end); at a medium width the editor's Title field keeps a usable
// width and steps added with Enter keep the "Next step" field in view. Input goes through XTest as
// a person's would; the checks go over the automation socket and read the window's pictures (kept
// in the folder VESK_TEST_PICTURES names, when set).
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_toolkit_gtk/desktop_settings.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarnwick_testing::differing;
using tarnwick_testing::Fields;
using tarnwick_testing::in_window;
using tarnwick_testing::planner_window;
using tarnwick_testing::toolbar;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::op;
using vesk_script_testing::Picture;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// Where the planner's window lies on the X server, in pixels: its X window and, inside it, the
// content below the header bar (as large as the window's last picture).
struct Placement {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int content_left = 0;
  int content_top = 0;
};

// The program on a screen of its own at the scale, started as a script starts it or, when
// `remembering`, as a person does (the window's frame is then kept between runs).
vesk_script_testing::Launch launch(const std::string& display, const std::filesystem::path& home,
                                   int scale, bool remembering) {
  vesk_script_testing::Launch launch = tarnwick_testing::tarnwick_launch(
      display, home, {"GDK_SCALE=" + std::to_string(scale)}, {"VESK_WINDOW"});
  if (remembering) {
    std::erase(launch.set, std::string("VESK_SCRIPT=1"));
    launch.unset.emplace_back("VESK_SCRIPT");
  }
  return launch;
}

// The program on a screen of its own, with what a person does to its window through the X
// server: clicks, double clicks, the wheel and keys, at positions in points of the content.
class Planner : public tarnwick_testing::Tarnwick {
 public:
  // `remembering`: the program keeps its window's frame between runs, as when a person starts it
  // (not scripted).
  Planner(const std::string& display, const std::filesystem::path& home, int scale,
          bool remembering = false)
      : Tarnwick(launch(display, home, scale, remembering)), display_(display), scale_(scale) {}

  int scale() const { return scale_; }

  // The window's picture (kept as NAME.png); its size is the content's, in pixels.
  Picture screenshot(const std::string& name) {
    Picture shot = picture(name);
    if (shot.width != 0) content_ = {static_cast<int>(shot.width), static_cast<int>(shot.height)};
    return shot;
  }

  // The content's size in points, as the last picture showed it.
  std::pair<int, int> content_points() const {
    return {content_.first / scale_, content_.second / scale_};
  }

  std::optional<Placement> placement() const {
    Display* x = XOpenDisplay(display_.c_str());
    if (x == nullptr) return std::nullopt;
    const Window window = planner_window(x, DefaultRootWindow(x));
    XWindowAttributes attributes{};
    std::optional<Placement> found;
    if (window != 0 && XGetWindowAttributes(x, window, &attributes) != 0) {
      Placement at;
      Window child = 0;
      XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &at.left, &at.top, &child);
      at.width = attributes.width;
      at.height = attributes.height;
      // The window's border is as wide on every side; the header bar lies above the content.
      const int border = (attributes.width - content_.first) / 2;
      at.content_left = at.left + border;
      at.content_top = at.top + attributes.height - content_.second - border;
      found = at;
    }
    XCloseDisplay(x);
    return found;
  }

  // Presses and releases the left button `count` times at the point of the content (in points;
  // a negative y lies in the header bar above it).
  void click(double x_points, double y_points, int count = 1) {
    const std::optional<Placement> at = placement();
    ASSERT_TRUE(at.has_value()) << "no Tarnwick window on " << display_;
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    XTestFakeMotionEvent(x, -1, at->content_left + static_cast<int>(x_points * scale_),
                         at->content_top + static_cast<int>(y_points * scale_), 0);
    XSync(x, False);
    for (int i = 0; i < count; ++i) {
      XTestFakeButtonEvent(x, 1, True, 0);
      XTestFakeButtonEvent(x, 1, False, 0);
    }
    XSync(x, False);
    XCloseDisplay(x);
  }

  // Asks the window manager for a window whose content is `width` by `height` points.
  void resize_window(int width, int height) {
    const std::optional<Placement> at = placement();
    ASSERT_TRUE(at.has_value());
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    XResizeWindow(x, planner_window(x, DefaultRootWindow(x)),
                  static_cast<unsigned>(at->width - content_.first + width * scale_),
                  static_cast<unsigned>(at->height - content_.second + height * scale_));
    XSync(x, False);
    XCloseDisplay(x);
    tarnwick_testing::poll_until([&] {
      screenshot("resized");
      return content_points() == std::make_pair(width, height);
    });
  }

  // Whether the window manager shows the window maximized.
  bool maximized() const {
    Display* x = XOpenDisplay(display_.c_str());
    if (x == nullptr) return false;
    const Window window = planner_window(x, DefaultRootWindow(x));
    const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
    const Atom horizontal = XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (window != 0 &&
        XGetWindowProperty(x, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == horizontal;
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(x);
    return found;
  }

  // Turns the wheel `notches` notches down (up when negative) over the point of the content.
  void wheel(double x_points, double y_points, int notches) {
    const std::optional<Placement> at = placement();
    ASSERT_TRUE(at.has_value());
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    XTestFakeMotionEvent(x, -1, at->content_left + static_cast<int>(x_points * scale_),
                         at->content_top + static_cast<int>(y_points * scale_), 0);
    XSync(x, False);
    const unsigned button = notches < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
      XTestFakeButtonEvent(x, button, True, 0);
      XTestFakeButtonEvent(x, button, False, 0);
    }
    XSync(x, False);
    XCloseDisplay(x);
  }

  // Presses and releases each key in turn on the focused window, holding `modifier` (a key sym,
  // or 0 for none) around each, as a keyboard does.
  void keys(const std::vector<KeySym>& pressed, KeySym modifier = 0) {
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    const KeyCode held = modifier != 0 ? XKeysymToKeycode(x, modifier) : 0;
    for (const KeySym key : pressed) {
      if (held != 0) XTestFakeKeyEvent(x, held, True, 0);
      const KeyCode code = XKeysymToKeycode(x, key);
      XTestFakeKeyEvent(x, code, True, 0);
      XTestFakeKeyEvent(x, code, False, 0);
      if (held != 0) XTestFakeKeyEvent(x, held, False, 0);
    }
    XSync(x, False);
    XCloseDisplay(x);
  }

  // The window's picture once it stayed the same over three looks in a row (scrolling is
  // animated; a text caret may blink): waited for up to 30 seconds.
  Picture settled(const std::string& name) {
    Picture last = screenshot(name);
    int same = 0;
    tarnwick_testing::poll_until([&] {
      Picture now = screenshot(name);
      same = differing(now, last) < 60 ? same + 1 : 0;
      last = std::move(now);
      return same >= 2;
    });
    return last;
  }

 private:
  std::string display_;
  int scale_ = 1;
  std::pair<int, int> content_;
};

// The `resize` check: the window's size class is that of a content of this size in points.
Fields size_class_of(int width, int height) {
  Fields check = op("resize");
  check.emplace("width", JsonValue(width));
  check.emplace("height", JsonValue(height));
  return check;
}

// Whether the column of pixels at x is a divider before a column of the window from `from` down
// to the bottom: one colour all the way, darker than the column beside it on the right.
bool divider_at(const Picture& shot, std::size_t x, std::size_t from) {
  if (x + 1 >= shot.width) return false;
  const auto line = shot.at(x, from);
  for (std::size_t y = from; y < shot.height; ++y) {
    if (shot.at(x, y) != line || line[0] + 12 > shot.at(x + 1, y)[0]) return false;
  }
  return true;
}

// The left edge, in pixels, of the window's last column: the rightmost divider in the picture
// (none when the picture shows one column).
std::optional<std::size_t> last_column_left(const Picture& shot) {
  // Below the header bar's reach, and left of the scroll bars at the right edge.
  const std::size_t from = shot.height / 3;
  for (std::size_t x = shot.width > 40 ? shot.width - 40 : 0; x > 0; --x) {
    if (divider_at(shot, x, from)) return x + 1;
  }
  return std::nullopt;
}

// Makes a task with a few steps in the inbox and opens it in the editor.
void make_task(Planner& app, const std::string& title) {
  app.new_task(title);
  app.ok(with_id("submit", "item_title"));
  for (int i = 0; i < 3; ++i) {
    app.ok(input("step_input", "Step " + std::to_string(i + 1)));
    app.ok(with_id("tap", "add_step"));
  }
  app.ok(text_is("step_title:2", "Step 3"));
}

// The window fits the screen, its content is laid out for the size it really has, every column
// shows, and "Move to Trash" at the end of the editor is reached with the wheel and clicked with
// the mouse: the item goes to the trash and the editor closes.
void check_window_and_trash(Planner& app, const std::string& name, int screen_width,
                            int screen_height) {
  SCOPED_TRACE(name);
  make_task(app, "Pack for the trip " + name);
  const Picture shot = app.settled(name);
  const std::optional<Placement> at = app.placement();
  ASSERT_TRUE(at.has_value());
  EXPECT_GE(at->left, 0);
  EXPECT_GE(at->top, 0);
  EXPECT_LE(at->left + at->width, screen_width) << "the window reaches past the screen";
  EXPECT_LE(at->top + at->height, screen_height) << "the window reaches past the screen";
  const auto [width, height] = app.content_points();
  // The size class is that of the content's real size, not of the size the window asked for.
  EXPECT_TRUE(app.eventually(size_class_of(width, height)));
  for (const char* id : {"nav_menu", "item_list", "item_title"}) app.ok(in_window(id));

  // The wheel over the editor takes it to its end, where "Move to Trash" is the last button,
  // inset by the form's and its card's padding (12 and 14 points) from the column's left edge
  // and from the window's bottom.
  const std::optional<std::size_t> left_pixel = last_column_left(shot);
  ASSERT_TRUE(left_pixel.has_value()) << name << ": no editor column in the picture";
  const double left = static_cast<double>(*left_pixel) / app.scale();
  app.wheel(left + 40, height / 2.0, 40);
  app.settled(name + "-end");
  // A click that lands on the button takes the item away within ten seconds.
  bool trashed = false;
  for (double y = height - 28; y > height - 80 && !trashed; y -= 6) {
    app.click(left + 26 + 12, y);
    trashed = tarnwick_testing::poll_until(
        [&] { return vesk_script_testing::ok(app.send(with_id("assert_missing", "item_title"))); },
        std::chrono::seconds(10));
  }
  EXPECT_TRUE(trashed) << name << ": no click near the bottom of the editor reached Move to Trash";
  app.screenshot(name + "-trashed");
}

// A fresh home, an X server of `size` pixels with a window manager, and the program on it; with
// a `remembered` line, the window's frame kept by a last run ("vesk.main", origin in pixels,
// content size in points, maximized), and the program started as a person starts it.
struct Session {
  explicit Session(const std::string& size, int scale = 1, const std::string& remembered = {})
      : x(size) {
    if (home.path().empty() || x.display().empty()) return;
    if (!remembered.empty()) {
      const std::filesystem::path folder = home.path() / "config" / "app.tarnwick.Tarnwick";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "vesk-windows.txt") << remembered << "\n";
    }
    // The window manager and the test's own X connections find the server through DISPLAY.
    setenv("DISPLAY", x.display().c_str(), 1);
    manager.emplace();
    if (manager->running()) app.emplace(x.display(), home.path(), scale, !remembered.empty());
  }
  bool ready() const { return app && app->connected(); }

  tarnwick_testing::TempFolder home{"tarnwick-small-screen"};
  vesk_script_testing::XServer x;
  std::optional<vesk_toolkit_gtk::testing::WindowManager> manager;
  std::optional<Planner> app;
};

// After the planner refused a key (the title is at its longest), the field is in its usual
// editing state, by keys alone: Ctrl+A selects the whole text and what is typed replaces it; the
// caret stays at the end, where a deleted character makes room for the next.
TEST(TarnwickKeys, AfterARefusedKeyTheTitleFieldKeepsEditingAsBefore) {
  Session session("1600x1200x24");
  ASSERT_TRUE(session.ready()) << "no X server, window manager or program";
  Planner& app = *session.app;
  app.ok(waiting_for("quick_capture"));
  make_task(app, "Short");
  const std::string longest(4096, 'x');
  Fields stored = with_id("assert_native", "item_title");
  stored.emplace("text", JsonValue(longest));
  // One more character than a title holds: refused, the field shows the stored title again.
  const auto refuse_a_key = [&](const std::string& name) {
    app.ok(input("item_title", longest));
    app.ok(with_id("submit", "item_title"));
    app.ok(text_is("item_title", longest));
    Fields focus = with_id("focus", "item_title");
    focus.emplace("focused", JsonValue(true));
    app.ok(std::move(focus));
    app.keys({XK_End, XK_y});
    // Taken in and refused: the window says the edit failed, and the field shows the title kept.
    EXPECT_TRUE(app.eventually(with_id("assert_visible", "edit_status")));
    EXPECT_TRUE(app.eventually(stored));
    app.screenshot(name);
  };

  refuse_a_key("refused");
  app.keys({XK_a}, XK_Control_L);
  app.keys({XK_n, XK_e, XK_w});
  EXPECT_TRUE(app.eventually(text_is("item_title", "new")));
  app.screenshot("retitled");

  refuse_a_key("refused-again");
  app.keys({XK_BackSpace, XK_z});
  EXPECT_TRUE(app.eventually(text_is("item_title", std::string(4095, 'x') + "z")));
  app.stop();
}

// At a medium width the editor's columns are narrow: the Title field goes below its label rather
// than beside the column of the longest label ("Include in My Day"), where it was 55 to 66 points
// wide. Adding steps with Enter keeps the "Next step" field in view.
TEST(TarnwickMediumWidth, TheEditorKeepsItsFieldsUsableAndInView) {
  Session session("1600x1200x24");
  ASSERT_TRUE(session.ready()) << "no X server, window manager or program";
  Planner& app = *session.app;
  app.ok(waiting_for("quick_capture"));
  app.screenshot("medium-start");
  app.resize_window(640, 600);
  ASSERT_EQ(app.content_points(), std::make_pair(640, 600));
  make_task(app, "Pack for the trip");
  Fields wide = with_id("assert_frame", "item_title");
  wide.emplace("width", JsonValue(400));
  wide.emplace("tolerance", JsonValue(250));  // 150 to 650 points
  EXPECT_TRUE(app.eventually(wide));
  app.screenshot("medium-title");

  // Steps added with Enter, by keys alone: the new rows push the focused field down, and the
  // editor keeps it in view (its focus ring shows in the editor's column).
  Fields focus = with_id("focus", "step_input");
  focus.emplace("focused", JsonValue(true));
  app.ok(std::move(focus));
  for (int i = 0; i < 8; ++i) app.keys({XK_s, XK_Return});
  EXPECT_TRUE(app.eventually(text_is("step_title:10", "s")));
  const Picture shot = app.settled("medium-steps");
  const std::optional<std::size_t> left = last_column_left(shot);
  ASSERT_TRUE(left.has_value());
  std::size_t ring = 0;
  for (std::size_t y = 0; y < shot.height; ++y) {
    for (std::size_t x = *left; x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      // The accent colour of the ring, at full strength or half.
      if (b > 200 && b - r > 60 && b - g > 30) ++ring;
    }
  }
  EXPECT_GT(ring, 100u) << "the focused Next step field is out of view";
  app.stop();
}

struct Screen {
  const char* name;
  const char* size;  // Xvfb's screen, in pixels
  int width;
  int height;
  int scale;
};

class TarnwickSmallScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(TarnwickSmallScreen, TheFirstWindowFitsAndItsContentFollowsTheSizeItReallyGot) {
  const Screen& screen = GetParam();
  Session session(screen.size, screen.scale);
  ASSERT_TRUE(session.ready()) << "no X server, window manager or program";
  // A first start: nothing remembered in the fresh home.
  Planner& app = *session.app;
  app.ok(waiting_for("quick_capture"));
  check_window_and_trash(app, std::string(screen.name) + "-first", screen.width, screen.height);

  // Made smaller by the window manager (as a person dragging its corner), then maximized by a
  // double click on the header bar (over the detail pane, before its title: the list pane's
  // items lie over the list): the content follows each time.
  app.resize_window(760, 520);
  app.screenshot(std::string(screen.name) + "-smaller");
  EXPECT_EQ(app.content_points(), std::make_pair(760, 520));
  EXPECT_TRUE(app.eventually(size_class_of(760, 520)));
  app.click(app.content_points().first * 0.6, -20, 2);
  ASSERT_TRUE(tarnwick_testing::poll_until([&] { return app.maximized(); }))
      << "the double click on the header bar did not maximize";
  check_window_and_trash(app, std::string(screen.name) + "-maximized", screen.width, screen.height);
  app.stop();
}

// The element is between `least` and `most` points wide, or high.
Fields frame_between(std::string id, const char* side, double least, double most) {
  Fields fields = with_id("assert_frame", std::move(id));
  fields.emplace(side, JsonValue((least + most) / 2));
  fields.emplace("tolerance", JsonValue((most - least) / 2));
  return fields;
}

// At twice the usual desktop text size (a font resolution of 192, as the desktop's settings
// daemon publishes it) the planner's own text is twice as large and its columns twice as wide,
// with room for the step field; when the desktop goes back to the usual size while the planner
// runs, so does all of it.
TEST(TarnwickTextSize, ThePlannersTextAndColumnsFollowTheDesktopsTextSize) {
  const tarnwick_testing::TempFolder home("tarnwick-text-size");
  ASSERT_FALSE(home.path().empty());
  const vesk_script_testing::XServer x("2400x1600x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  vesk_toolkit_gtk::testing::DesktopSettings desktop(192, x.display());
  ASSERT_TRUE(desktop.serving());
  tarnwick_testing::Tarnwick app(
      tarnwick_testing::tarnwick_launch(x.display(), home.path(), {"VESK_WINDOW=2200x1300"}));
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("item_list"));
  app.ok(toolbar("new_task"));
  app.ok(waiting_for("item_title"));
  app.ok(input("item_title", "Pack for the trip"));
  app.ok(input("step_input", "Book the tickets"));
  app.ok(with_id("tap", "add_step"));
  app.ok(text_is("step_title:0", "Book the tickets"));
  // The count under the view's title: 16 points high at the usual size.
  EXPECT_TRUE(app.eventually(frame_between("view_count", "height", 28, 44)));
  // The sidebar: 240 points at the usual size.
  EXPECT_TRUE(app.eventually(frame_between("nav_menu", "width", 440, 520)));
  EXPECT_TRUE(app.eventually(frame_between("step_input", "width", 300, 2200)));
  app.picture("text-size-twice");

  desktop.set_dpi(96);
  EXPECT_TRUE(app.eventually(frame_between("view_count", "height", 12, 22)));
  EXPECT_TRUE(app.eventually(frame_between("nav_menu", "width", 220, 260)));
  app.picture("text-size-usual");
  app.stop();
}

// A window kept by the last run that no longer fits the screen: tall and narrow on a small
// screen, wide and far right and down on it, narrow at scale 2. It comes up whole inside the work
// area (its close button in reach), and its content is laid out at the size it really got.
struct Remembered {
  const char* name;
  const char* size;  // Xvfb's screen, in pixels
  int width;
  int height;
  int scale;
  const char* frame;  // the line kept by the last run
};

class TarnwickRememberedWindow : public ::testing::TestWithParam<Remembered> {};

TEST_P(TarnwickRememberedWindow, ComesUpWholeAndLaidOutAtTheSizeItGot) {
  const Remembered& kept = GetParam();
  Session session(kept.size, kept.scale, kept.frame);
  ASSERT_TRUE(session.ready()) << "no X server, window manager or program";
  Planner& app = *session.app;
  app.ok(waiting_for("quick_capture"));
  app.screenshot(std::string(kept.name) + "-remembered");
  const std::optional<Placement> at = app.placement();
  ASSERT_TRUE(at.has_value());
  EXPECT_GE(at->left, 0);
  EXPECT_GE(at->top, 0);
  EXPECT_LE(at->left + at->width, kept.width) << "the window reaches past the screen";
  EXPECT_LE(at->top + at->height, kept.height) << "the window reaches past the screen";
  const auto [width, height] = app.content_points();
  EXPECT_TRUE(app.eventually(size_class_of(width, height)))
      << "laid out for another size than the " << width << " x " << height << " it has";
  app.stop();
}

INSTANTIATE_TEST_SUITE_P(Screens, TarnwickRememberedWindow,
                         ::testing::Values(Remembered{"narrow_and_tall", "1024x700x24", 1024, 700,
                                                      1, "vesk.main\t185\t72\t320\t1100\t0"},
                                           Remembered{"wide_and_far", "1024x700x24", 1024, 700, 1,
                                                      "vesk.main\t800\t400\t1220\t800\t0"},
                                           Remembered{"scaled", "1600x1200x24", 1600, 1200, 2,
                                                      "vesk.main\t400\t300\t320\t644\t0"}),
                         [](const ::testing::TestParamInfo<Remembered>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Screens, TarnwickSmallScreen,
                         ::testing::Values(Screen{"small", "1024x700x24", 1024, 700, 1},
                                           Screen{"scaled", "1600x1200x24", 1600, 1200, 2}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
