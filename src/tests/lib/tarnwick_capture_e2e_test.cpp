// The tarnwick program one column at a time (320 points), on an X server the test starts, driven
// with keys and clicks through XTest as a person gives them: titles typed one after the other
// into the quick capture field make a task each, the keyboard staying in the field; an item
// opened with a click on its row shows its title with nothing selected, so the key typed next
// changes nothing. With VESK_TEST_PICTURES naming a folder the tests leave their pictures there.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarnwick_testing::Fields;
using tarnwick_testing::Planner;
using tarnwick_testing::select;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// The key syms that type the text (lower-case letters and spaces).
std::vector<KeySym> keys_of(std::string_view text) {
  std::vector<KeySym> keys;
  for (const char c : text) {
    if (c == ' ') {
      keys.push_back(XK_space);
    } else if (c >= 'a' && c <= 'z') {
      keys.push_back(XK_a + (c - 'a'));
    }
  }
  return keys;
}

// Back to the views, the root level of a window showing one column at a time.
void back_to_the_views(Planner& app) {
  for (int level = 0;
       level < 3 && vesk_script_testing::ok(app.send(with_id("assert_hidden", "nav_menu")));
       ++level) {
    app.ok(op("nav_back"));
  }
  app.ok(with_id("assert_visible", "nav_menu"));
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

// The height below the list's header (its purple box) in the picture, or none.
std::optional<std::size_t> below_list_header(const vesk_script_testing::Picture& shot) {
  std::optional<std::size_t> bottom;
  for (std::size_t y = 0; y < shot.height && y < 300; ++y) {
    for (std::size_t x = 0; x < shot.width; x += 4) {
      const auto [r, g, b] = shot.at(x, y);
      if (std::abs(r - 81) < 6 && std::abs(g - 68) < 6 && std::abs(b - 104) < 6) bottom = y;
    }
  }
  if (!bottom) return std::nullopt;
  return *bottom + 1;
}

// The middle height of the first row below `from` whose leading image has the planner's iris tint
// (a note's mark in a list), found in the picture's left strip.
std::optional<double> iris_row(const vesk_script_testing::Picture& shot, std::size_t from) {
  std::optional<std::size_t> top;
  std::size_t bottom = 0;
  for (std::size_t y = from; y < shot.height; ++y) {
    bool tinted = false;
    for (std::size_t x = 4; x < 48 && x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      tinted =
          tinted || (std::abs(r - 121) < 30 && std::abs(g - 101) < 30 && std::abs(b - 190) < 30);
    }
    if (tinted) {
      if (!top) top = y;
      bottom = y;
    } else if (top && y > bottom + 4) {
      break;
    }
  }
  if (!top) return std::nullopt;
  return (static_cast<double>(*top) + static_cast<double>(bottom)) / 2;
}

class TarnwickCapture : public tarnwick_testing::WindowTest {
 protected:
  TarnwickCapture() : WindowTest("tarnwick-capture") {}
};

// At 320 points the Inbox's list is opened, its capture field given the keyboard, and three titles
// typed one after the other, each ended with Return: three tasks, each with its own title, and the
// keyboard still in the emptied field, the list still shown.
TEST_F(TarnwickCapture, TitlesTypedOneAfterTheOtherAtCompactWidthMakeATaskEach) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.resize(320, 800);
  back_to_the_views(app);
  app.ok(select("nav_menu", 0));  // the Inbox
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
  Fields focus = with_id("focus", "quick_capture");
  focus.emplace("focused", JsonValue(true));
  app.ok(std::move(focus));

  const std::vector<std::string> titles = {"alpha one", "bravo two", "charlie three"};
  const std::vector<std::string> counts = {"One item", "2 items", "3 items"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    app.type(keys_of(titles[i]));
    ASSERT_TRUE(app.eventually(text_is("quick_capture", titles[i])))
        << "the capture field does not have the keyboard";
    app.type({XK_Return});
    ASSERT_TRUE(app.eventually(text_is("view_count", counts[i])));
    EXPECT_TRUE(app.eventually(text_is("quick_capture", "")));
    app.ok(with_id("assert_hidden", "item_title"));
    app.ok(with_id("assert_visible", "item_list"));
    app.ok(with_id("assert_focused", "quick_capture"));
    app.screenshot("capture-" + std::to_string(i + 1) + "-320");
  }

  // Each task has the title typed for it.
  std::set<std::string> found;
  for (int row = 0; row < 3; ++row) {
    app.ok(select("item_list", row));
    app.ok(waiting_for("item_title"));
    if (const std::optional<std::string> title = title_shown(app, titles)) found.insert(*title);
    app.ok(op("nav_back"));
    EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_title")));
  }
  EXPECT_EQ(found, std::set<std::string>(titles.begin(), titles.end()));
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

}  // namespace
