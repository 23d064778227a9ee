// The tarnwick program showing one column at a time, on an X server the test starts, driven over
// the automation socket with pointer and key events through XTest as a person gives them: at 320
// and 460 points a click anywhere across a view row, an item row and the editor's Title field
// lands on it (the columns the stack hides take no pointer input); the stack is driven by keys
// alone, and the header bar keeps New task, New note and Search over the editor; fifty switches
// between one column and columns over 2,000 tasks keep no memory. With VESK_TEST_PICTURES naming
// a folder the tests leave their pictures there.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>

#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tarnwick_testing::back_to_the_views;
using tarnwick_testing::below_list_header;
using tarnwick_testing::Fields;
using tarnwick_testing::iris_row;
using tarnwick_testing::Planner;
using tarnwick_testing::select;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// A rectangle of the window's content, in points.
struct Area {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The inside of the first white field (a text field) down the column `x` of the picture: its
// middle height and its left and right ends along that height.
std::optional<Area> first_field(const vesk_script_testing::Picture& shot, std::size_t x) {
  const auto white = [&](std::size_t px, std::size_t py) {
    const auto [r, g, b] = shot.at(px, py);
    return r == 255 && g == 255 && b == 255;
  };
  std::size_t top = 0;
  while (top < shot.height && !white(x, top)) ++top;
  std::size_t bottom = top;
  while (bottom < shot.height && white(x, bottom)) ++bottom;
  if (top >= shot.height || bottom - top < 10) return std::nullopt;
  const std::size_t middle = (top + bottom) / 2;
  std::size_t left = x;
  while (left > 0 && white(left - 1, middle)) --left;
  std::size_t right = x;
  while (right + 1 < shot.width && white(right + 1, middle)) ++right;
  return Area{static_cast<double>(left), static_cast<double>(top),
              static_cast<double>(right - left + 1), static_cast<double>(bottom - top)};
}

// The window's picture once it shows what `shows` looks for (the X server shows a change once the
// program has drawn it), waiting up to 30 seconds; the last picture taken.
template <typename Shows>
vesk_script_testing::Picture picture_showing(Planner& app, const std::string& name, Shows shows) {
  vesk_script_testing::Picture shot;
  tarnwick_testing::poll_until([&] {
    shot = app.screenshot(name);
    return shows(shot);
  });
  return shot;
}

// Whether the step holds within ten seconds: what a click brings about is waited for (the program
// takes the click in when it gets to it), and a click that missed costs ten seconds.
bool within_a_while(Planner& app, const Fields& step) {
  return tarnwick_testing::poll_until([&] { return vesk_script_testing::ok(app.send(step)); },
                                      std::chrono::seconds(10));
}

// The program's physical memory in bytes, as automation measures it.
std::uint64_t memory_of(Planner& app) {
  const JsonValue reply = app.ok(op("memory_usage"));
  const std::optional<JsonValue> data = vesk_script_testing::member(reply, "data");
  if (!data) return 0;
  const std::optional<JsonValue> bytes = vesk_script_testing::member(*data, "bytes");
  return bytes && bytes->is_number() ? bytes->as_unsigned() : 0;
}

// The title the editor shows, of those given (none: another one).
std::optional<std::string> title_shown(Planner& app, const std::vector<std::string>& titles) {
  for (const std::string& title : titles) {
    Fields check = text_is("item_title", title);
    check["timeout_secs"] = JsonValue(5);
    if (vesk_script_testing::ok(app.send(check))) return title;
  }
  return std::nullopt;
}

// The points across a control `left` to `right` wide, every 12 points (a hidden divider's
// strip is 13 wide); the window's own resize
// edges (5 points at each side) take presses for the window manager and are left out.
std::vector<double> across(double left, double right, double window_width) {
  std::vector<double> xs;
  const double from = std::max(left + 2, 6.0);
  const double to = std::min(right - 2, window_width - 6);
  for (double x = from; x < to; x += 12) xs.push_back(x);
  xs.push_back(to);
  return xs;
}

class TarnwickColumns : public tarnwick_testing::WindowTest {
 protected:
  TarnwickColumns() : WindowTest("tarnwick-columns") {}

