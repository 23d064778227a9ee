// The tarnwick program's window chrome end to end, on an X server the test starts, typed into and
// clicked through XTest as a person would while the test follows it over the automation socket:
// the window's Edit menu (opened by F10 and by the pointer) copies the selected text of the item's
// Title field and pastes it into the quick-capture field; under a window manager, the full-screen
// window shows its header bar when the pointer reaches the top edge and F10 opens the menu there;
// started with GTK_THEME=Adwaita:dark the completion circle and the "+" of Add are drawn light, and
// so they are while the desktop's colour scheme (a stand-in Settings portal on the session bus of
// scripts/with-display) prefers dark, and drawn dark when it turns light.
// With VESK_TEST_PICTURES set to a folder, the screenshots are kept there.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_platform_drawing/engine.hpp>
#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/settings_portal.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace {

using tarnwick_testing::planner_window;
using tarnwick_testing::Tarnwick;
using tarnwick_testing::TempFolder;
using vesk_script_testing::text_is;
using vesk_script_testing::XServer;

// The image's pixels as a raster.
vesk_platform_drawing::Raster raster_of(XImage* image) {
  vesk_platform_drawing::Raster raster;
  raster.width = static_cast<std::uint32_t>(image->width);
  raster.height = static_cast<std::uint32_t>(image->height);
  raster.stride = raster.width * 4;
  raster.data.resize(static_cast<std::size_t>(raster.stride) * raster.height);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const std::uint32_t word =
          static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y))) |
          0xff000000u;
      std::memcpy(raster.data.data() + static_cast<std::size_t>(y) * raster.stride + x * 4, &word,
                  sizeof word);
    }
  }
  return raster;
}

// The X server's keyboard and pointer, as a person uses them on the planner's window. Input goes
// to the X server in order and the program takes it in that order; what it brings about is waited
// for where it is checked (the picture or the program's state polled, with a generous limit).
class Person {
 public:
  explicit Person(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Person() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;
  bool ready() const { return display_ != nullptr; }

  // Presses the keys in order and lets them go in the opposite order.
  void keys(std::initializer_list<KeySym> keys) {
    for (const KeySym k : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), True, 0);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *k), False, 0);
    }
    settle();
  }
  // Moves the pointer to (x, y) of the planner's window (of the screen when `screen`).
  void point(int x, int y, bool screen = false) {
    int root_x = x;
    int root_y = y;
    if (!screen) {
      const Window window = planner_window(display_, DefaultRootWindow(display_));
      Window child = 0;
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y,
                            &child);
    }
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, 0);
    settle();
  }
  // What the X server shows of the planner's window (its header bar and the menus over it too),
  // kept as `name`.png in the folder VESK_TEST_PICTURES names; empty when there is no window.
  vesk_platform_drawing::Raster shot(const std::string& name) {
    vesk_platform_drawing::Raster raster;
    const Window root = DefaultRootWindow(display_);
    const Window window = planner_window(display_, root);
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(display_, window, &attributes) == 0) return raster;
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root, 0, 0, &left, &top, &child);
    return kept_image(root, left, top, attributes, name);
  }
  // The popup of the planner's (a menu) the X server shows, or 0.
  Window popup() {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window shown = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && shown == 0; ++i) {
        XWindowAttributes attributes{};
        char* name = nullptr;
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.override_redirect && attributes.map_state == IsViewable &&
            XFetchName(display_, children[i], &name) != 0 && name != nullptr &&
            std::string_view(name) == "Tarnwick") {
          shown = children[i];
        }
        if (name != nullptr) XFree(name);
      }
      if (children != nullptr) XFree(children);
    }
    return shown;
  }
  bool popup_shown() { return popup() != 0; }
  // What the popup shows (empty without one), kept as `name`.png.
  vesk_platform_drawing::Raster popup_shot(const std::string& name) {
    vesk_platform_drawing::Raster raster;
    const Window shown = popup();
    XWindowAttributes attributes{};
    if (shown == 0 || XGetWindowAttributes(display_, shown, &attributes) == 0) return raster;
    return kept_image(shown, 0, 0, attributes, name);
  }
  // The pixels of `drawable` at (x, y), of the size of `attributes`, kept as `name`.png; empty
  // when the X server gives none.
  vesk_platform_drawing::Raster kept_image(Drawable drawable, int x, int y,
                                           const XWindowAttributes& attributes,
                                           const std::string& name) {
    vesk_platform_drawing::Raster raster;
    XImage* image = XGetImage(display_, drawable, x, y, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return raster;
    raster = raster_of(image);
    XDestroyImage(image);
    if (const auto png = vesk_platform_drawing::encode_png(raster)) {
      vesk_testing::keep_picture(name, *png);
    }
    return raster;
  }
  // A click at once where the pointer arrives (a menu row hovered a while opens its submenu).
  void click(int x, int y) {
    int root_x = x;
    int root_y = y;
    const Window window = planner_window(display_, DefaultRootWindow(display_));
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y,
                          &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    settle();
  }

 private:
  void settle() { XSync(display_, False); }
  Display* display_;
};

