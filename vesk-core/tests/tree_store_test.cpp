// The node store and its structure: native indices, moving, re-ordering, removal and the
// release of removed views in walk order.
#include "support/tree_fixture.hpp"

#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TreeStore : public TreeFixture {
 protected:
  // Builds the name under which the root's view appears in the log, from the serial the recorder
  // gave it, so that whole log lines can be compared.
  std::string root_name() const {
    return "view#" +
           std::to_string(
               vesk_testing::RecordingToolkit::recorded(*tree_->node_handle_any(root())).serial);
  }
};

TEST_F(TreeStore, LayoutOnlyChildGivesItsLeavesTheirNativeIndicesAndMovesLaterSiblings) {
  const RNode parent = native();
  tree_->attach(root(), parent);
  const RNode a = native();
  const RNode b = native();
  // The slot stands between a and b but has no view, so it takes no native index: a is at 0 and b
  // at 1.
  const RNode slot = layout_only();
  tree_->attach(parent, a);
  tree_->attach(parent, slot);
  tree_->attach(parent, b);
  EXPECT_THAT(view_of(parent).child_nodes(), ElementsAre(tree::to_node_id(a), tree::to_node_id(b)));

  const RNode group = layout_only();
  const RNode leaf1 = native();
  const RNode leaf2 = native();
  tree_->attach(group, leaf1);
  tree_->attach(group, leaf2);
  // Leaves attached to a view-less group without a parent are first put into the root view. Those
  // log lines are dropped here so that only the attach of the group itself is compared.
  toolkit_->clear_log();
  tree_->attach(slot, group);

  // One view, a, comes before the slot, so the leaves land at 1 and 2. The two view-less levels
  // between them and the parent add nothing to the index.
  EXPECT_THAT(log_of("insert"), ElementsAre("insert " + name(parent) + " " + name(leaf1) + " 1",
                                            "insert " + name(parent) + " " + name(leaf2) + " 2"));
  // B now sits at index 3.
  EXPECT_THAT(view_of(parent).child_nodes(),
              ElementsAre(tree::to_node_id(a), tree::to_node_id(leaf1), tree::to_node_id(leaf2),
                          tree::to_node_id(b)));
}

TEST_F(TreeStore, InsertionInTheMiddleCountsTheNativeViewsBefore) {
  const RNode parent = native();
  tree_->attach(root(), parent);
  std::vector<RNode> children;
  for (int i = 0; i < 6; ++i) {
    // Even children have a view and odd ones do not, so child positions and native indices drift
    // apart along the row.
    children.push_back(i % 2 == 0 ? native() : layout_only());
    tree_->attach(parent, children.back());
  }
  // Views: 0, 2, 4. A new view at child position 5 (before child 5) goes to native index 3,
  // one at position 1 goes to native index 1.
  const RNode late = native();
  const RNode early = native();
  toolkit_->clear_log();
  tree_->attach_at(parent, late, 5);
  // The view inserted just before lies after position 1 and must not be counted: only child 0
  // comes first.
  tree_->attach_at(parent, early, 1);
  EXPECT_THAT(log_of("insert"), ElementsAre("insert " + name(parent) + " " + name(late) + " 3",
                                            "insert " + name(parent) + " " + name(early) + " 1"));
}

TEST_F(TreeStore, ViewlessSubtreeMakesNoNativeCallButInvalidates) {
  const RNode parent = native();
  tree_->attach(root(), parent);
  // Clears the dirty state, so that the flags found after the attach can only have been set by it.
  tree_->layout_if_needed();
  ASSERT_FALSE(tree_->layout_dirty());
  toolkit_->clear_log();
  const RNode empty = layout_only();
  tree_->attach(parent, empty);
  EXPECT_THAT(log_of("insert"), IsEmpty());
  EXPECT_TRUE(tree_->layout_dirty());
  // The mark has to travel from the parent up to the root, even though no native view changed.
  EXPECT_TRUE(tree_->node_data(parent)->needs_layout);
  EXPECT_TRUE(tree_->node_data(root())->needs_layout);
}

