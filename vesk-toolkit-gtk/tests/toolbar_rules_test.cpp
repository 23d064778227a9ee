/*
 * Checks the toolbar rules on plain data, with no window open and no real clock. Toolbar items
 * become an ordered list of identifiers, and reconcile brings a list of shown items in line with
 * such a list through the ShownItems interface, here a fake that counts each change. WindowBar
 * applies edits to its own mirror of the items and draws its name from a counter the caller holds;
 * the number of covers over the window decides whether its identifiers are shown. Settle is handed
 * its times, so the deadline is tested without waiting.
 */
#include "toolbar_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_toolkit_gtk::toolbar {
namespace {

using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarOp;
using vesk_spec::ToolbarPlacement;

// Takes raw numbers. In the cases below columns 1, 2 and 3 come out in that order with column 0
// last; placements 0 and 1 lead, 2 is the middle, and 3 to 5 trail.
ToolbarItem item(std::string id, std::uint8_t column, std::uint8_t placement) {
  ToolbarItem out;
  out.id = std::move(id);
  out.column = column;
  out.placement = ToolbarPlacement{placement};
  return out;
}

const std::string flex(kFlexibleSpace);

// Shown items kept as identifiers, counting every change.
class FakeBar : public ShownItems {
 public:
  std::vector<std::string> ids;
  std::vector<std::string> refused;  // identifiers for which no item can be made
  int inserts = 0;
  int removals = 0;

  std::size_t count() const override { return ids.size(); }
  std::string identifier_at(std::size_t index) const override { return ids.at(index); }
  // The index must be below count(): erasing at end() is undefined.
  void remove_at(std::size_t index) override {
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
    ++removals;
  }
  void insert_at(std::size_t index, std::string_view identifier) override {
    // A refusal is silent: ids and inserts stay as they were, so a caller must look at the bar
    // again to learn of it.
    if (std::find(refused.begin(), refused.end(), identifier) != refused.end()) return;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(index), std::string(identifier));
    ++inserts;
  }
};