// The X server's picture of the planner's window (kept as `name`.png) once `shows` holds for it,
// asked again until it does for at most 30 seconds; the last picture taken.
template <typename Shows>
vesk_platform_drawing::Raster shot_showing(Person& person, const std::string& name, Shows shows) {
  vesk_platform_drawing::Raster shot;
  tarnwick_testing::poll_until([&] {
    shot = person.shot(name);
    return shows(shot);
  });
  return shot;
}

double lightness(const vesk_platform_drawing::Raster& shot, std::uint32_t x, std::uint32_t y) {
  const auto p = shot.rgba(x, y);
  return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
}

// The lightest and the darkest pixel of the rectangle.
std::pair<double, double> light_range(const vesk_platform_drawing::Raster& shot, std::uint32_t x,
                                      std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  double light = 0;
  double dark = 1;
  for (std::uint32_t row = y; row < y + h; ++row) {
    for (std::uint32_t column = x; column < x + w; ++column) {
      light = std::max(light, lightness(shot, column, row));
      dark = std::min(dark, lightness(shot, column, row));
    }
  }
  return {light, dark};
}

// How many pixels of the rectangle differ between the two pictures.
std::size_t changed(const vesk_platform_drawing::Raster& a, const vesk_platform_drawing::Raster& b,
                    std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  if (a.width != b.width || a.height != b.height) return w * h;
  std::size_t count = 0;
  for (std::uint32_t row = y; row < y + h && row < a.height; ++row) {
    for (std::uint32_t column = x; column < x + w && column < a.width; ++column) {
      count += a.rgba(column, row) != b.rgba(column, row) ? 1 : 0;
    }
  }
  return count;
}

// How many pixels of the rectangle are light (a menu's rows on the light theme).
std::size_t light_pixels(const vesk_platform_drawing::Raster& shot, std::uint32_t x,
                         std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  std::size_t count = 0;
  for (std::uint32_t row = y; row < y + h && row < shot.height; ++row) {
    for (std::uint32_t column = x; column < x + w && column < shot.width; ++column) {
      count += lightness(shot, column, row) > 0.8 ? 1 : 0;
    }
  }
  return count;
}

// Where things are in the planner's window at 1220 × 800 (points of the window, its header bar
// included).
constexpr int kMenuButtonX = 1069, kMenuButtonY = 25;
constexpr int kEditRowX = 1000, kEditRowY = 105;
constexpr int kCopyRowX = 1000, kCopyRowY = 165;
constexpr int kTitleFieldX = 980, kTitleFieldY = 111;
constexpr int kCaptureFieldX = 390, kCaptureFieldY = 183;
// Where the menu's rows show below its button.
constexpr std::uint32_t kMenuRegionX = 940, kMenuRegionY = 50, kMenuRegionWidth = 260,
                        kMenuRegionHeight = 200;

// The X server's picture of the window (kept as `name`.png) once the menu's region differs from
// `from` and has stopped changing (rows slide in): waited for up to 30 seconds.
vesk_platform_drawing::Raster settled_change(Person& person, const std::string& name,
                                             const vesk_platform_drawing::Raster& from) {
  vesk_platform_drawing::Raster last = person.shot(name);
  tarnwick_testing::poll_until([&] {
    vesk_platform_drawing::Raster now = person.shot(name);
    const bool still =
        changed(last, now, kMenuRegionX, kMenuRegionY, kMenuRegionWidth, kMenuRegionHeight) == 0;
    const bool other =
        changed(from, now, kMenuRegionX, kMenuRegionY, kMenuRegionWidth, kMenuRegionHeight) > 2000;
    last = std::move(now);
    return still && other;
  });
  return last;
}