  // Clicks across a view row, an item row and the editor's Title field at `width` points; each
  // click must land (missed: the x it was given at).
  void clicks_land_across(int width) {
    Planner app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
    app.ok(waiting_for("quick_capture"));
    // A note: nothing in its row but the row itself takes a click (a task's row has its button).
    app.ok(tarnwick_testing::toolbar("new_note"));
    app.ok(waiting_for("item_title"));
    app.ok(input("item_title", "Shopping list"));
    app.ok(with_id("submit", "item_title"));
    // Columns first, as a window snapped narrow from a wide one: the hidden dividers stood there.
    app.resize(1220, 800);
    app.resize(width, 700);
    const std::string at = std::to_string(width);

    // A view row: a click opens the view's list.
    back_to_the_views(app);
    const vesk_script_testing::Picture views =
        picture_showing(app, "views-" + at, [](const vesk_script_testing::Picture& shot) {
          return !below_list_header(shot) && iris_row(shot, 0);
        });
    const std::optional<double> inbox = iris_row(views, 0);
    ASSERT_TRUE(inbox.has_value()) << "no Inbox row in the picture";
    std::vector<double> missed;
    for (const double x : across(0, width, width)) {
      app.click(static_cast<int>(x), static_cast<int>(*inbox));
      if (within_a_while(app, with_id("assert_hidden", "nav_menu"))) {
        app.ok(text_is("view_count", "One item"));
        app.ok(op("nav_back"));
        EXPECT_TRUE(app.eventually(with_id("assert_visible", "nav_menu")));
      } else {
        missed.push_back(x);
      }
    }
    EXPECT_TRUE(missed.empty()) << "view row at " << width
                                << ": missed at x = " << testing::PrintToString(missed);

    // An item row: a click opens the item.
    app.ok(select("nav_menu", 5));  // "notes"
    app.ok(text_is("view_count", "One item"));
    app.ok(waiting_for("item_list"));
    // The note's row is the first below the list's header with the note's iris mark.
    const vesk_script_testing::Picture list =
        picture_showing(app, "list-" + at, [](const vesk_script_testing::Picture& shot) {
          const std::optional<std::size_t> header = below_list_header(shot);
          return header && iris_row(shot, *header);
        });
    const std::optional<std::size_t> below = below_list_header(list);
    ASSERT_TRUE(below.has_value()) << "no list header in the picture";
    const std::optional<double> note = iris_row(list, *below);
    ASSERT_TRUE(note.has_value()) << "no note row in the picture";
    missed.clear();
    for (const double x : across(0, width, width)) {
      app.click(static_cast<int>(x), static_cast<int>(*note));
      if (within_a_while(app, with_id("assert_visible", "item_title"))) {
        app.ok(op("nav_back"));
        EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
        // The next click comes as a click of its own, not the second of a double click (which
        // a list takes for activating the row it pressed first): input paced past the desktop's
        // double-click time, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
      } else {
        missed.push_back(x);
      }
    }
    EXPECT_TRUE(missed.empty()) << "item row at " << width
                                << ": missed at x = " << testing::PrintToString(missed);

    // The Title field: a click gives it the focus, which it had given up.
    app.ok(select("item_list", 0));
    app.ok(waiting_for("item_title"));
    // The Title field is the first text field down the editor's right side.
    const vesk_script_testing::Picture editor =
        picture_showing(app, "editor-" + at, [](const vesk_script_testing::Picture& shot) {
          return !below_list_header(shot) && first_field(shot, shot.width - 30);
        });
    const std::optional<Area> title = first_field(editor, editor.width - 30);
    ASSERT_TRUE(title.has_value()) << "no Title field in the picture";
    missed.clear();
    // Across its text, that is inside its padding (GTK's entry takes a press on its right
    // padding for itself at every width).
    for (const double x : across(title->x + 8, title->x + title->width - 8, width)) {
      Fields away = with_id("focus", "item_title");
      away.emplace("focused", JsonValue(false));
      app.ok(std::move(away));
      Fields unfocused = with_id("assert_focused", "item_title");
      unfocused.emplace("focused", JsonValue(false));
      app.ok(std::move(unfocused));
      app.click(static_cast<int>(x), static_cast<int>(title->y + title->height / 2));
      if (!within_a_while(app, with_id("assert_focused", "item_title"))) {
        missed.push_back(x);
      }
    }
    EXPECT_TRUE(missed.empty()) << "Title field at " << width
                                << ": missed at x = " << testing::PrintToString(missed);
  }
};

TEST_F(TarnwickColumns, EveryClickAcrossARowOrTheTitleFieldLandsAt320Points) {
  clicks_land_across(320);
}

TEST_F(TarnwickColumns, EveryClickAcrossARowOrTheTitleFieldLandsAt460Points) {
  clicks_land_across(460);
}

// One column at a time by keys alone: Escape and Alt+Left go back a level, Tab reaches the views,
// arrows move among the rows without opening them and Return opens the focused one; the header
// bar keeps New task, New note and Search over the editor. Columns keep arrows that choose.
TEST_F(TarnwickColumns, OneColumnAtATimeIsDrivenByKeysAlone) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
    app.ok(input("quick_capture", title));
    app.ok(with_id("submit", "quick_capture"));
  }
  app.ok(text_is("view_count", "3 items"));
  // The last capture is open: narrowed, the window shows its editor over the Inbox's list.
  app.resize(320, 700);
  app.ok(with_id("assert_visible", "item_title"));
  app.screenshot("keys-editor");

  // Escape leaves the editor for the list, Alt+Left the list for the views.
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  app.ok(with_id("assert_visible", "item_list"));
  app.type({XK_Left}, {XK_Alt_L});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "nav_menu")));
  app.ok(with_id("assert_hidden", "item_list"));
  app.screenshot("keys-views");

  // Out of the views to the header bar and back in with Tab; arrows move to "All open items"
  // without opening a view; Return opens it.
  app.type({XK_Tab}, {XK_Shift_L});
  app.type({XK_Tab});
  app.type({XK_Down, XK_Down, XK_Down, XK_Down});
  app.ok(with_id("assert_visible", "nav_menu"));
  app.ok(with_id("assert_hidden", "item_list"));
  app.type({XK_Return});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
  app.ok(with_id("assert_hidden", "nav_menu"));
  app.ok(text_is("view_count", "3 items"));
  app.screenshot("keys-list");

  // The list level starts at its capture field: Tab past the field, its button and the sort
  // picker reaches the first row; an arrow moves to the second row without opening it, Return
  // opens it.
  app.type({XK_Tab, XK_Tab, XK_Tab, XK_Down});
  app.ok(with_id("assert_hidden", "item_title"));
  app.ok(with_id("assert_visible", "item_list"));
  app.type({XK_Return});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_title")));
  const vesk_script_testing::Picture editor = app.screenshot("keys-second-item");
  EXPECT_EQ(editor.width, 320u);

  // Over the editor the header bar still offers New note, New task and Search.
  app.ok(tarnwick_testing::toolbar("new_note"));
  EXPECT_TRUE(app.eventually(text_is("item_title", "")));
  app.ok(with_id("assert_visible", "item_title"));
  app.screenshot("keys-new-note");

  // Escape twice: the list, then the views.
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  app.ok(with_id("assert_visible", "item_list"));
  app.type({XK_Escape});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "nav_menu")));
  app.ok(with_id("assert_hidden", "item_list"));

  // Columns: an arrow in the list chooses the next row, whose editor shows beside it.
  app.resize(1220, 800);
  app.ok(select("nav_menu", 4));
  app.ok(select("item_list", 0));
  app.ok(waiting_for("item_title"));
  const std::vector<std::string> titles = {"Alpha", "Bravo", "Charlie"};
  const std::optional<std::string> first = title_shown(app, titles);
  ASSERT_TRUE(first.has_value());
  // From the capture field to the first row's button, as at the list level of the stack.
  Fields capture = with_id("focus", "quick_capture");
  capture.emplace("focused", JsonValue(true));
  app.ok(std::move(capture));
  app.type({XK_Tab, XK_Tab, XK_Tab});
  app.screenshot("keys-columns-tabbed");
  app.type({XK_Down});
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "nav_menu")));
  const std::optional<std::string> second = title_shown(app, titles);
  EXPECT_TRUE(second.has_value() && second != first) << "the arrow chose no other row";
  app.screenshot("keys-columns");
}

