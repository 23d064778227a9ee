/*
 * Checks toolbar editing at three levels: operations that insert or remove items, patches that
 * change one field of an item found by id, and a mirror that wraps an item list with lookups and
 * the same edits. A patch returns whether it fitted the item's kind, and a refused one must leave
 * the list untouched. Ids need not be unique, so the tests also settle which duplicate is
 * affected. Most patch tests compare an edited list with a freshly built sample.
 */
#include "vesk_spec/toolbar.hpp"

#include <gtest/gtest.h>

using namespace vesk_spec;

namespace {

ToolbarItem item(std::string id, ToolbarItemKind kind = ToolbarItemKind::Button{},
                 std::uint64_t action = 0) {
  ToolbarItem result;
  result.id = std::move(id);
  // Copied from result.id because the parameter was moved from on the line above.
  result.label = result.id;
  result.kind = std::move(kind);
  result.action = action;
  return result;
}

std::vector<std::string> ids(const std::vector<ToolbarItem>& items) {
  std::vector<std::string> result;
  for (const auto& entry : items) result.push_back(entry.id);
  return result;
}

// A toolbar with one item of each interactive kind.
std::vector<ToolbarItem> sample() {
  // Other tests rely on this order and address items by position, such as 2 for the search field
  // and 3 for the segments, so new kinds belong at the end.
  return {
      item("button"),
      item("toggle", ToolbarItemKind::Toggle{false}),
      item("search", ToolbarItemKind::Search{"", "Search", {}}),
      item("segments", ToolbarItemKind::Segmented{{{"A", std::nullopt}, {"B", Symbol::Star}}, 0}),
      item("menu", ToolbarItemKind::Menu{{MenuItem::Separator{}}}),
  };
}

TEST(ToolbarOpTest, InsertClampsAndRemoveTakesEveryMatch) {
  std::vector<ToolbarItem> items = {item("a"), item("b")};
  // Position 99 is past the end, so "z" is appended. With "first" put at 0 the list is first, a,
  // b, z, and the second "b" then goes in at 2, ahead of the existing one.
  ToolbarOp(ToolbarOp::Insert{item("z"), 99}).apply_to(items);
  ToolbarOp(ToolbarOp::Insert{item("first"), 0}).apply_to(items);
  ToolbarOp(ToolbarOp::Insert{item("b"), 2}).apply_to(items);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"first", "a", "b", "b", "z"}));
  ToolbarOp(ToolbarOp::Remove{"b"}).apply_to(items);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"first", "a", "z"}));
  // Removing an unknown id is not an error and changes nothing.
  ToolbarOp(ToolbarOp::Remove{"missing"}).apply_to(items);
  EXPECT_EQ(items.size(), 3u);
}