class TarnwickChrome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }
  // The planner with a task in the inbox, its editor open.
  void plan_a_task(Tarnwick& app) {
    ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
    app.new_task("Buy milk");
  }

  TempFolder home_{"tarnwick-chrome"};
  XServer x_{"1600x1200x24"};
};

// The item's Title field has "Buy milk" selected; the window's menu, opened by a click, shows
// Edit › Copy enabled and copies it; F10 and the keys choose Edit › Paste in the quick-capture
// field, which then holds it.
TEST_F(TarnwickChrome, TheEditMenuCopiesFromTheTitleFieldAndPastesIntoAnother) {
  Tarnwick app(
      tarnwick_testing::tarnwick_launch(x_.display(), home_.path(), {"VESK_WINDOW=1220x800"}));
  plan_a_task(app);
  Person person(x_.display());
  ASSERT_TRUE(person.ready());
  person.click(kTitleFieldX, kTitleFieldY);
  person.keys({XK_End});
  person.keys({XK_Shift_L, XK_Home});

  // The menu's rows show below its button, and Edit's rows in their place once chosen: a click on
  // a row waits until the rows it is meant for are drawn and still.
  const auto closed = person.shot("edit-menu-closed");
  person.click(kMenuButtonX, kMenuButtonY);
  const auto opened = settled_change(person, "edit-menu-opened", closed);
  person.click(kEditRowX, kEditRowY);
  const auto edit = settled_change(person, "edit-menu-over-the-title-field", opened);
  // Copy's title is drawn dark on the light menu: enabled, not greyed out.
  EXPECT_LT(light_range(edit, kCopyRowX - 35, kCopyRowY - 8, 60, 16).second, 0.35)
      << "Copy is greyed out";
  person.click(kCopyRowX, kCopyRowY);
  EXPECT_TRUE(tarnwick_testing::poll_until([&] { return !person.popup_shown(); }))
      << "the menu stayed open";

  person.click(kCaptureFieldX, kCaptureFieldY);
  person.keys({XK_F10});
  person.keys({XK_Down});
  person.keys({XK_Return});
  person.keys({XK_Down});
  person.keys({XK_Down});
  person.shot("edit-menu-paste-by-keys");
  person.keys({XK_Return});
  EXPECT_TRUE(app.eventually(text_is("quick_capture", "Buy milk")));
  app.ok(text_is("item_title", "Buy milk"));
  person.shot("edit-menu-pasted");
  app.stop();
}

