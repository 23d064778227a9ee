// The tarnwick program at the widths a person gives its window, on an X server the test starts,
// driven over the automation socket while the window is resized through the X server: one
// program is taken through 1220, 900, 640 and 320 points; at each width a view is chosen, an item
// picked, its title edited and the editor's trash button reached; at 320 the window is really
// that wide, one column shows at a time and the way back leads to the list and then to the
// views. The notes area grows with the lines typed into it.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarnwick_testing::Fields;
using tarnwick_testing::in_window;
using tarnwick_testing::planner_window;
using tarnwick_testing::select;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// The program with the window's size left to it, and what resizes, types into and clicks its
// window through the X server.
class Planner : public tarnwick_testing::Tarnwick {
 public:
  Planner(const std::string& display, const std::filesystem::path& home)
      : Tarnwick(tarnwick_testing::tarnwick_launch(display, home, {}, {"VESK_WINDOW"})),
        display_(display) {}

  // Resizes the program's window through the X server so that its content is `width` by
  // `height`, as a window manager does for a person dragging its edge, and waits until the
  // program's size class follows. A window that holds itself wider than asked is asked again
  // (the person drags on) once the program has taken the first size in.
  void resize(int width, int height) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::optional<XWindowAttributes> window = x_window();
      ASSERT_TRUE(window.has_value()) << "no Tarnwick window on " << display_;
      // The window's frame around the content: its own border and, above, its header bar.
      const int across = window->width - content_.first;
      const int down = window->height - content_.second;
      Display* x = XOpenDisplay(display_.c_str());
      ASSERT_NE(x, nullptr) << display_;
      XResizeWindow(x, planner_window(x, DefaultRootWindow(x)),
                    static_cast<unsigned>(width + across), static_cast<unsigned>(height + down));
      XSync(x, False);
      XCloseDisplay(x);
      Fields check = op("resize");
      check.emplace("width", JsonValue(width));
      check.emplace("height", JsonValue(height));
      eventually(check);
      const vesk_script_testing::Picture shot = screenshot("resized");
      if (static_cast<int>(shot.width) == width) return;
    }
  }

  // Types the keys into the window's focused control through the X server, as a keyboard does.
  void type(const std::vector<KeySym>& keys) { tarnwick_testing::type_keys(display_, keys); }

  // Clicks the middle of the header bar above the content, `x_in_content` points from the
  // content's left edge, with the X server's pointer.
  void click_header(int x_in_content) {
    std::optional<XWindowAttributes> window = x_window();
    ASSERT_TRUE(window.has_value());
    const int border = (window->width - content_.first) / 2;
    const int above = window->height - content_.second - border;
    click(x_in_content, -(above - border) / 2);
  }

  // Clicks the window's content at the point (in points from its top left corner) with the X
  // server's pointer, as a person does.
  void click(int x_in_content, int y_in_content) {
    std::optional<XWindowAttributes> window = x_window();
    ASSERT_TRUE(window.has_value());
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    const Window planner = planner_window(x, DefaultRootWindow(x));
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(x, planner, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    // The border is as wide on every side; the header bar lies above the content.
    const int border = (window->width - content_.first) / 2;
    const int above = window->height - content_.second - border;
    XTestFakeMotionEvent(x, -1, left + border + x_in_content, top + above + y_in_content, 0);
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    XSync(x, False);
    XCloseDisplay(x);
  }

  // The window's picture; kept as NAME.png in the folder VESK_TEST_PICTURES names.
  vesk_script_testing::Picture screenshot(const std::string& name) {
    vesk_script_testing::Picture shot = picture(name);
    if (shot.width != 0) content_ = {static_cast<int>(shot.width), static_cast<int>(shot.height)};
    return shot;
  }

 private:
  std::optional<XWindowAttributes> x_window() const {
    Display* x = XOpenDisplay(display_.c_str());
    if (x == nullptr) return std::nullopt;
    const Window planner = planner_window(x, DefaultRootWindow(x));
    XWindowAttributes attributes{};
    const bool found = planner != 0 && XGetWindowAttributes(x, planner, &attributes) != 0;
    XCloseDisplay(x);
    if (!found) return std::nullopt;
    return attributes;
  }

  std::string display_;
  // The size of the window's content in its last picture.
  std::pair<int, int> content_;
};

// The element is between `least` and `most` points wide.
Fields width_between(std::string id, double least, double most) {
  Fields fields = with_id("assert_frame", std::move(id));
  fields.emplace("width", JsonValue((least + most) / 2));
  fields.emplace("tolerance", JsonValue((most - least) / 2));
  return fields;
}

// The element is between `least` and `most` points high.
Fields height_between(std::string id, double least, double most) {
  Fields fields = with_id("assert_frame", std::move(id));
  fields.emplace("height", JsonValue((least + most) / 2));
  fields.emplace("tolerance", JsonValue((most - least) / 2));
  return fields;
}

// How much of the item list's rows shows in the picture: the dark pixels (text, marks, borders)
// below the list's header, whose purple box tells where the list column is; none when there is
// no such box. A list whose rows are blank shows almost none.
std::optional<std::size_t> list_ink(const vesk_script_testing::Picture& shot) {
  std::size_t left = shot.width;
  std::size_t right = 0;
  std::size_t bottom = 0;
  for (std::size_t y = 0; y < std::min<std::size_t>(shot.height, 300); ++y) {
    for (std::size_t x = 0; x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      if (std::abs(r - 81) < 6 && std::abs(g - 68) < 6 && std::abs(b - 104) < 6) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right <= left) return std::nullopt;
  // Below the header lie the capture field and the sort picker, then the rows; the scroll bar
  // at the right edge is left out.
  std::size_t ink = 0;
  for (std::size_t y = bottom + 110; y < shot.height; ++y) {
    for (std::size_t x = left; x + 12 < right; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      if (r < 160 && g < 160 && b < 160) ++ink;
    }
  }
  return ink;
}

class TarnwickWidths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }

  tarnwick_testing::TempFolder home_{"tarnwick-widths"};
  vesk_script_testing::XServer x_{"1600x1200x24"};
};