// The pointer over a sidebar row lights it; over a section's heading ("Workspace") nothing is lit.
TEST_F(TarnwickColumns, TheSidebarsHeadingsAreNeverLitUnderThePointer) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("nav_menu"));
  app.screenshot("sidebar");  // the window's content size, for pointing into it
  // Where the rows lie at the usual size: the heading across the top, My Day the third row; a
  // place on each beside its text.
  constexpr int kX = 200, kHeadingY = 23, kMyDayY = 99;
  const auto lit = [](const vesk_script_testing::Picture& shot, int y) {
    const auto [r, g, b] = shot.at(kX, static_cast<std::size_t>(y));
    return r < 245 && g < 245 && b < 245;
  };
  app.point(kX, kMyDayY);
  ASSERT_TRUE(lit(picture_showing(app, "sidebar-row-hovered",
                                  [&](const auto& shot) { return lit(shot, kMyDayY); }),
                  kMyDayY))
      << "a row under the pointer is not lit";
  app.point(kX, kHeadingY);
  const vesk_script_testing::Picture heading = picture_showing(
      app, "sidebar-heading-hovered", [&](const auto& shot) { return !lit(shot, kMyDayY); });
  ASSERT_FALSE(lit(heading, kMyDayY)) << "the row stayed lit";
  EXPECT_FALSE(lit(heading, kHeadingY)) << "the heading is lit under the pointer";
}