TEST_F(TreeStore, AttachAtPastTheEndAppends) {
  const RNode a = native();
  const RNode b = native();
  tree_->attach(root(), a);
  // With one child present, 99 is taken as the end of the list and not as an error.
  tree_->attach_at(root(), b, 99);
  EXPECT_EQ(tree_->first_child(root()), a);
  EXPECT_EQ(tree_->child_count(root()), 2u);
  EXPECT_EQ(tree_->parent_of(b), root());
}

TEST_F(TreeStore, DetachedViewlessChainUsesTheFirstWindowRootsView) {
  const RNode host = layout_only();  // never attached
  const RNode leaf = native();
  tree_->attach(host, leaf);
  // The chain upwards ends without a view or a parent, so the leaf goes into the root window's
  // view, at index 0 as that view is still empty.
  EXPECT_THAT(log_of("insert"), ElementsAre("insert " + root_name() + " " + name(leaf) + " 0"));
}

TEST_F(TreeStore, AttachToStaleKeysStops) {
  const RNode gone = native();
  tree_->remove_subtree(gone);
  const RNode child = native();
  // In each of the two calls just one key is stale, so the message shows which side was found
  // missing.
  EXPECT_THAT([&] { tree_->attach(gone, child); },
              ::testing::ThrowsMessage<vesk::FatalError>("attach to missing parent"));
  EXPECT_THAT([&] { tree_->attach(root(), gone); },
              ::testing::ThrowsMessage<vesk::FatalError>("attach missing child"));
}

TEST_F(TreeStore, ReparentRules) {
  const RNode a = native();
  const RNode b = native();
  const RNode inner = native();
  tree_->attach(root(), a);
  tree_->attach(root(), b);
  tree_->attach(a, inner);
  toolkit_->clear_log();

  // Moving a node to the parent it already has succeeds without any native call, so the order of
  // the children is left alone as well.
  EXPECT_TRUE(tree_->reparent(inner, a));  // already there
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  // Accepting this would close a loop, with a under inner and inner under a, and no walk over the
  // tree would end.
  EXPECT_FALSE(tree_->reparent(a, inner));   // into its own descendant
  EXPECT_FALSE(tree_->reparent(root(), a));  // a window root
  const RNode stale = native();
  tree_->remove_subtree(stale);
  EXPECT_FALSE(tree_->reparent(stale, a));
  EXPECT_FALSE(tree_->reparent(a, stale));

  // Making and removing the stale node wrote to the log, so it is cleared before the move whose
  // calls are compared.
  toolkit_->clear_log();
  EXPECT_TRUE(tree_->reparent(inner, b));
  // The view leaves its old parent before it enters the new one, so it is never held by two
  // parents at a time.
  EXPECT_THAT(toolkit_->log(), ElementsAre("remove " + name(a) + " " + name(inner),
                                           "insert " + name(b) + " " + name(inner) + " 0"));
  EXPECT_EQ(tree_->child_count(a), 0u);
  EXPECT_EQ(tree_->parent_of(inner), b);
}

TEST_F(TreeStore, ReorderMovesEveryNativeViewOfTheAncestorOnlyWhenTheOrderChanges) {
  const RNode parent = native();
  tree_->attach(root(), parent);
  const RNode a = native();
  const RNode wrapper = layout_only();
  const RNode b = native();
  tree_->attach(parent, a);
  tree_->attach(parent, wrapper);
  tree_->attach(wrapper, b);
  toolkit_->clear_log();

  // Passing the present order again must cost nothing on the native side.
  tree_->reorder_children(parent, {a, wrapper});
  EXPECT_THAT(toolkit_->log(), IsEmpty());

  tree_->reorder_children(parent, {wrapper, a});
  // The wrapper has no view, so b stands in its place at 0 and a follows at 1. The order is given
  // in child nodes, the native calls in views.
  EXPECT_THAT(toolkit_->log(), ElementsAre("move_child " + name(parent) + " " + name(b) + " 0",
                                           "move_child " + name(parent) + " " + name(a) + " 1"));
  EXPECT_THAT(view_of(parent).child_nodes(), ElementsAre(tree::to_node_id(b), tree::to_node_id(a)));
}

