// The tarnwick program one column at a time (320 and 480 points), on an X server the test
// starts, driven with keys and clicks through XTest as a person gives them: titles typed one after
// the other into the quick capture field make a task each, the keyboard staying in the field; an
// item opened with a click on its row shows its title with nothing selected, so the key typed next
// changes nothing; a search left on with a click outside the search button's popover keeps its
// filter and lights the button. With VESK_TEST_PICTURES naming a folder the tests leave their
// pictures there.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarnwick_testing::back_to_the_views;
using tarnwick_testing::below_list_header;
using tarnwick_testing::Fields;
using tarnwick_testing::iris_row;
using tarnwick_testing::keys_of;
using tarnwick_testing::Planner;
using tarnwick_testing::select;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

class TarnwickCapture : public tarnwick_testing::WindowTest {
 protected:
  TarnwickCapture() : WindowTest("tarnwick-capture") {}
};

// At 320 and then 480 points the Inbox's list is opened, its capture field given the keyboard,
// and titles typed one after the other, each ended with Return: a task each, each with its own
// title, and the keyboard still in the emptied field, the list still shown.
TEST_F(TarnwickCapture, TitlesTypedOneAfterTheOtherAtCompactWidthMakeATaskEach) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  const std::vector<std::string> titles = {"alpha one", "bravo two", "charlie three", "delta four",
                                           "echo five"};
  const std::vector<std::string> counts = {"One item", "2 items", "3 items", "4 items", "5 items"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    const int width = i < 3 ? 320 : 480;
    const std::string at = std::to_string(width);
    if (i == 0 || i == 3) {
      app.resize(width, 800);
      back_to_the_views(app);
      app.ok(select("nav_menu", 0));  // the Inbox
      EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
      Fields focus = with_id("focus", "quick_capture");
      focus.emplace("focused", JsonValue(true));
      app.ok(std::move(focus));
    }
    app.type(keys_of(titles[i]));
    ASSERT_TRUE(app.eventually(text_is("quick_capture", titles[i])))
        << "the capture field does not have the keyboard";
    app.type({XK_Return});
    ASSERT_TRUE(app.eventually(text_is("view_count", counts[i])));
    EXPECT_TRUE(app.eventually(text_is("quick_capture", "")));
    app.ok(with_id("assert_hidden", "item_title"));
    app.ok(with_id("assert_visible", "item_list"));
    app.ok(with_id("assert_focused", "quick_capture"));
    app.screenshot("capture-" + std::to_string(i + 1) + "-" + at);
  }

  // Each task has the title typed for it: sorted by title, the rows come in the order typed.
  app.ok(select("sort", 1));
  for (int row = 0; row < static_cast<int>(titles.size()); ++row) {
    app.ok(select("item_list", row));
    app.ok(waiting_for("item_title"));
    EXPECT_TRUE(app.eventually(text_is("item_title", titles[static_cast<std::size_t>(row)])));
    app.ok(op("nav_back"));
    EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  }
}

// At 320 points a click on a note's row opens it: the editor shows its title with neither the
// keyboard in it nor its text selected, so a key typed next changes nothing; Tab then gives the
// Title field the keyboard.
TEST_F(TarnwickCapture, ARowOpenedWithAClickAtCompactWidthLeavesItsTitleAlone) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.ok(tarnwick_testing::toolbar("new_note"));
  app.ok(waiting_for("item_title"));
  app.ok(input("item_title", "shopping list"));
  app.ok(with_id("submit", "item_title"));
  app.resize(320, 700);
  back_to_the_views(app);
  app.ok(select("nav_menu", 5));  // Notes
  app.ok(waiting_for("item_list"));
  app.ok(text_is("view_count", "One item"));

  // The note's row is the first below the list's header with the note's iris mark.
  vesk_script_testing::Picture list;
  tarnwick_testing::poll_until([&] {
    list = app.screenshot("notes-320");
    const std::optional<std::size_t> header = below_list_header(list);
    return header && iris_row(list, *header);
  });
  const std::optional<std::size_t> below = below_list_header(list);
  ASSERT_TRUE(below.has_value()) << "no list header in the picture";
  const std::optional<double> note = iris_row(list, *below);
  ASSERT_TRUE(note.has_value()) << "no note row in the picture";
  app.click(160, static_cast<int>(*note));
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_title")));
  app.ok(text_is("item_title", "shopping list"));
  app.screenshot("opened-320");
  Fields unfocused = with_id("assert_focused", "item_title");
  unfocused.emplace("focused", JsonValue(false));
  app.ok(std::move(unfocused));

  // A key, then Tab: once Tab gave the Title field the keyboard, the key before it was taken in.
  app.type({XK_x});
  app.type({XK_Tab});
  EXPECT_TRUE(app.eventually(with_id("assert_focused", "item_title")));
  app.ok(text_is("item_title", "shopping list"));
  app.screenshot("typed-320");
}