TEST(ToolbarLayout, ColumnsAndPlacementsGiveTheIdentifierOrder) {
  const std::vector<ToolbarItem> items{item("sidebar", 1, 3), item("list0", 2, 0),
                                       item("list4", 2, 4), item("detail", 3, 2),
                                       item("window", 0, 1)};
  const std::vector<std::string> expected{
      flex,    "sidebar", std::string(kSidebarTracking), "list0",
      flex,    "list4",   std::string(kListSeparator),   "detail",
      "window"};
  EXPECT_EQ(identifiers(items), expected);

  // One window-wide trailing item.
  EXPECT_EQ(identifiers({item("w", 0, 5)}),
            (std::vector<std::string>{std::string(kSidebarTracking), flex, "w"}));

  struct Case {
    const char* name;
    std::vector<ToolbarItem> items;
    std::vector<std::string> expected;
  };
  // Placement decides the order, not the position in the input. With leading, middle and trailing
  // items together there is one flexible space, after the leading ones.
  const Case cases[] = {
      {"only middle items: no space", {item("a", 3, 2), item("b", 3, 2)}, {"a", "b"}},
      {"middle then trailing", {item("t", 3, 3), item("m", 3, 2)}, {"m", flex, "t"}},
      {"leading, middle, trailing",
       {item("t", 3, 5), item("m", 3, 2), item("l", 3, 0)},
       {"l", flex, "m", "t"}},
      {"leading only", {item("l", 3, 1)}, {"l"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    column_items(out, c.items, 3, true);
    EXPECT_EQ(out, c.expected) << c.name;
  }

  // The toggle is recognised by its id and the space by its kind, so "gap" never becomes an
  // identifier.
  ToolbarItem toggle = item(std::string(vesk_spec::kSidebarToggleId), 0, 0);
  ToolbarItem space = item("gap", 0, 0);
  space.kind = vesk_spec::toolbar::Space{};
  EXPECT_EQ(identifier_of(toggle), kSidebarToggle);
  EXPECT_EQ(identifier_of(space), kSpace);
}

TEST(ToolbarReconcile, MovesTouchOnlyWhatIsOutOfPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> shown;
    std::vector<std::string> wanted;
    int inserts;
    int removals;
  };
  const std::string tracking(kSidebarTracking);
  // The counts matter as much as the final order: rebuilding "last to front" from scratch would
  // also end at d, a, b, c, but with 4 inserts and 4 removals instead of 1 and 1.
  const Case cases[] = {
      {"from empty", {}, {tracking, flex, "w"}, 3, 0},
      {"in place", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, 0, 0},
      {"last to front", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, 1, 1},
      {"extra removed", {"a", "x", "b"}, {"a", "b"}, 0, 1},
      {"standard items are not kept for later", {flex, "a"}, {"a", flex}, 1, 1},
      {"emptied", {"a", "b"}, {}, 0, 2},
  };
  for (const auto& c : cases) {
    FakeBar bar;
    bar.ids = c.shown;
    reconcile(bar, c.wanted);
    EXPECT_EQ(bar.ids, c.wanted) << c.name;
    EXPECT_EQ(bar.inserts, c.inserts) << c.name;
    EXPECT_EQ(bar.removals, c.removals) << c.name;
  }

  // An identifier no item can be made for leaves the position where it is.
  FakeBar bar;
  bar.refused = {"broken"};
  reconcile(bar, {"a", "broken", "b"});
  // After the refusal the bar holds only "a", so "b" has to go in at index 1; index 2 would lie
  // past the end of the vector.
  EXPECT_EQ(bar.ids, (std::vector<std::string>{"a", "b"}));
}

TEST(ToolbarBar, EditsNumberBarsAndEmptyingRemovesThem) {
  std::uint64_t next = 1;
  WindowBar bar;
  auto outcome = bar.apply({ToolbarOp{vesk_spec::toolbar::Insert{item("a", 0, 0), 0}},
                            ToolbarOp{vesk_spec::toolbar::Insert{item("b", 0, 0), 9}}},
                           next);
  EXPECT_TRUE(outcome.created);
  EXPECT_EQ(bar.name(), "vesk.toolbar.1");
  ASSERT_EQ(bar.mirror().items().size(), 2u);
  EXPECT_EQ(bar.mirror().items()[1].id, "b");  // an index past the end appends

  outcome = bar.apply({ToolbarOp{vesk_spec::toolbar::Remove{"a"}},
                       ToolbarOp{vesk_spec::toolbar::Remove{"missing"}}},
                      next);
  EXPECT_FALSE(outcome.created);
  EXPECT_FALSE(outcome.removed);
  // Lists the ids the edit asked to remove, including one the bar never held. "b" is still there,
  // so the bar itself stays.
  EXPECT_EQ(outcome.removed_ids, (std::vector<std::string>{"a", "missing"}));

  outcome = bar.apply({ToolbarOp{vesk_spec::toolbar::Remove{"b"}}}, next);
  EXPECT_TRUE(outcome.removed);
  EXPECT_FALSE(bar.exists());
  EXPECT_TRUE(bar.shown_identifiers(0).empty());

  // An edit that leaves a new bar empty still uses up a number.
  outcome = bar.apply({}, next);
  EXPECT_FALSE(outcome.created);
  EXPECT_FALSE(outcome.removed);
  bar.apply({ToolbarOp{vesk_spec::toolbar::Insert{item("c", 0, 0), 0}}}, next);
  // The first bar took 1, the edits to it took none, and the empty edit took 2, which leaves 3.
  EXPECT_EQ(bar.name(), "vesk.toolbar.3");
}

TEST(ToolbarBar, CoversEmptyTheBarUntilTheLastLeaves) {
  std::uint64_t next = 1;
  WindowBar bar;
  bar.apply({ToolbarOp{vesk_spec::toolbar::Insert{item("a", 0, 0), 0}}}, next);
  Covers covers;
  // Serves only as a key to count covers by; nothing here dereferences it.
  constexpr std::uintptr_t window = 0x10;
  EXPECT_TRUE(covers.presented(1, window));
  EXPECT_FALSE(covers.presented(1, window));  // the same cover counts once
  EXPECT_TRUE(covers.presented(2, window));
  EXPECT_TRUE(bar.shown_identifiers(covers.count(window)).empty());
  EXPECT_EQ(covers.dismissed(1), window);
  EXPECT_TRUE(bar.shown_identifiers(covers.count(window)).empty());
  // Cover 1 was presented twice but leaves with one dismissal. The repeated one finds nothing and
  // must not use up cover 2's place.
  EXPECT_EQ(covers.dismissed(1), std::nullopt);
  EXPECT_EQ(covers.dismissed(2), window);
  EXPECT_EQ(bar.shown_identifiers(covers.count(window)),
            (std::vector<std::string>{std::string(kSidebarTracking), "a"}));
}

TEST(ToolbarBar, SettlesOneHundredTwentyMillisecondsAfterAnEdit) {
  using namespace std::chrono_literals;
  Settle settle;
  const auto start = Settle::Clock::time_point{} + 1h;
  // With no edit yet there is no deadline to wait for.
  EXPECT_TRUE(settle.settled(start));
  settle.edited(start);
  EXPECT_FALSE(settle.settled(start + 119ms));
  settle.edited(start + 100ms);  // a later edit moves the deadline
  EXPECT_FALSE(settle.settled(start + 200ms));
  // The deadline is inclusive and runs from the later edit: 100 + 120 = 220 ms. At 200 ms the
  // first edit's 120 ms are over, but only 100 have passed since the second.
  EXPECT_TRUE(settle.settled(start + 220ms));
  EXPECT_TRUE(settle.settled(start + 221ms));
}

}  // namespace
}  // namespace vesk_toolkit_gtk::toolbar
