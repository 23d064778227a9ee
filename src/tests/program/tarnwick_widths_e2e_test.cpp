// The tarnwick program at the widths a person gives its window, on an X server the test starts,
// driven over the automation socket while the window is resized through the X server: one
// program is taken through 1220, 900, 640 and 320 points; at each width a view is chosen, an item
// picked, its title edited and the editor's trash button reached; at 320 the window is really
// that wide, one column shows at a time and the way back leads to the list and then to the
// views. The notes area grows with the lines typed into it. At 320 points the way back by key
// lands on the view one came from, and a search typed over the editor shows the list it filters.
// Under a window manager: narrowing the window while typing in the capture field leaves the open
// item's title alone, and the compact search shows its field at every opening; Escape clears the
// search at every width.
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
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tarnwick_testing::back_to_the_views;
using tarnwick_testing::Fields;
using tarnwick_testing::in_window;
using tarnwick_testing::keys_of;
using tarnwick_testing::Planner;
using tarnwick_testing::select;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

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

class TarnwickWidths : public tarnwick_testing::WindowTest {
 protected:
  TarnwickWidths() : WindowTest("tarnwick-widths") {}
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
      // A step's title keeps most of the row: its remove button is a symbol, not a title.
      app.ok(input("step_input", "Book the tickets"));
      app.ok(with_id("tap", "add_step"));
      app.ok(text_is("step_title:0", "Book the tickets"));
      EXPECT_TRUE(app.eventually(width_between("step_title:0", 140, width)));
      app.screenshot("step-" + at);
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

// The left edge of the list column beside the sidebar: the first column of pixels, from the
// picture's left, that is one colour from a third of the way down to the bottom and darker than
// the sidebar beside it on the left (the divider before the list).
std::optional<std::size_t> list_column_left(const vesk_script_testing::Picture& shot) {
  const std::size_t from = shot.height / 3;
  for (std::size_t x = 1; x + 1 < shot.width / 2; ++x) {
    const auto line = shot.at(x, from);
    bool divider = true;
    for (std::size_t y = from; y < shot.height && divider; ++y) {
      divider = shot.at(x, y) == line && line[0] + 12 <= shot.at(x - 1, y)[0];
    }
    if (divider) return x + 1;
  }
  return std::nullopt;
}

// New task and New note hand the keyboard to the new item's Title field at every width, from the
// header bar's button, from the File menu and by the shortcut: what is typed next is the title,
// and no key typed after it presses the button again (each way makes one item).
TEST_F(TarnwickWidths, NewTaskAndNewNoteHandTheKeyboardToTheTitleAtEveryWidth) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  struct Way {
    const char* name;
    bool note;
  };
  int made = 0;
  for (const int width : {1220, 640, 320}) {
    app.resize(width, 800);
    const bool compact = width < 600;
    // Beside columns New task and New note lie over the list column, the sidebar's toggle over
    // the sidebar's end; one column at a time they lead the header bar.
    int first_item = 28;
    if (!compact) {
      const std::optional<std::size_t> list =
          list_column_left(app.screenshot("columns-" + std::to_string(width)));
      ASSERT_TRUE(list.has_value()) << "no list column beside the sidebar at " << width;
      first_item = static_cast<int>(*list) + 23;
    }
    for (const Way way : {Way{"button", false}, Way{"menu", false}, Way{"shortcut", false},
                          Way{"button", true}, Way{"menu", true}, Way{"shortcut", true}}) {
      const std::string what = std::string(way.note ? "note " : "task ") + way.name;
      SCOPED_TRACE(what + " at " + std::to_string(width));
      if (std::string_view(way.name) == "button") {
        app.click_header(first_item + (way.note ? 42 : 0));
      } else if (std::string_view(way.name) == "menu") {
        // F10, File, New task or New note.
        app.type({XK_F10});
        app.type({XK_Return});
        app.type(way.note ? std::vector<KeySym>{XK_Down, XK_Down} : std::vector<KeySym>{XK_Down});
        app.type({XK_Return});
      } else {
        app.type({XK_n}, way.note ? std::vector<KeySym>{XK_Control_L, XK_Shift_L}
                                  : std::vector<KeySym>{XK_Control_L});
      }
      ++made;
      Fields focused = with_id("assert_focused", "item_title");
      ASSERT_TRUE(app.eventually(focused)) << "the new item's Title field has no keyboard";
      const std::string title = "pay the rent " + std::to_string(made);
      app.type(keys_of(title));
      EXPECT_TRUE(app.eventually(text_is("item_title", title)));
      EXPECT_TRUE(app.eventually(text_is(
          "view_count", made == 1 ? std::string("One item") : std::to_string(made) + " items")))
          << "not one item more";
      app.screenshot("new-" + std::to_string(width) + "-" + (way.note ? "note-" : "task-") +
                     way.name);
    }
  }
}