TEST_F(TreeStore, RemovedViewsAreReleasedByTheNextPassInWalkOrder) {
  const RNode top = native();
  tree_->attach(root(), top);
  const RNode first = native();
  const RNode wrapper = layout_only();
  const RNode deep = native();
  // A different kind from the rest, so that the kinds in the release_piece lines can be told
  // apart.
  const RNode last = native("vesk.button", vesk_spec::props::ButtonProps{.title = "Go"});
  tree_->attach(top, first);
  tree_->attach(top, wrapper);
  tree_->attach(wrapper, deep);
  tree_->attach(top, last);
  tree_->layout_if_needed();
  toolkit_->clear_log();

  tree_->remove_subtree(top);
  // One native call is enough: the views below go with the view of the removed top. The records of
  // all five nodes are gone at once, while the views wait.
  EXPECT_THAT(toolkit_->log(), ElementsAre("remove " + root_name() + " " + name(top)));
  for (const RNode node : {top, first, wrapper, deep, last}) {
    EXPECT_FALSE(tree_->node_exists(node));
  }
  // Removal only queues the views; nothing is released until the next layout pass.
  EXPECT_FALSE(view_of(first).released);

  toolkit_->clear_log();
  tree_->layout_if_needed();
  // The walk takes the last child first, then goes down the others.
  EXPECT_THAT(log_of("release"), ElementsAre("release " + name(top), "release " + name(last),
                                             "release " + name(deep), "release " + name(first)));
  EXPECT_THAT(log_of("release_piece"), ElementsAre("release_piece vesk.container " + name(top),
                                                   "release_piece vesk.button " + name(last),
                                                   "release_piece vesk.container " + name(deep),
                                                   "release_piece vesk.container " + name(first)));
  // The pass must empty the queue, or the same views would be released again by a later one.
  EXPECT_TRUE(tree_->pending_releases().empty());
}

TEST_F(TreeStore, RemovingAnAnchorClosesItsPopoverAndReleasesItsContent) {
  const RNode anchor = native();
  tree_->attach(root(), anchor);
  const RNode content = native();
  const RNode inside = native();
  tree_->attach(content, inside);
  // The popover is entered by hand in the two places that know it, the map from anchor to content
  // and the window list. The content is not a child of the anchor, so removing the anchor's
  // subtree alone would never reach it.
  tree_->popovers()[anchor] = content;
  tree_->windows().push_back(tree::WindowEntry{content, anchor, 200, 100});
  toolkit_->clear_log();

  tree_->remove_subtree(anchor);
  EXPECT_THAT(log_of("close_popover"), ElementsAre("close_popover " + name(content)));
  EXPECT_FALSE(tree_->node_exists(content));
  EXPECT_FALSE(tree_->node_exists(inside));
  // Only the main window is left: both the window entry and the map entry of the popover are
  // cleared.
  EXPECT_EQ(tree_->windows().size(), 1u);
  EXPECT_TRUE(tree_->popovers().empty());
}

TEST_F(TreeStore, RemovingAListDisposesEveryBoundCellScopeAndDropsCellViewsAtOnce) {
  const RNode list = native("vesk.list", vesk_spec::AnyRecord{});
  tree_->attach(root(), list);
  // The state is filled in directly, without a native list, so that the test covers nothing but
  // what removal does with bound cells.
  list::ListState state;
  state.driver = std::make_shared<list::ListDriver>();
  std::vector<vesk_reactive::Scope> scopes;
  std::vector<RNode> hosts;
  for (list::CellKey key = 1; key <= 2; ++key) {
    const RNode host = native("vesk.list_cell", vesk_spec::AnyRecord{});
    // A detached scope has no parent that could end it, so only the removal of the list can be
    // what disposes it.
    const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
    list::BoundCell cell;
    cell.host = host;
    cell.scope = scope;
    state.cells.emplace(key, cell);
    scopes.push_back(scope);
    hosts.push_back(host);
  }
  tree_->list_states().emplace(list, std::move(state));

  // The hosts were never attached below the list. They are reached through the cells in its state,
  // which has to be read before it is erased.
  tree_->remove_subtree(list);
  for (const auto& scope : scopes) EXPECT_FALSE(scope.is_alive());
  for (const RNode host : hosts) EXPECT_FALSE(tree_->node_exists(host));
  EXPECT_TRUE(tree_->list_states().empty());
  // Only the list's own view waits for release; the native list owns its cells.
  ASSERT_EQ(tree_->pending_releases().size(), 1u);
  EXPECT_EQ(tree_->pending_releases().front().first, "vesk.list");
}

