// Operations on driven outlines: the tree-access wrappers, scripted moves through the driver's
// guard, context menus and moves offered to the native outline, rebinding a reused cell to
// another item, and the rows an outline shows.
#include "support/cell_fixture.hpp"

#include <vesk_core/tree_driver/outline_ops.hpp>

#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tree_driver::VisibleRow;
namespace props = vesk_spec::props;

// Items by parent (0 for the root).
using Children = std::map<std::uint64_t, std::vector<std::uint64_t>>;

// Builds a driver whose four lookups answer from fixed tables. Each closure holds its own copy of
// its table, so the driver can be moved and kept after the arguments are gone. Key 0 stands for
// the root in the table, so no item used here may have the id 0.
tree_driver::TreeDriver over(const Children& children, std::vector<std::uint64_t> expandable,
                             std::vector<std::uint64_t> expanded) {
  tree_driver::TreeDriver made;
  // A parent that is missing from the table counts as having no children, so leaves such as 100
  // need no entry of their own.
  made.child_count = [children](std::optional<std::uint64_t> parent) -> std::uint64_t {
    auto it = children.find(parent.value_or(0));
    return it != children.end() ? it->second.size() : 0;
  };
  // Unlike the count, this throws std::out_of_range for an unknown parent or index, so an outline
  // that asks past the count fails the test loudly.
  made.child_at = [children](std::optional<std::uint64_t> parent, std::uint64_t index) {
    return children.at(parent.value_or(0)).at(index);
  };
  made.is_expandable = [expandable](std::uint64_t item) {
    return std::ranges::find(expandable, item) != expandable.end();
  };
  made.is_expanded = [expanded](std::uint64_t item) {
    return std::ranges::find(expanded, item) != expanded.end();
  };
  return made;
}

TEST(OutlineRowsTest, OnlyItemsThatAreExpandableAndExpandedShowTheirChildren) {
  // 1 (open) holds 10 (open) holding 100; 2 is expanded but not expandable; 3 is expandable
  // but closed.
  const Children children = {{0, {1, 2, 3}}, {1, {10, 11}}, {10, {100}}, {2, {20}}, {3, {30}}};
  // The second number of a row is its depth, 0 for items of the root. A child's whole subtree
  // comes before its next sibling: 100 at depth 2 follows 10, and 11 at depth 1 comes after it.
  const auto rows = tree_driver::tree_visible_rows(over(children, {1, 10, 3}, {1, 10, 2}));
  EXPECT_THAT(rows, ElementsAre(VisibleRow{1, 0}, VisibleRow{10, 1}, VisibleRow{100, 2},
                                VisibleRow{11, 1}, VisibleRow{2, 0}, VisibleRow{3, 0}));
  EXPECT_THAT(tree_driver::tree_visible_rows(over({}, {}, {})), IsEmpty());
}

class OutlineOps : public CellFixture {
 protected:
  // Makes an attached outline with no driver installed. Tests call install_tree on it themselves,
  // or use it bare to see what the wrappers answer without a tree.
  RNode outline_node() {
    const RNode outline =
        tree_->create_node("vesk.tree", props::TreeProps{}, std::make_shared<Fill>(), {}, true,
                           true, vesk_reactive::Scope::current());
    tree_->attach(root(), outline);
    return outline;
  }
  // Two root items, 7 and 9, neither expandable, with no moves, menu or id lookup; tests add those
  // to the returned value before installing it. The cell builder captures the fixture, so the
  // driver must not be used after the fixture is destroyed.
  tree_driver::TreeDriver driver() {
    tree_driver::TreeDriver made = over({{0, {7, 9}}}, {}, {});
    made.build_cell = [this](std::uint64_t item, RNode host) { return build("item", item, host); };
    return made;
  }
  // Dereferences the tree source held by the recorded view, so install_tree must have run on the
  // outline first.
  const vesk_spec::TreeSource& source(RNode outline) {
    return *view_of(outline).rows().tree_source;
  }
  std::vector<props::TreePatch> patches(RNode outline) {
    return view_of(outline).patches_of<props::TreePatch>();
  }
};