// At 320 points: Notes is clicked at the views, a task is typed into its quick capture (the
// planner shows it in the Inbox, where tasks go, and the list stays with the keyboard in its
// field), and Escape leads back to the views. The focus lands on the view one came from, the
// Inbox, not on Notes, the row focused last: Return opens the Inbox again.
TEST_F(TarnwickWidths, GoingBackToTheViewsByKeyFocusesTheViewOneCameFrom) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.ok(input("quick_capture", "buy milk"));
  app.ok(with_id("submit", "quick_capture"));
  app.ok(text_is("view_count", "One item"));
  app.resize(320, 800);
  back_to_the_views(app);
  // Notes, the sixth view, its row 38 points below the one above it, under the Workspace heading.
  app.click(80, 61 + 5 * 38);
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
  EXPECT_TRUE(app.eventually(text_is("view_count", "0 items"))) << "Notes did not open";
  app.screenshot("notes");
  app.type(keys_of("pay the rent"));
  app.type({XK_Return});
  EXPECT_TRUE(app.eventually(text_is("view_count", "2 items")));
  app.ok(with_id("assert_hidden", "item_title"));
  app.ok(with_id("assert_focused", "quick_capture"));
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "nav_menu")));
  app.screenshot("back-at-the-views");
  app.type({XK_Return});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
  EXPECT_TRUE(app.eventually(text_is("view_count", "2 items")))
      << "Return at the views opened another view than the Inbox one came from";
  app.screenshot("the-view-one-came-from");
}

// At 320 points the editor covers the list: a search typed into the header bar's search field
// from there goes back to the list, which shows what the search keeps.
TEST_F(TarnwickWidths, ASearchFromTheEditorAtCompactWidthShowsTheListItFilters) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  for (const char* title : {"buy milk", "pay the rent"}) {
    app.ok(input("quick_capture", title));
    app.ok(with_id("submit", "quick_capture"));
  }
  app.ok(text_is("view_count", "2 items"));
  app.resize(320, 800);
  back_to_the_views(app);
  app.ok(select("nav_menu", 0));  // the Inbox
  app.ok(waiting_for("item_list"));
  app.ok(select("item_list", 0));
  app.ok(waiting_for("item_title"));
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_list")));
  // The search button beside New task and New note opens the field, which takes the keys.
  app.click_header(118);
  app.type(keys_of("milk"));
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")))
      << "the search filtered a list out of sight";
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
  app.screenshot("search-from-the-editor");
}

// With an item open at 1220 points the person types into the quick capture field, and the window
// is made 320 wide (a tiling key, a smaller monitor): the editor shows over the list, and what is
// typed next replaces nothing (the Title field is neither focused nor selected). Back at the list
// the capture field has the keyboard again with its caret after what was typed.
TEST_F(TarnwickWidths, NarrowingWhileTypingInTheCaptureFieldLeavesTheTitleAlone) {
  // Under a window manager, as a desktop resizes the window.
  const vesk_toolkit_gtk::testing::WindowManager manager(x_.display());
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.resize(1220, 800);
  app.ok(input("quick_capture", "Buy milk"));
  app.ok(with_id("submit", "quick_capture"));
  app.ok(text_is("item_title", "Buy milk"));
  Fields focus = with_id("focus", "quick_capture");
  focus.emplace("focused", JsonValue(true));
  app.ok(std::move(focus));
  app.type(keys_of("abc"));
  EXPECT_TRUE(app.eventually(text_is("quick_capture", "abc")));
  app.screenshot("typing-1220");

  app.resize(320, 800);
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_title")));
  Fields unfocused = with_id("assert_focused", "item_title");
  unfocused.emplace("focused", JsonValue(false));
  app.ok(std::move(unfocused));
  app.screenshot("narrowed-320");
  app.type(keys_of("xyz"));
  // Escape goes back to the list, after the keys typed before it.
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  app.screenshot("typed-320");
  EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
  app.type(keys_of("d"));
  EXPECT_TRUE(app.eventually(text_is("quick_capture", "abcd")))
      << "the capture field lost its keyboard or its caret";
  app.ok(select("item_list", 0));
  EXPECT_TRUE(app.eventually(text_is("item_title", "Buy milk"))) << "the title was replaced";
  app.screenshot("title-kept-320");
}