// View › Enter Full Screen: the header bar is gone until the pointer reaches the top edge, where
// it shows and its menu opens by F10; F10 with the bar hidden shows it with the menu open.
TEST_F(TarnwickChrome, FullScreenShowsTheHeaderBarAtTheTopEdgeWithItsMenu) {
  vesk_toolkit_gtk::testing::WindowManager manager(x_.display());
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  Tarnwick app(
      tarnwick_testing::tarnwick_launch(x_.display(), home_.path(), {"VESK_WINDOW=1220x800"}));
  plan_a_task(app);
  Person person(x_.display());
  ASSERT_TRUE(person.ready());
  person.point(600, 400);
  // The View menu as it shows out of full screen.
  const auto view_menu = [&](const std::string& name) {
    person.keys({XK_F10});
    person.keys({XK_Down});
    person.keys({XK_Down});
    person.keys({XK_Return});
    // Once the popup is drawn and still.
    vesk_platform_drawing::Raster last = person.popup_shot(name);
    int same = 0;
    tarnwick_testing::poll_until([&] {
      vesk_platform_drawing::Raster now = person.popup_shot(name);
      same = now.width > 0 && now.width == last.width && now.height == last.height &&
                     changed(last, now, 0, 0, now.width, now.height) == 0
                 ? same + 1
                 : 0;
      last = std::move(now);
      return same >= 2;
    });
    person.keys({XK_Escape});
    person.keys({XK_Escape});
    return last;
  };
  const auto windowed_view_menu = view_menu("view-menu");
  ASSERT_GT(windowed_view_menu.width, 0u) << "no View menu";
  ASSERT_TRUE(tarnwick_testing::poll_until([&] { return !person.popup_shown(); }));
  // View › Enter Full Screen, by the keys.
  person.keys({XK_F10});
  person.keys({XK_Down});
  person.keys({XK_Down});
  person.keys({XK_Return});
  person.keys({XK_Down});
  person.keys({XK_Return});
  // Full screen, the pointer away from the top edge: the bar is gone, and the picture still.
  vesk_platform_drawing::Raster hidden;
  tarnwick_testing::poll_until([&] {
    person.point(800, 600, true);
    vesk_platform_drawing::Raster now = person.shot("full-screen");
    const bool still =
        now.width == 1600 && hidden.width == 1600 && changed(hidden, now, 0, 0, 1600, 80) == 0;
    hidden = std::move(now);
    return still;
  });
  ASSERT_EQ(hidden.width, 1600u) << "the window did not go full screen";

  // The bar at the top edge.
  person.point(800, 0, true);
  const auto shown = shot_showing(person, "full-screen-pointer-at-the-top", [&](const auto& shot) {
    return changed(hidden, shot, 0, 0, 1600, 40) > 20000;
  });
  EXPECT_GT(changed(hidden, shown, 0, 0, 1600, 40), 20000u) << "no header bar at the top edge";
  person.keys({XK_F10});
  // The menu's rows, drawn light below the menu button (a popup not drawn yet is black).
  const auto menu_shown = [&](const std::string& name,
                              const vesk_platform_drawing::Raster& before) {
    const auto shot = shot_showing(person, name, [&](const vesk_platform_drawing::Raster& shot) {
      return changed(before, shot, 1350, 60, 180, 150) > 10000 &&
             light_pixels(shot, 1350, 60, 180, 150) > 10000;
    });
    return changed(before, shot, 1350, 60, 180, 150) > 10000 &&
           light_pixels(shot, 1350, 60, 180, 150) > 10000;
  };
  EXPECT_TRUE(menu_shown("full-screen-menu-at-the-top", shown)) << "F10 opened no menu";
  person.keys({XK_Escape});

  // Away from the top edge, the bar goes.
  person.point(800, 600, true);
  const auto away = shot_showing(person, "full-screen-pointer-away", [&](const auto& shot) {
    return changed(hidden, shot, 0, 0, 1600, 40) < 200;
  });
  EXPECT_LT(changed(hidden, away, 0, 0, 1600, 40), 200u) << "the bar stayed";
  // F10 with the bar hidden shows it with the menu open.
  person.keys({XK_F10});
  EXPECT_TRUE(menu_shown("full-screen-f10", away)) << "F10 opened no menu";
  const auto bar = shot_showing(person, "full-screen-f10-bar", [&](const auto& shot) {
    return changed(away, shot, 0, 0, 1600, 40) > 20000;
  });
  EXPECT_GT(changed(away, bar, 0, 0, 1600, 40), 20000u) << "F10 showed no header bar";
  person.keys({XK_Escape});
  ASSERT_TRUE(tarnwick_testing::poll_until([&] { return !person.popup_shown(); }));
  // In full screen View's command reads "Exit Full Screen": its row is drawn otherwise.
  const auto full_screen_view_menu = view_menu("view-menu-full-screen");
  ASSERT_GT(full_screen_view_menu.width, 0u) << "no View menu in full screen";
  EXPECT_TRUE(full_screen_view_menu.width != windowed_view_menu.width ||
              full_screen_view_menu.height != windowed_view_menu.height ||
              changed(windowed_view_menu, full_screen_view_menu, 0, 0, windowed_view_menu.width,
                      windowed_view_menu.height) > 100)
      << "the View menu reads as out of full screen";
  app.stop();
}