TEST_F(OutlineOps, ScriptedMovesGoThroughTheGuard) {
  std::vector<std::string> moved;
  tree_driver::TreeDriver movable = driver();
  // The first callback is the guard, and its true means deny: moves of 9 are refused and moves of
  // 7 go through. The second performs the move.
  movable.moves = tree_driver::TreeMovesDriver{
      [](std::uint64_t item, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
        return item == 9;
      },
      [&](std::uint64_t item, std::optional<std::uint64_t> parent,
          std::optional<std::uint64_t> index) {
        // An absent parent is written as 0 and an absent index as 99, which keeps "append"
        // distinct from index 0 in the expected strings.
        moved.push_back(std::to_string(item) + " to " + std::to_string(parent.value_or(0)) + "/" +
                        std::to_string(index.value_or(99)));
      }};
  const RNode outline = outline_node();
  tree_driver::install_tree(outline, std::move(movable));
  const RNode fixed = outline_node();
  tree_driver::install_tree(fixed, driver());

  EXPECT_TRUE(tree_driver::tree_try_move(outline, 7, 9, 0).has_value());
  EXPECT_EQ(tree_driver::tree_try_move(outline, 9, std::nullopt, std::nullopt),
            std::unexpected(std::string("move denied by the guard")));
  // A driver without moves and a node without a driver give different errors, so a caller can tell
  // a fixed outline from a wrong node.
  EXPECT_EQ(tree_driver::tree_try_move(fixed, 7, std::nullopt, 1),
            std::unexpected(std::string("tree is not movable")));
  EXPECT_EQ(tree_driver::tree_try_move(outline_node(), 7, std::nullopt, 1),
            std::unexpected(std::string("no tree at this node")));
  // The denied move of 9 left no entry, so the guard's refusal stops the move callback from
  // running at all.
  EXPECT_THAT(moved, ElementsAre("7 to 9/0"));
  EXPECT_TRUE(patches(outline).empty());  // no reload

  // The native outline is offered the same guard as a verdict.
  ASSERT_TRUE(source(outline).moves);
  EXPECT_EQ(source(outline).moves->verdict(9, std::nullopt, 0), vesk_spec::MoveVerdict::Refuse);
  EXPECT_EQ(source(outline).moves->verdict(7, std::nullopt, 0), vesk_spec::MoveVerdict::Allow);
  // A native drop runs the same move callback as a scripted move; its missing index shows up as 99
  // below.
  EXPECT_TRUE(source(outline).moves->drop(7, 9, std::nullopt));
  EXPECT_THAT(moved, ElementsAre("7 to 9/0", "7 to 9/99"));
  EXPECT_FALSE(source(fixed).moves);
  EXPECT_FALSE(source(fixed).menu);
}

TEST_F(OutlineOps, TheWrappersReachTheNativeOutline) {
  tree_driver::TreeDriver made = driver();
  made.key_for_id = [](const std::string& id) -> std::optional<std::uint64_t> {
    return id == "seven" ? std::optional<std::uint64_t>(7) : std::nullopt;
  };
  // The menu has as many entries as the item's id, so a size of 3 for item 3 proves that the id
  // reached the callback.
  made.context_menu = [](std::uint64_t item) {
    return std::vector<vesk_spec::MenuItem>(static_cast<std::size_t>(item));
  };
  const RNode outline = outline_node();
  tree_driver::install_tree(outline, std::move(made));
  const auto installed = tree_driver::tree_driver(outline);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->key_for_id("seven"), 7u);
  EXPECT_EQ(tree_driver::tree_driver(outline_node()), nullptr);
  ASSERT_TRUE(source(outline).menu);
  EXPECT_EQ(source(outline).menu(3).size(), 3u);

  tree_driver::tree_reload(outline);
  tree_driver::tree_set_expanded(outline, 7, true);
  tree_driver::tree_set_selected(outline, {9});
  tree_driver::tree_reveal(outline, 9);
  // Each wrapper sends exactly one patch, in call order, and installing the driver sent none
  // before them.
  EXPECT_THAT(patches(outline),
              ElementsAre(props::TreePatch(props::TreePatch::Reload{}),
                          props::TreePatch(props::TreePatch::SetExpanded{7, true}),
                          props::TreePatch(props::TreePatch::Select{{9}}),
                          props::TreePatch(props::TreePatch::Reveal{9})));
}

TEST_F(OutlineOps, ACellBoundToOneItemIsReboundToAnother) {
  const RNode outline = outline_node();
  tree_driver::install_tree(outline, driver());
  void* native = toolkit_->make_cell("vesk.tree_cell");
  // The content built for 7 survives the recycle: binding the same native cell to 9 journals a
  // rebind instead of a second build.
  source(outline).bind(7, native);
  source(outline).recycle(native);
  source(outline).bind(9, native);
  EXPECT_THAT(journal_, ElementsAre("item 7", "rebind item 9"));
}

}  // namespace
}  // namespace vesk_core::testing