// The window's header bar as the X server shows it (its top 60 pixels, frame included): its
// picture, kept as `name`.
std::optional<vesk_toolkit_gtk::testing::Image> header_bar(const std::string& display_name,
                                                           const std::string& name) {
  Display* x = XOpenDisplay(display_name.c_str());
  if (x == nullptr) return std::nullopt;
  const Window planner = tarnwick_testing::planner_window(x, DefaultRootWindow(x));
  XWindowAttributes attributes{};
  XImage* image = nullptr;
  if (planner != 0 && XGetWindowAttributes(x, planner, &attributes) != 0) {
    image = XGetImage(x, planner, 0, 0, static_cast<unsigned>(attributes.width), 60, AllPlanes,
                      ZPixmap);
  }
  std::optional<vesk_toolkit_gtk::testing::Image> shot;
  if (image != nullptr) {
    shot.emplace();
    shot->width = attributes.width;
    shot->height = 60;
    for (int y = 0; y < shot->height; ++y) {
      for (int column = 0; column < shot->width; ++column) {
        const unsigned long pixel = XGetPixel(image, column, y);
        shot->rgba.insert(shot->rgba.end(), {static_cast<std::uint8_t>((pixel >> 16) & 0xff),
                                             static_cast<std::uint8_t>((pixel >> 8) & 0xff),
                                             static_cast<std::uint8_t>(pixel & 0xff), 0xff});
      }
    }
    XDestroyImage(image);
    vesk_testing::keep_picture(
        name, vesk_toolkit_gtk::testing::png_of_rgba(shot->width, shot->height, shot->rgba));
  }
  XCloseDisplay(x);
  return shot;
}

// How many pixels of the picture are in GTK's selection blue.
int blue_pixels(const vesk_toolkit_gtk::testing::Image& shot) {
  int blue = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t p = shot.at(x, y);
      const int r = static_cast<int>(p >> 24);
      const int g = static_cast<int>((p >> 16) & 0xff);
      const int b = static_cast<int>((p >> 8) & 0xff);
      blue += std::abs(r - 0x35) < 40 && std::abs(g - 0x84) < 40 && std::abs(b - 0xe4) < 40;
    }
  }
  return blue;
}

// At 320 points the header bar's search button opens the search field; "rent" is typed and a click
// on the list closes the popover: the list stays filtered, and the button, lit, shows that it
// is. Escape in the field opened again clears the search and the button is plain again.
TEST_F(TarnwickCapture, ASearchLeftOnWithAClickElsewhereShowsOnItsButton) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  for (const char* title : {"call the dentist", "pay the rent"}) {
    app.ok(input("quick_capture", title));
    app.ok(with_id("submit", "quick_capture"));
  }
  app.resize(320, 800);
  back_to_the_views(app);
  app.ok(select("nav_menu", 0));  // the Inbox
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
  app.ok(text_is("view_count", "2 items"));
  const std::optional<vesk_toolkit_gtk::testing::Image> plain =
      header_bar(x_.display(), "search-plain-320");
  ASSERT_TRUE(plain.has_value());

  app.click_header(118);
  app.type(keys_of("rent"));
  EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
  // A click on the list, below its rows, closes the popover.
  app.click(160, 700);
  std::optional<vesk_toolkit_gtk::testing::Image> lit;
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    lit = header_bar(x_.display(), "search-left-on-320");
    return lit && blue_pixels(*lit) > blue_pixels(*plain) + 200;
  })) << "the search button does not show the search";
  app.ok(text_is("view_count", "One item"));
  app.screenshot("search-left-on-list-320");

  app.click_header(118);
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(text_is("view_count", "2 items"))) << "Escape kept the search";
  std::optional<vesk_toolkit_gtk::testing::Image> cleared;
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    cleared = header_bar(x_.display(), "search-cleared-320");
    return cleared && blue_pixels(*cleared) < blue_pixels(*plain) + 100;
  })) << "the search button stays lit";
}

}  // namespace