// Started with GTK_THEME=Adwaita:dark, the task's completion circle and the "+" of Add are light
// on their dark buttons.
TEST_F(TarnwickChrome, TheDarkThemeByNameLightsTheSymbols) {
  Tarnwick app(tarnwick_testing::tarnwick_launch(
      x_.display(), home_.path(), {"VESK_WINDOW=1220x800", "GTK_THEME=Adwaita:dark"}));
  plan_a_task(app);
  Person person(x_.display());
  ASSERT_TRUE(person.ready());
  person.point(600, 600);
  // Once the window shows the task (its circle drawn).
  const auto shot = shot_showing(person, "dark-theme-by-name", [](const auto& shot) {
    return shot.width >= 1220 && light_range(shot, 537, 175, 18, 18).first > 0.6 &&
           light_range(shot, 272, 283, 20, 20).first > 0.6;
  });
  const auto [add_light, add_dark] = light_range(shot, 537, 175, 18, 18);
  EXPECT_GT(add_light, 0.6) << "the + of Add is dark on dark";
  const auto [circle_light, circle_dark] = light_range(shot, 272, 283, 20, 20);
  EXPECT_GT(circle_light, 0.6) << "the completion circle is dark on dark";
  EXPECT_LT(circle_dark, 0.35) << "the circle's button is not dark";
  app.stop();
}

// Where the symbols are at 1220 × 800: the "+" of Add, the task's completion circle and the
// content header's picture, and a place of the window's ground below the task list.
constexpr std::uint32_t kAddX = 537, kAddY = 175, kCircleX = 272, kCircleY = 283;
constexpr std::uint32_t kHillsX = 485, kHillsY = 95;
constexpr std::uint32_t kGroundX = 400, kGroundY = 600;

// Whether the shot shows the dark appearance with its symbols lit (light ink on dark buttons on
// a dark ground), or the light one with dark symbols on a light ground.
bool symbols_shown(const vesk_platform_drawing::Raster& shot, bool dark) {
  if (shot.width < 1220 || shot.height < 800) return false;
  const auto [add_light, add_dark] = light_range(shot, kAddX, kAddY, 18, 18);
  const auto [circle_light, circle_dark] = light_range(shot, kCircleX, kCircleY, 20, 20);
  const auto [hills_light, hills_dark] = light_range(shot, kHillsX, kHillsY, 100, 45);
  const double ground = lightness(shot, kGroundX, kGroundY);
  if (dark) {
    return add_light > 0.6 && circle_light > 0.6 && circle_dark < 0.35 && hills_light > 0.8 &&
           ground < 0.3;
  }
  return add_dark < 0.35 && circle_dark < 0.35 && circle_light > 0.8 && hills_light < 0.6 &&
         ground > 0.7;
}

// The desktop prefers dark (its Settings portal on the session bus says so): the planner starts
// dark with its symbols lit, and when the desktop turns light and then dark again while it runs,
// the window and its symbols follow at once.
TEST_F(TarnwickChrome, TheDesktopsColourSchemeTurnsThePlannerDarkAndLight) {
  const char* bus = std::getenv("VESK_DISPLAY_BUS");
  ASSERT_TRUE(bus != nullptr && bus[0] != '\0') << "run through scripts/with-display";
  vesk_toolkit_gtk::testing::SettingsPortal portal({.scheme = 1}, bus);
  ASSERT_TRUE(portal.serving());
  Tarnwick app(tarnwick_testing::tarnwick_launch(
      x_.display(), home_.path(),
      {"VESK_WINDOW=1220x800", std::string("DBUS_SESSION_BUS_ADDRESS=") + bus}));
  plan_a_task(app);
  Person person(x_.display());
  ASSERT_TRUE(person.ready());
  person.point(600, 600);
  // Each turn of the desktop's scheme, shown within thirty seconds.
  const auto shows = [&](const std::string& name, bool dark) {
    return tarnwick_testing::poll_until([&] { return symbols_shown(person.shot(name), dark); });
  };
  EXPECT_TRUE(shows("desktop-scheme-dark", true)) << "the desktop's dark scheme at start";
  portal.set_scheme(2);
  EXPECT_TRUE(shows("desktop-scheme-light", false)) << "the desktop turned light";
  portal.set_scheme(1);
  EXPECT_TRUE(shows("desktop-scheme-dark-again", true)) << "the desktop turned dark again";
  app.stop();
}

}  // namespace