TEST_F(TarnwickWidths, APersonChoosesEditsAndComesBackAtEveryWidth) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.screenshot("start");
  app.ok(input("quick_capture", "Buy milk"));
  app.ok(with_id("submit", "quick_capture"));
  app.ok(text_is("view_count", "One item"));

  for (const int width : {1220, 900, 640, 320}) {
    SCOPED_TRACE(width);
    const std::string at = std::to_string(width);
    app.resize(width, 860);
    const bool compact = width < 600;
    if (compact) {
      // One column at a time: back to the views, the sidebar alone at the root.
      for (int level = 0;
           level < 3 && vesk_script_testing::ok(app.send(with_id("assert_hidden", "nav_menu")));
           ++level) {
        app.ok(op("nav_back"));
      }
      app.ok(with_id("assert_visible", "nav_menu"));
      app.ok(with_id("assert_hidden", "item_list"));
      app.ok(with_id("assert_hidden", "item_title"));
    }
    // A view, an item in it, a new title; the trash button within reach.
    app.ok(select("nav_menu", 4));  // "all"
    app.ok(waiting_for("item_list"));
    app.ok(text_is("view_count", "One item"));
    if (compact) app.ok(with_id("assert_hidden", "nav_menu"));
    app.ok(select("item_list", 0));
    app.ok(waiting_for("item_title"));
    if (compact) app.ok(with_id("assert_hidden", "item_list"));
    if (width == 1220) {
      // The notes area grows with the lines typed into it: one line high, then four.
      app.ok(height_between("item_body", 20, 40));
      Fields focus = with_id("focus", "item_body");
      focus.emplace("focused", JsonValue(true));
      app.ok(std::move(focus));
      app.type({XK_o, XK_n, XK_e, XK_Return, XK_t, XK_w, XK_o, XK_Return, XK_t, XK_h, XK_r, XK_e,
                XK_e, XK_Return, XK_f, XK_o, XK_u, XK_r});
      EXPECT_TRUE(app.eventually(text_is("item_body", "one\ntwo\nthree\nfour")));
      EXPECT_TRUE(app.eventually(height_between("item_body", 70, 120)));
      app.screenshot("notes-" + at);
    }
    app.ok(input("item_title", "Buy milk at " + at));
    app.ok(with_id("submit", "item_title"));
    app.ok(in_window("item_trash"));
    // The editor has room for its fields; the window is as wide as it was made, 320 too.
    app.ok(width_between("item_body", 150, width));
    const vesk_script_testing::Picture shot = app.screenshot("editor-" + at);
    EXPECT_EQ(shot.width, static_cast<std::uint32_t>(width));
    if (compact) {
      // The header's back button leads to the list, which shows the new title; the way back
      // from there leads to the views.
      app.click(21, 17);
      EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
      app.ok(waiting_for("item_list"));
      app.ok(text_is("view_count", "One item"));
      app.screenshot("list-" + at);
      // The header bar's search field has given way to a button beside New task and New note;
      // a click on it opens the field, which takes what is typed.
      app.click_header(118);
      app.type({XK_z, XK_z, XK_z});
      EXPECT_TRUE(app.eventually(text_is("view_count", "0 items")));
      app.type({XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_Escape});
      EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
      app.ok(op("nav_back"));
      app.ok(with_id("assert_visible", "nav_menu"));
      app.ok(with_id("assert_hidden", "item_list"));
      app.screenshot("views-" + at);
    }
  }
}

// Quick captures in a row while the window goes from narrow to wide and back: in a narrow window
// each capture opens its item over the list, so the list's rows change while it is out of sight,
// and it comes back when the window widens. Its rows show every time, without a scroll.
// TARNWICK_STRESS_CAPTURES asks for more captures than the 160 of a test run (2,000, say).
TEST_F(TarnwickWidths, QuickCapturesWhileTheWindowIsResizedNeverLeaveTheListBlank) {
  int captures = 160;
  if (const char* asked = std::getenv("TARNWICK_STRESS_CAPTURES"); asked != nullptr) {
    captures = std::max(std::atoi(asked), 1);
  }
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.screenshot("stress-start");
  const auto shows_rows = [&](const std::string& name) {
    const vesk_script_testing::Picture shot = app.screenshot(name);
    const std::optional<std::size_t> ink = list_ink(shot);
    ASSERT_TRUE(ink.has_value()) << name << ": no list header in the picture";
    EXPECT_GT(*ink, 100u) << name << ": the list shows no rows";
  };
  for (int i = 0; i < captures; ++i) {
    app.ok(input("quick_capture", "Task " + std::to_string(i)));
    app.ok(with_id("submit", "quick_capture"));
    if (i % 40 == 39) {
      const bool narrow = (i / 40) % 2 == 0;
      app.resize(narrow ? 460 : 1220, narrow ? 700 : 860);
      if (!narrow) shows_rows("stress-" + std::to_string(i));
    }
  }
  app.resize(1220, 860);
  shows_rows("stress-wide");
  // Narrow: back from the last item to the list.
  app.resize(460, 700);
  app.ok(op("nav_back"));
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  shows_rows("stress-narrow");
}

}  // namespace