// The popover the planner's window shows over its content (the compact search's), and its size.
struct Popup {
  Window window = 0;
  int width = 0;
  int height = 0;
};

std::optional<Popup> shown_popup(const std::string& display_name, const std::string& keep_as) {
  Display* x = XOpenDisplay(display_name.c_str());
  if (x == nullptr) return std::nullopt;
  std::optional<Popup> found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      char* name = nullptr;
      if (XGetWindowAttributes(x, children[i], &attributes) != 0 && attributes.override_redirect &&
          attributes.map_state == IsViewable && XFetchName(x, children[i], &name) != 0 &&
          name != nullptr && std::string_view(name) == "Tarnwick") {
        found = Popup{children[i], attributes.width, attributes.height};
        int left = 0;
        int top = 0;
        Window child = 0;
        XTranslateCoordinates(x, children[i], DefaultRootWindow(x), 0, 0, &left, &top, &child);
        XImage* image = keep_as.empty() ? nullptr
                                        : XGetImage(x, DefaultRootWindow(x), left, top,
                                                    static_cast<unsigned>(attributes.width),
                                                    static_cast<unsigned>(attributes.height),
                                                    AllPlanes, ZPixmap);
        if (image != nullptr) {
          std::vector<std::uint8_t> rgba;
          for (int y = 0; y < attributes.height; ++y) {
            for (int column = 0; column < attributes.width; ++column) {
              const unsigned long pixel = XGetPixel(image, column, y);
              rgba.insert(rgba.end(), {static_cast<std::uint8_t>((pixel >> 16) & 0xff),
                                       static_cast<std::uint8_t>((pixel >> 8) & 0xff),
                                       static_cast<std::uint8_t>(pixel & 0xff), 0xff});
            }
          }
          XDestroyImage(image);
          vesk_testing::keep_picture(keep_as, vesk_toolkit_gtk::testing::png_of_rgba(
                                                  attributes.width, attributes.height, rgba));
        }
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(x);
  return found;
}

// Escape in the header bar's search field clears the search: at 1220 points in the field itself,
// and at 320 in the popover of the search button, which it closes. That popover shows its field,
// at a width to type in, at every opening, and GTK never complains (a complaint would stop the
// program here).
TEST_F(TarnwickWidths, TheCompactSearchShowsItsFieldEveryTimeAndEscapeClearsTheSearch) {
  // Under a window manager, as a desktop resizes the window.
  const vesk_toolkit_gtk::testing::WindowManager manager(x_.display());
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  Planner app(x_.display(), home_.path(), {"G_DEBUG=fatal-criticals"});
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  for (const char* title : {"call the dentist", "pay the rent"}) {
    app.ok(input("quick_capture", title));
    app.ok(with_id("submit", "quick_capture"));
  }
  app.ok(text_is("view_count", "2 items"));
  app.resize(1220, 800);
  // Control+F: the search field; Escape clears what was typed into it.
  app.type({XK_f}, {XK_Control_L});
  app.type(keys_of("dentist"));
  EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
  app.screenshot("search-1220");
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(text_is("view_count", "2 items"))) << "Escape kept the search";
  app.screenshot("search-cleared-1220");

  app.resize(320, 800);
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    const std::string at = std::to_string(opening);
    app.click_header(118);
    std::optional<Popup> popup;
    EXPECT_TRUE(tarnwick_testing::poll_until([&] {
      popup = shown_popup(x_.display(), "");
      return popup && popup->width >= 200 && popup->height >= 30;
    })) << "the popover is "
        << (popup ? popup->width : 0) << " by " << (popup ? popup->height : 0);
    app.type(keys_of("rent"));
    EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
    shown_popup(x_.display(), "search-popover-" + at);
    app.type({XK_Escape});
    EXPECT_TRUE(tarnwick_testing::poll_until([&] { return !shown_popup(x_.display(), ""); }));
    EXPECT_TRUE(app.eventually(text_is("view_count", "2 items"))) << "Escape kept the search";
    app.screenshot("search-closed-" + at);
  }
  EXPECT_TRUE(app.running()) << "the program stopped on a GTK complaint";
}

// Quick captures in a row while the window goes from narrow to wide and back: in a narrow window
// the list stays in sight with its capture field, beside the editor of the last capture when the
// window widens. Its rows show every time, without a scroll.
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
    const std::optional<std::size_t> ink = tarnwick_testing::drawn_list_ink(app, name);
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
  // Narrow: the list, the last capture (made narrow) having opened no editor over it.
  app.resize(460, 700);
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  app.ok(with_id("assert_visible", "item_list"));
  shows_rows("stress-narrow");
}

}  // namespace
