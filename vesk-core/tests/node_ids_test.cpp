// Element ids on nodes: setting them, the families mounted, lookup across windows and detached
// subtrees, setting ids aside and back, element spans over wrapper and target nodes, labels and
// the accessibility listing, and the reset before a remount.
#include "support/tree_fixture.hpp"

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/tree/node_ids.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/window.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace props = vesk_spec::props;

// Sets ids on nodes of the tree the base fixture provides and checks both sides of each change:
// what tree_ stores, and what view_of and the toolkit log show of the back end. The helpers create
// a node and attach it in one step, because lookup depends on which window root a node hangs
// under; a test that needs a detached node calls native() itself. The free functions in tree::
// answer from the same installed tree, so tests mix them with calls on tree_. Window registrations
// are tied to window_scope_, which is disposed before the base fixture tears down.
class NodeIds : public TreeFixture {
 protected:
  void TearDown() override {
    // Goes before the base teardown, so that cleanup tied to the window registrations runs while
    // the base fixture is still set up.
    window_scope_.dispose();
    TreeFixture::TearDown();
  }
  // Registers the window root as a native window, which makes it the focused one.
  void register_window(RNode window) {
    windows::register_window(windows::WindowHandle(window), std::nullopt,
                             vesk_spec::WindowKind::Primary, window_scope_,
                             windows::Tier::Native{});
  }

  // Detached from any surrounding scope, so TearDown has to dispose it.
  vesk_reactive::Scope window_scope_ = vesk_reactive::Scope::detached();

  RNode attached_native(RNode parent, std::string_view kind = "vesk.container") {
    const RNode node = native(kind);
    tree_->attach(parent, node);
    return node;
  }
  RNode attached_layout(RNode parent) {
    const RNode node = layout_only();
    tree_->attach(parent, node);
    return node;
  }
  RNode second_window() {
    // If the reply is not Opened, std::get throws and the test ends here instead of going on with
    // a bad root.
    auto reply = tree_->open_window_root(vesk_spec::WindowOptions{}, false);
    return std::get<tree::WindowRootReply::Opened>(reply).root;
  }
};

TEST_F(NodeIds, AnIdBecomesTheAccessibilityIdentifierAndItsFamilyIsRemembered) {
  EXPECT_THAT(tree_->mounted_id_families(), IsEmpty());
  const RNode done = attached_native(root());
  const RNode other = attached_native(root());
  tree_->set_id(done, "row_done:1");
  tree_->set_id(other, "row_done:2");

  EXPECT_EQ(tree_->node_id(done), "row_done:1");
  // The family is the part before the single colon. Both ids give "row_done", and it is listed
  // once.
  EXPECT_THAT(tree_->mounted_id_families(), ElementsAre("row_done"));
  EXPECT_EQ(tree_->node_a11y(done)->identifier, "row_done:1");
  EXPECT_EQ(view_of(done).input().a11y->identifier, "row_done:1");

  // A replaced id replaces the identifier; the old family stays mounted.
  tree_->set_id(done, "sidebar::item");
  EXPECT_EQ(tree_->node_id(done), "sidebar::item");
  EXPECT_EQ(view_of(done).input().a11y->identifier, "sidebar::item");
  // A double colon does not cut the id: "sidebar::item" is a family of its own, while "row_done:1"
  // was cut to "row_done".
  EXPECT_THAT(tree_->mounted_id_families(), ElementsAre("row_done", "sidebar::item"));
}

TEST_F(NodeIds, AnIdKeepsTheOtherAccessibilityPropertiesAndReappliesATooltip) {
  const RNode button = attached_native(root(), "vesk.button");
  vesk_spec::A11yProps labelled;
  labelled.label = "Save";
  tree_->set_a11y(button, labelled);
  tree_->set_tooltip(button, "Saves the list");
  // Drops the calls made during setup, so the log below holds just what set_id causes.
  toolkit_->clear_log();

  tree_->set_id(button, "save");
  EXPECT_EQ(view_of(button).input().a11y->label, "Save");
  EXPECT_EQ(view_of(button).input().a11y->identifier, "save");
  // The order is part of the check: the tooltip is sent again after the accessibility properties,
  // even though its text has not changed.
  EXPECT_THAT(toolkit_->log(),
              ElementsAre("set_a11y " + name(button), "set_tooltip " + name(button)));
  EXPECT_EQ(view_of(button).input().tooltip, "Saves the list");
}