TEST_F(TreeStore, QueriesAnswerNothingForStaleKeysAndRoots) {
  const RNode gone = native();
  tree_->remove_subtree(gone);
  EXPECT_FALSE(tree_->node_exists(gone));
  EXPECT_EQ(tree_->child_count(gone), 0u);
  EXPECT_EQ(tree_->node_kind(gone), std::nullopt);
  EXPECT_EQ(tree_->first_child(gone), std::nullopt);
  EXPECT_EQ(tree_->node_handle_any(gone), std::nullopt);
  // A root answers the same as a stale key here, so the missing parent alone does not tell that a
  // node is gone.
  EXPECT_EQ(tree_->parent_of(root()), std::nullopt);
  EXPECT_EQ(tree_->node_kind(root()), "vesk.container");
  // A new node in the freed slot does not answer to the old key.
  const RNode again = native();
  // The slot is used again, so the index is equal and the version alone keeps the two keys apart.
  // An index kept without its version could name the wrong node.
  EXPECT_EQ(again.index, gone.index);
  EXPECT_NE(again, gone);
  EXPECT_FALSE(tree_->node_exists(gone));
}

TEST_F(TreeStore, NodeIdsRoundTripThroughKeys) {
  const RNode node = native();
  const vesk_spec::NodeId id = tree::to_node_id(node);
  // The version fills the upper 32 bits and the index the lower ones: version 2 with index 5 gives
  // 2 * 4294967296 + 5 = 8589934597. The version is widened before the shift so that its bits are
  // not lost.
  EXPECT_EQ(id.value, (std::uint64_t{node.version} << 32) | node.index);
  EXPECT_EQ(tree::from_node_id(id), node);
  EXPECT_EQ(view_of(node).node, id);
}

// ---- Placements ----

class Placements : public TreeStore {
 protected:
  // Views are compared by their serials, which are plain numbers and print readably when a check
  // fails.
  static std::uint64_t serial(const vesk_spec::View& view) {
    return vesk_testing::RecordingToolkit::recorded(view).serial;
  }
  // The views the native view of `node` should hold, in order, read from the records alone: each
  // child's view, a view-less child standing for its own children's.
  std::vector<std::uint64_t> expected_subviews(RNode node) const {
    std::vector<std::uint64_t> serials;
    // The lambda receives itself as its first argument, which is how it can call itself without a
    // named function.
    const auto add = [&](const auto& self, RNode child) -> void {
      // A child with a view ends the descent: whatever lies below it belongs to that child's own
      // view and not to this one.
      if (const auto view = tree_->node_handle_any(child)) {
        serials.push_back(serial(*view));
        return;
      }
      for (const RNode grandchild : tree_->node_data(child)->children) self(self, grandchild);
    };
    for (const RNode child : tree_->node_data(node)->children) add(add, child);
    return serials;
  }
  // Every node under `node` counts the native views its children stand for, and every native
  // view holds exactly the views the records put in it.
  void expect_views_as_recorded(RNode node) const {
    const std::vector<std::uint64_t> expected = expected_subviews(node);
    // This count is kept for view-less nodes too, since an insertion further along has to know how
    // many views they stand for.
    EXPECT_EQ(tree_->node_data(node)->native_below, expected.size()) << name(node);
    if (const auto view = tree_->node_handle_any(node)) {
      std::vector<std::uint64_t> held;
      for (const vesk_spec::View& child :
           vesk_testing::RecordingToolkit::recorded(*view).children) {
        held.push_back(serial(child));
      }
      // Compared as ordered lists, so a view in the wrong place fails as surely as one that is
      // missing.
      EXPECT_EQ(held, expected) << name(node);
    }
    for (const RNode child : tree_->node_data(node)->children) expect_views_as_recorded(child);
  }
};