// Fifty switches between one column and columns over 2,000 tasks: the memory the program keeps
// after the fiftieth is about what it kept after the second, and the list still shows its rows.
TEST_F(TarnwickColumns, FiftySwitchesOverTwoThousandTasksKeepNoMemory) {
  {
    vesk_persistence::Sqlite options;
    const std::filesystem::path folder = home_.path() / "data" / "app.tarnwick.Tarnwick";
    std::filesystem::create_directories(folder);
    options.path = folder / "tarnwick-v1.sqlite";
    options.wal = true;
    options.foreign_keys = true;
    auto database = veskapp::database::Database::open(std::move(options));
    ASSERT_TRUE(database.has_value()) << database.error().message;
    std::vector<veskapp::database::ImportItem> items;
    for (int i = 0; i < 2000; ++i) {
      auto task =
          veskapp::model::Document::make(fmt::format("{:032x}", i + 1), veskapp::model::Kind::task);
      ASSERT_FALSE(
          task.set("5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f", "title", fmt::format("Task {:04}", i)));
      items.push_back(veskapp::database::ImportItem{std::move(task), fmt::format("\"{}\"", i)});
    }
    ASSERT_TRUE(database->import_group("https://dav.example.com/planner/", items).has_value());
  }
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("item_list"));
  app.ok(text_is("view_count", "2,000 items"));
  app.ok(select("item_list", 10));
  app.ok(waiting_for("item_title"));
  std::uint64_t second = 0;
  for (int i = 1; i <= 50; ++i) {
    const bool narrow = i % 2 == 1;
    app.resize(narrow ? 320 : 1220, narrow ? 700 : 800);
    if (i == 2) second = memory_of(app);
  }
  const std::uint64_t fiftieth = memory_of(app);
  const double kept_mb = (static_cast<double>(fiftieth) - static_cast<double>(second)) / 1e6;
  // A sanitized program holds freed memory back for a while, so its memory grows anyway.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(kept_mb, 40) << "memory after the 2nd switch " << second / 1000000
                         << " MB, after the 50th " << fiftieth / 1000000 << " MB";
#else
  (void)kept_mb;
#endif
  const std::optional<std::size_t> ink = tarnwick_testing::drawn_list_ink(app, "fifty-switches");
  ASSERT_TRUE(ink.has_value()) << "no list header in the picture";
  EXPECT_GT(*ink, 100u) << "the list shows no rows";
}

}  // namespace