TEST_F(NodeIds, AViewlessNodeKeepsItsIdWithoutTellingTheBackEnd) {
  const RNode wrapper = attached_layout(root());
  tree_->set_id(wrapper, "wrapper");
  EXPECT_EQ(tree_->node_id(wrapper), "wrapper");
  EXPECT_EQ(tree_->node_a11y(wrapper)->identifier, "wrapper");
  // The log is not cleared in this test, so creating and attaching the wrapper must leave no entry
  // either.
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(NodeIds, StaleNodesDropIdsAndAnswerNothing) {
  const RNode gone = attached_native(root());
  tree_->remove_subtree(gone);
  // The handle outlives its node. Setting an id through it is ignored, and not even the family
  // "ghost" is recorded.
  tree_->set_id(gone, "ghost");
  EXPECT_EQ(tree_->node_id(gone), std::nullopt);
  EXPECT_EQ(tree_->node_a11y(gone), std::nullopt);
  EXPECT_EQ(tree_->find_by_id("ghost"), std::nullopt);
  EXPECT_THAT(tree_->mounted_id_families(), IsEmpty());
}

TEST_F(NodeIds, LookupPrefersTheFocusedWindowAndElseTheFirstWindow) {
  const RNode second = second_window();
  // The second window's node takes the lower slot, so slot order alone would pick it.
  const RNode in_second = attached_native(second);
  const RNode in_first = attached_native(root());
  tree_->set_id(in_second, "search_field");
  tree_->set_id(in_first, "search_field");

  // No window is registered yet, so the first window wins although in_second has the lower slot.
  EXPECT_EQ(tree_->find_by_id("search_field"), in_first);
  // Each registration moves the focus to its window, so after both calls the second window is the
  // focused one.
  register_window(root());
  register_window(second);
  EXPECT_EQ(tree_->find_by_id("search_field"), in_second);
  windows::window_focus_changed(windows::WindowHandle(root()), true);
  EXPECT_EQ(tree_->find_by_id("search_field"), in_first);
  // Lookup compares whole ids; a prefix of "search_field" does not match.
  EXPECT_EQ(tree_->find_by_id("search"), std::nullopt);
}

TEST_F(NodeIds, AMatchOutsideTheTargetWindowIsStillFound) {
  const RNode second = second_window();
  // Never attached, so it has no window root above it. It is created before local below, which
  // gives it the lower slot the last check depends on.
  const RNode detached = native();
  const RNode elsewhere = attached_native(second);
  tree_->set_id(elsewhere, "only_elsewhere");
  tree_->set_id(detached, "only_detached");
  EXPECT_EQ(tree_->find_by_id("only_elsewhere"), elsewhere);
  EXPECT_EQ(tree_->find_by_id("only_detached"), detached);

  // With a match under the target root as well, the target wins over a lower slot elsewhere.
  const RNode local = attached_native(root());
  tree_->set_id(local, "only_detached");
  EXPECT_EQ(tree_->find_by_id("only_detached"), local);
}

TEST_F(NodeIds, IdsSetAsideAreNotFoundUntilTheyAreBroughtBack) {
  const RNode cell = attached_layout(root());
  const RNode inner = attached_native(cell);
  const RNode deeper = attached_native(inner);
  tree_->set_id(inner, "row:1");
  tree_->set_id(deeper, "row_title:1");

  // The ids of inner and deeper, one and two levels below the cell, move into saved_element_id,
  // where lookup does not see them.
  tree_->clear_subtree_ids(cell);
  EXPECT_EQ(tree_->find_by_id("row:1"), std::nullopt);
  EXPECT_EQ(tree_->find_by_id("row_title:1"), std::nullopt);
  // Identifier and families are left alone.
  EXPECT_EQ(tree_->node_a11y(inner)->identifier, "row:1");
  EXPECT_THAT(tree_->mounted_id_families(), ElementsAre("row", "row_title"));

  // An id given in between wins over the saved one.
  tree_->set_id(deeper, "row_title:7");
  tree_->restore_subtree_ids(cell);
  EXPECT_EQ(tree_->find_by_id("row:1"), inner);
  EXPECT_EQ(tree_->node_id(deeper), "row_title:7");
  // The saved "row_title:1" is dropped, not kept, so another restore cannot bring it back over
  // "row_title:7".
  EXPECT_EQ(tree_->node_data(deeper)->saved_element_id, std::nullopt);

  // A stale root is skipped.
  tree_->remove_subtree(cell);
  tree_->clear_subtree_ids(cell);
  tree_->restore_subtree_ids(cell);
}

TEST_F(NodeIds, ElementTargetsAndOutersFollowTheRecordedSpans) {
  const RNode outer = attached_layout(root());
  const RNode target = attached_native(outer);
  // With no span recorded, a node is its own target.
  EXPECT_EQ(tree_->element_target(outer), outer);

  // One call fills both directions: outer leads to target, and target leads back to outer.
  tree_->set_element_target(outer, target);
  EXPECT_EQ(tree_->element_target(outer), target);
  EXPECT_EQ(tree_->element_outer().at(target), outer);

  // A node paired with itself says no more than the default answer, so no entry is stored, here
  // for outers and below for targets.
  tree_->set_element_outer(outer, outer);
  EXPECT_FALSE(tree_->element_outer().contains(outer));
  tree_->set_element_target(target, target);
  EXPECT_FALSE(tree_->element_targets().contains(target));

  // A released target no longer counts.
  tree_->remove_subtree(target);
  EXPECT_EQ(tree_->element_target(outer), outer);
}

TEST_F(NodeIds, WrappersAboveStopAtViewsBranchesAndSixteenWrappers) {
  // root > view > a > b > leaf: b and a are wrappers; the native parent stops the climb.
  const RNode view = attached_native(root());
  const RNode a = attached_layout(view);
  const RNode b = attached_layout(a);
  const RNode leaf = attached_native(b);
  // The climb starts at the parent, so the nearest wrapper comes first. Both b and a have a single
  // child at this point.
  EXPECT_THAT(tree_->wrappers_above(leaf), ElementsAre(b, a));

  // A parent with two children is no wrapper.
  attached_native(a);
  // Now a holds b and the new native node, so the climb ends after b.
  EXPECT_THAT(tree_->wrappers_above(leaf), ElementsAre(b));

  RNode top = attached_native(root());
  // Builds twenty nested single-child wrappers under a native node. The leaf added below has all
  // twenty above it, so a result of 16 comes from the limit and not from the end of the chain.
  for (int i = 0; i < 20; ++i) top = attached_layout(top);
  EXPECT_EQ(tree_->wrappers_above(attached_native(top)).size(), 16u);

  const RNode gone = attached_native(b);
  tree_->remove_subtree(gone);
  EXPECT_THAT(tree_->wrappers_above(gone), IsEmpty());
}

TEST_F(NodeIds, LabelsComeFromTheAccessibilityLabelThenTheProbeText) {
  props::LabelProps text;
  text.text = "Groceries";
  // Created directly because the node needs text in its properties, which label_of falls back on.
  const RNode label =
      tree_->create_node("vesk.label", text, std::make_shared<layout::PassThrough>(), {}, true,
                         false, vesk_reactive::Scope::current());
  tree_->attach(root(), label);
  const RNode blank = attached_native(root());

  EXPECT_EQ(tree::label_of(label), "Groceries");
  vesk_spec::A11yProps empty_label;
  // An empty label counts as none, so the text "Groceries" still answers.
  empty_label.label = "";
  tree_->set_a11y(label, empty_label);
  EXPECT_EQ(tree::label_of(label), "Groceries");
  vesk_spec::A11yProps named;
  named.label = "Shopping list";
  tree_->set_a11y(label, named);
  EXPECT_EQ(tree::label_of(label), "Shopping list");
  EXPECT_EQ(tree::label_of(blank), std::nullopt);

  tree_->set_id(blank, "blank");
  EXPECT_EQ(tree::id_of(blank), "blank");
  EXPECT_EQ(tree::id_of(label), std::nullopt);
}

TEST_F(NodeIds, FreeLookupsAnswerNothingWhileTheTreeIsInUseOrAbsent) {
  const RNode node = attached_native(root());
  tree_->set_id(node, "busy");
  // The tree is held for the whole callback. A free lookup made inside it gets no access and
  // answers nullopt, although the node has an id.
  tree::with_tree([&](tree::TreeOps&) {
    EXPECT_EQ(tree::id_of(node), std::nullopt);
    EXPECT_EQ(tree::label_of(node), std::nullopt);
  });
  tree::uninstall_tree();
  EXPECT_EQ(tree::id_of(node), std::nullopt);
  EXPECT_EQ(tree::label_of(node), std::nullopt);
}

TEST_F(NodeIds, TheAccessibilityListingHoldsNativeNodesWithIdsInSlotOrder) {
  const RNode first = attached_native(root(), "vesk.button");
  const RNode wrapper = attached_layout(root());
  const RNode unnamed = attached_native(root());
  const RNode second = attached_native(root());
  // Ids are given in the reverse of creation order, so the listing can only come out as first,
  // second if it follows the slots.
  tree_->set_id(second, "second");
  tree_->set_id(first, "first");
  tree_->set_id(wrapper, "wrapper");
  vesk_spec::A11yProps hint;
  hint.hint = "Adds a task";
  // These properties carry no identifier, yet the node must still be listed as "first" afterwards.
  tree_->set_a11y(first, hint);
  static_cast<void>(unnamed);

  const std::vector<tree::A11yNode> listed = tree_->a11y_nodes();
  // Of the four nodes, wrapper is left out because it has no native view and unnamed because it
  // has no id.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "first");
  EXPECT_EQ(listed[0].kind, "vesk.button");
  EXPECT_EQ(listed[0].props.hint, "Adds a task");
  EXPECT_EQ(listed[0].native, view_of(first).native());
  EXPECT_EQ(listed[1].id, "second");
}

TEST_F(NodeIds, PrepareRemountRemovesTheTreeHandlersAndMenuActionsButKeepsDeferredWork) {
  int lifecycle_runs = 0;
  lifecycle::on_lifecycle(vesk_spec::Lifecycle::DidBecomeActive, [&] { ++lifecycle_runs; });
  int menu_runs = 0;
  const std::uint64_t action = menu::register_menu_action([&] { ++menu_runs; });
  // An empty job: only its presence in the queue after the reset matters.
  tree::DEFERRED.with([](auto& deferred) { deferred.push_back([] {}); });

  tree::prepare_remount();

  EXPECT_FALSE(tree::has_tree());
  lifecycle::dispatch_handlers(vesk_spec::Lifecycle::DidBecomeActive);
  EXPECT_EQ(lifecycle_runs, 0);
  // Capture starts after the reset, so the count below covers the menu dispatch alone.
  vesk_log::Capture capture;
  // The number was valid before the reset. Now it names no action, so dispatching it logs one
  // warning and runs nothing.
  menu::dispatch_menu_action(action);
  EXPECT_EQ(menu_runs, 0);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
  EXPECT_EQ(tree::DEFERRED.with_shared([](const auto& deferred) { return deferred.size(); }), 1u);
  // Empties the queue, which is not part of the fixture, so the job does not carry over into a
  // later test.
  tree::run_deferred();
}

}  // namespace
}  // namespace vesk_core::testing