// Attaching, inserting, re-ordering, moving, removing, replacing views and reusing freed slots
// read the placements rather than the records: after each change the back end's views must
// still be what the records describe.
TEST_F(Placements, EveryStructureChangeLeavesTheNativeViewsAsTheRecordsDescribe) {
  const RNode parent = native();
  const RNode other = native();
  const RNode a = native();
  const RNode b = native();
  const RNode c = native();
  const RNode wrapper = layout_only();
  const RNode leaf1 = native();
  const RNode leaf2 = native();
  // The field and the label are here because a later step makes the back end replace their views.
  const RNode field = native("vesk.text_field", vesk_spec::props::TextFieldProps{});
  const RNode label = native("vesk.label", vesk_spec::props::LabelProps{});
  const vesk_spec::View field_before = *tree_->node_handle_any(field);
  const vesk_spec::View label_before = *tree_->node_handle_any(label);

  struct Step {
    std::string what;
    std::function<void()> run;
  };
  // The steps build on each other: each one starts from the tree the last one left, so they cannot
  // be re-ordered or run alone.
  const std::vector<Step> steps = {
      {"attach",
       [&] {
         tree_->attach(root(), parent);
         tree_->attach(root(), other);
         // The wrapper has no parent yet, so leaf1 first goes into the root view. Attaching the
         // wrapper below must then bring it over to the parent's view.
         tree_->attach(wrapper, leaf1);
         tree_->attach(parent, a);
         tree_->attach(parent, wrapper);
         tree_->attach(parent, b);
         tree_->attach(wrapper, leaf2);  // under a view-less node already in place
         tree_->attach(parent, field);
         tree_->attach(parent, label);
       }},
      {"insert at an index",
       [&] {
         tree_->attach_at(parent, c, 1);
         const RNode empty = layout_only();
         // The empty node takes child position 0 and shifts every child by one, while the native
         // indices must stay as they are.
         tree_->attach_at(parent, empty, 0);
       }},
      {"reorder under the native parent",
       [&] {
         // A copy, so that the new order is not read from the very list that the call changes.
         std::vector<RNode> reversed = tree_->node_data(parent)->children;
         std::reverse(reversed.begin(), reversed.end());
         tree_->reorder_children(parent, reversed);
       }},
      {"reorder under a view-less node",
       [&] {
         tree_->reorder_children(wrapper, {leaf2, leaf1});
       }},
      {"replace views",
       [&] {
         tree_->set_node_input_traits(field, vesk_spec::InputTraits{.secure = true});
         toolkit_->answers().selectable_rebuilds = true;
         tree_->set_node_selectable(label, true);
         // Unless the views were really replaced, the next step would prove nothing about
         // re-ordering them. A failed assertion here leaves only this step's function.
         ASSERT_NE(*tree_->node_handle_any(field), field_before);
         ASSERT_NE(*tree_->node_handle_any(label), label_before);
       }},
      {"reorder the replaced views",
       [&] {
         std::vector<RNode> rotated = tree_->node_data(parent)->children;
         // Takes the first two children to the end, so the replaced label and field change places
         // with the others: label, field, b becomes b, and so on, then label, field.
         std::rotate(rotated.begin(), rotated.begin() + 2, rotated.end());
         tree_->reorder_children(parent, rotated);
       }},
      {"move",
       [&] {
         ASSERT_TRUE(tree_->reparent(b, other));
         ASSERT_TRUE(tree_->reparent(wrapper, other));
         // The wrapper already lies under other, so the field passes through a view-less node into
         // the view of other.
         ASSERT_TRUE(tree_->reparent(field, wrapper));
       }},
      {"remove",
       [&] {
         tree_->remove_subtree(a);
         // Takes both leaves and the field along, three views that leave the view of other while b
         // stays.
         tree_->remove_subtree(wrapper);
       }},
      {"reuse the freed slots",
       [&] {
         // The freed slots held views: the new view-less node must not count as native.
         const RNode group = layout_only();
         const RNode inner = native();
         tree_->attach(group, inner);
         // The group goes before b, so its inner view must come at native index 0 and b move to 1.
         tree_->attach_at(other, group, 0);
         tree_->attach_at(parent, native(), 1);
       }},
      {"release", [&] { tree_->layout_if_needed(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    // The first check asks the tree whether its placements agree with its own records, the second
    // compares those records with the views the back end holds. An error in either shows at the
    // step that caused it.
    EXPECT_TRUE(tree_->placements_agree());
    expect_views_as_recorded(root());
  }
}

}  // namespace
}  // namespace vesk_core::testing