TEST(ToolbarPatchTest, ChangesApplyOnlyToFittingKinds) {
  struct Case {
    const char* name;
    ToolbarPatch patch;
    bool applies;
  };
  // The segmented item has two segments, so index 1 is the last that fits and 2 is refused.
  // Enabling and labelling are tried on a menu and a button; the other changes are tied to
  // particular kinds.
  const Case cases[] = {
      {"probe search", {"search", toolbar::Probe{}}, true},
      {"probe button", {"button", toolbar::Probe{}}, false},
      {"text on search", {"search", toolbar::SetText{"milk"}}, true},
      {"text on toggle", {"toggle", toolbar::SetText{"milk"}}, false},
      {"toggle on toggle", {"toggle", toolbar::SetToggle{true}}, true},
      {"toggle on button", {"button", toolbar::SetToggle{true}}, false},
      {"select last segment", {"segments", toolbar::SetSelected{1}}, true},
      {"select past the segments", {"segments", toolbar::SetSelected{2}}, false},
      {"select on search", {"search", toolbar::SetSelected{0}}, false},
      {"enable menu", {"menu", toolbar::SetEnabled{false}}, true},
      {"choices on search", {"search", toolbar::SetChoices{{"All", "Mine"}}}, true},
      {"choices on menu", {"menu", toolbar::SetChoices{{"All"}}}, false},
      {"label on button", {"button", toolbar::SetLabel{"Go", "Go now"}}, true},
      {"placeholder on search", {"search", toolbar::SetPlaceholder{"Find"}}, true},
      {"placeholder on toggle", {"toggle", toolbar::SetPlaceholder{"Find"}}, false},
      {"unknown id", {"nothing", toolbar::SetEnabled{true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ToolbarItem> items = sample();
    EXPECT_EQ(c.patch.apply_to(items), c.applies);
    // A probe reports whether it would fit and changes nothing even when it returns true.
    if (!c.applies || std::holds_alternative<toolbar::Probe>(c.patch.change)) {
      EXPECT_EQ(items, sample());  // nothing changed
    } else {
      // This holds only while the applied values in the table differ from the sample's; a new case
      // that sets a value already there would fail here.
      EXPECT_NE(items, sample());
    }
  }
}

TEST(ToolbarPatchTest, AppliedValuesLandInTheFirstMatchingItem) {
  std::vector<ToolbarItem> items = sample();
  // A second item with the id "search" lands at index 5, to show that patches stop at the first
  // match.
  items.push_back(item("search", ToolbarItemKind::Search{}));
  EXPECT_TRUE(ToolbarPatch({"search", toolbar::SetText{"milk"}}).apply_to(items));
  EXPECT_TRUE(ToolbarPatch({"search", toolbar::SetChoices{{"All", "Mine"}}}).apply_to(items));
  EXPECT_TRUE(ToolbarPatch({"search", toolbar::SetPlaceholder{"Find"}}).apply_to(items));
  // The three patches add up: each replaces its own field and leaves the others as they were.
  EXPECT_EQ(std::get<toolbar::Search>(items[2].kind),
            (toolbar::Search{"milk", "Find", {"All", "Mine"}}));
  // The duplicate still has its default contents.
  EXPECT_EQ(std::get<toolbar::Search>(items[5].kind), toolbar::Search{});

  EXPECT_TRUE(ToolbarPatch({"segments", toolbar::SetSelected{1}}).apply_to(items));
  EXPECT_EQ(std::get<toolbar::Segmented>(items[3].kind).selected, 1u);
  EXPECT_TRUE(ToolbarPatch({"toggle", toolbar::SetToggle{true}}).apply_to(items));
  EXPECT_TRUE(std::get<toolbar::Toggle>(items[1].kind).on);

  items[0].tooltip = "old";
  EXPECT_TRUE(ToolbarPatch({"button", toolbar::SetLabel{"Go", std::nullopt}}).apply_to(items));
  EXPECT_EQ(items[0].label, "Go");
  EXPECT_EQ(items[0].tooltip, std::nullopt);  // an absent tooltip clears it
  EXPECT_TRUE(ToolbarPatch({"button", toolbar::SetEnabled{false}}).apply_to(items));
  EXPECT_FALSE(items[0].enabled);
}

TEST(ToolbarMirrorTest, LookupsInsertAndRemove) {
  // Two items share the id "a" but differ in action, so the action tells which of them a lookup or
  // removal picked.
  ToolbarMirror mirror({item("a", ToolbarItemKind::Button{}, 0),
                        item("b", ToolbarItemKind::Button{}, 7),
                        item("a", ToolbarItemKind::Button{}, 9)});
  ASSERT_NE(mirror.get("a"), nullptr);
  EXPECT_EQ(mirror.get("a")->action, 0u);
  EXPECT_EQ(mirror.get("zz"), nullptr);
  // Zero means that an item has no action, so it never matches a lookup.
  EXPECT_EQ(mirror.by_action(0), nullptr);  // even though "a" has action 0
  ASSERT_NE(mirror.by_action(9), nullptr);
  EXPECT_EQ(mirror.by_action(9)->id, "a");
  EXPECT_EQ(mirror.by_action(8), nullptr);

  // Takes out the first match only and hands it back, whereas ToolbarOp::Remove drops all items
  // with the id. The "a" with action 9 stays.
  const auto removed = mirror.remove("a");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->action, 0u);
  EXPECT_EQ(ids(mirror.items()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(mirror.remove("missing"), std::nullopt);

  // An index past the end appends here too; "middle" then goes in between "b" and "a".
  mirror.insert(10, item("end"));
  mirror.insert(1, item("middle"));
  EXPECT_EQ(ids(mirror.items()), (std::vector<std::string>{"b", "middle", "a", "end"}));
  mirror.apply(ToolbarOp::Remove{"middle"});
  EXPECT_EQ(ids(mirror.items()), (std::vector<std::string>{"b", "a", "end"}));
  EXPECT_TRUE(mirror.patch({"end", toolbar::SetEnabled{false}}));
  EXPECT_FALSE(mirror.get("end")->enabled);
  // The item is found, but a button does not fit a probe, so the mirror passes on the patch's
  // refusal.
  EXPECT_FALSE(mirror.patch({"end", toolbar::Probe{}}));
}

TEST(ToolbarValueTest, CasesWithTheSamePayloadDiffer) {
  EXPECT_EQ(ToolbarValue(ToolbarValue::Text{"a"}), ToolbarValue(ToolbarValue::Text{"a"}));
  // The payload string is equal; only the case that holds it differs, and that must be enough to
  // tell the values apart.
  EXPECT_NE(ToolbarValue(ToolbarValue::Text{"a"}), ToolbarValue(ToolbarValue::Submitted{"a"}));
  EXPECT_NE(ToolbarValue(ToolbarValue::Selected{1}), ToolbarValue(ToolbarValue::Selected{2}));
  // Fixes the position of alternatives within the variant: a default-made kind holds the first,
  // and Space is the seventh.
  EXPECT_EQ(ToolbarItemKind().index(), 0u);
  EXPECT_EQ(ToolbarItemKind(ToolbarItemKind::Space{}).index(), 6u);
}

}  // namespace
