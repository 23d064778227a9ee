// Keyboard focus, the focus order, tooltips, accessibility properties and announcements through
// the element tree: what reaches the back end, and what the probe and the focused-node record
// keep.
#include "support/tree_fixture.hpp"

#include <vesk_core/tree/announce.hpp>
#include <vesk_core/tree/cells.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace props = vesk_spec::props;

class Focus : public TreeFixture {
 protected:
  // Returns the child, so a call's result can be the parent of the next one and a chain is built
  // from the top down.
  RNode under(RNode parent, RNode child) {
    tree_->attach(parent, child);
    return child;
  }
  // A layout-only wrapper under the root whose only child is a native text field.
  std::pair<RNode, RNode> decorated_field() {
    const RNode wrapper = under(root(), layout_only());
    const RNode field = under(wrapper, native("vesk.text_field", props::TextFieldProps{}));
    return {wrapper, field};
  }
};

TEST_F(Focus, FocusReachesTheNativeHostWithTheNodesOwnId) {
  const auto [wrapper, field] = decorated_field();
  tree_->focus_node(wrapper, true);
  // The wrapper has no view, so the field below it takes the focus. The log line names that host
  // first and then the node the call was made on.
  EXPECT_THAT(log_of("focus"), ElementsAre("focus " + name(field) + " " + name(wrapper) + " true"));
  EXPECT_TRUE(view_of(field).input().focused);
  tree_->focus_node(field, false);
  EXPECT_FALSE(view_of(field).input().focused);

  // No host: nothing happens and nothing is reported.
  vesk_log::Capture capture;
  const RNode split = under(root(), layout_only());
  // Two children leave no single path down to follow, so neither view counts as the host of
  // `split`.
  under(split, native());
  under(split, native());
  toolkit_->clear_log();
  tree_->focus_node(split, true);
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn), IsEmpty());
}

TEST_F(Focus, TheNativeHostIsLookedForInAtMostSixteenNodes) {
  // Sixteen view-less nodes above a native view: seventeen nodes in all.
  std::vector<RNode> chain{under(root(), layout_only())};
  for (int i = 1; i < 16; ++i) chain.push_back(under(chain.back(), layout_only()));
  const RNode leaf = under(chain.back(), native());
  toolkit_->clear_log();

  // The starting node counts towards the limit. From `chain[0]` the leaf is node 17 and out of
  // reach; from `chain[1]` it is node 16, the last one looked at, and is found.
  tree_->focus_node(chain[0], true);
  EXPECT_THAT(log_of("focus"), IsEmpty());
  tree_->focus_node(chain[1], true);
  EXPECT_THAT(log_of("focus"), ElementsAre("focus " + name(leaf) + " " + name(chain[1]) + " true"));
}

TEST_F(Focus, JoiningTheFocusOrderNeedsANativeHost) {
  const auto [wrapper, field] = decorated_field();
  tree_->set_focusable(wrapper, true);
  EXPECT_THAT(log_of("set_focusable"),
              ElementsAre("set_focusable " + name(field) + " " + name(wrapper) + " true"));
  EXPECT_TRUE(view_of(field).input().focusable);

  vesk_log::Capture capture;
  const RNode empty = under(root(), layout_only());
  // Unlike `focus_node`, which stays silent, this call warns when a live node has no view below
  // it.
  tree_->set_focusable(empty, true);
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("set_focusable found no native view under the target node — the piece "
                          "will not join the focus order"));
  // A removed node is stale rather than hostless: the second call is ignored without a warning, so
  // the count stays at 1.
  tree_->remove_subtree(empty);
  tree_->set_focusable(empty, true);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
}

TEST_F(Focus, FocusEventsMirrorIntoProbesAndTheFocusedNode) {
  const auto [wrapper, field] = decorated_field();
  EXPECT_EQ(tree::focused_node(), std::nullopt);

  // The event names the field alone, yet the view-less wrapper above it is marked too, so a probe
  // of either node shows the focus.
  toolkit_->emit(tree::to_node_id(field), vesk_spec::Event::FocusChanged{true});
  EXPECT_EQ(tree::focused_node(), field);
  EXPECT_TRUE(tree_->node_probe(field)->focused);
  EXPECT_TRUE(tree_->node_probe(wrapper)->focused);

  // Losing focus on another node leaves the record alone.
  tree_->set_probe_focused(wrapper, false);
  EXPECT_EQ(tree::focused_node(), field);
  // The mirror and the record part here: clearing the wrapper's probe runs down to the field's
  // probe, while the record still names the field, since the wrapper was not the node recorded.
  EXPECT_FALSE(tree_->node_probe(field)->focused);

  toolkit_->emit(tree::to_node_id(field), vesk_spec::Event::FocusChanged{false});
  EXPECT_EQ(tree::focused_node(), std::nullopt);
}

TEST_F(Focus, FocusMirrorsDownAViewlessChainButStopsAtTheNextView) {
  // From the top the chain reads `wrapper` (no view), `row` (view), `inner` (no view), `field`
  // (view), `below` (view).
  const RNode wrapper = under(root(), layout_only());
  const RNode row = under(wrapper, native());
  const RNode inner = under(row, layout_only());
  const RNode field = under(inner, native("vesk.text_field", props::TextFieldProps{}));
  const RNode below = under(field, native());

  // The walk from `wrapper` marks `row`, the first view it meets, and ends there, so `inner` stays
  // unmarked.
  tree_->set_probe_focused(wrapper, true);
  EXPECT_TRUE(tree_->node_probe(row)->focused);
  EXPECT_FALSE(tree_->node_probe(inner)->focused);

  // The starting node's own view does not stop the walk; the next view does.
  tree_->set_probe_focused(row, true);
  EXPECT_TRUE(tree_->node_probe(inner)->focused);
  EXPECT_TRUE(tree_->node_probe(field)->focused);
  EXPECT_FALSE(tree_->node_probe(below)->focused);
}

TEST_F(Focus, TooltipsGoToTheHostAndIntoItsProbe) {
  const auto [wrapper, field] = decorated_field();
  // The text is stored where the host is, so the probe and `node_data` of the wrapper, the node
  // that was addressed, show nothing.
  tree_->set_tooltip(wrapper, "Search your lists");
  EXPECT_EQ(view_of(field).input().tooltip, "Search your lists");
  EXPECT_EQ(tree_->node_probe(field)->tooltip, "Search your lists");
  EXPECT_EQ(tree_->node_probe(wrapper)->tooltip, std::nullopt);
  EXPECT_TRUE(tree_->node_data(field)->tooltip_set);
  EXPECT_FALSE(tree_->node_data(wrapper)->tooltip_set);

  toolkit_->clear_log();
  // An empty text clears the tooltip but is still sent to the back end, which then holds an empty
  // string while the probe holds no value. `tooltip_set` stays true: it tells that a tooltip was
  // once set, not that one is showing now.
  tree_->set_tooltip(wrapper, "");
  EXPECT_THAT(log_of("set_tooltip"), ElementsAre("set_tooltip " + name(field)));
  EXPECT_EQ(view_of(field).input().tooltip, "");
  EXPECT_EQ(tree_->node_probe(field)->tooltip, std::nullopt);
  EXPECT_TRUE(tree_->node_data(field)->tooltip_set);
  EXPECT_FALSE(tree_->needs_touch_tooltip());
}

TEST_F(Focus, AccessibilityPropertiesMergeAndReachOnlyTheNodesOwnView) {
  const RNode button = under(root(), native("vesk.button", props::ButtonProps{}));
  vesk_spec::A11yProps first;
  first.label = "Add";
  first.hidden = true;
  tree_->set_a11y(button, first);
  // `second` leaves `label` and `hidden` unassigned, and a field left unassigned keeps what an
  // earlier call gave it.
  vesk_spec::A11yProps second;
  second.hint = "Adds a task";
  second.selected = true;
  tree_->set_a11y(button, second);

  const vesk_spec::A11yProps& shown = *view_of(button).input().a11y;
  EXPECT_EQ(shown.label, "Add");
  EXPECT_EQ(shown.hint, "Adds a task");
  EXPECT_TRUE(shown.hidden);
  EXPECT_EQ(shown.selected, true);
  EXPECT_EQ(tree_->node_a11y(button), shown);

  // A wrapper keeps its properties; its child is not searched.
  const auto [wrapper, field] = decorated_field();
  toolkit_->clear_log();
  // Focus and tooltips set on this wrapper would land on the field; accessibility properties do
  // not move down.
  tree_->set_a11y(wrapper, first);
  EXPECT_EQ(tree_->node_a11y(wrapper)->label, "Add");
  EXPECT_THAT(log_of("set_a11y"), IsEmpty());
  EXPECT_FALSE(view_of(field).input().a11y.has_value());
}

TEST_F(Focus, ACanvasShowsItsAccessibilityValueElseItsLabelInTheProbe) {
  const RNode canvas = under(root(), native("vesk.canvas", props::CanvasProps{}));
  vesk_spec::A11yProps labelled;
  labelled.label = "Progress ring";
  tree_->set_a11y(canvas, labelled);
  EXPECT_EQ(tree_->node_probe(canvas)->text, "Progress ring");

  vesk_spec::A11yProps valued;
  valued.value = "40 percent";
  tree_->set_a11y(canvas, valued);
  EXPECT_EQ(tree_->node_probe(canvas)->text, "40 percent");

  vesk_spec::A11yProps relabelled;
  relabelled.label = "Ring";
  // This call gives no value, but merging keeps "40 percent" from the call before, and a value
  // wins over a label, old or new.
  tree_->set_a11y(canvas, relabelled);
  EXPECT_EQ(tree_->node_probe(canvas)->text, "40 percent");

  // Other kinds leave their probe text alone.
  const RNode box = under(root(), native());
  tree_->set_a11y(box, valued);
  EXPECT_EQ(tree_->node_probe(box)->text, "");
}

TEST_F(Focus, StaleNodesChangeNothing) {
  const RNode gone = under(root(), native());
  tree_->remove_subtree(gone);
  // Cleared after the removal, so any entry found below must come from a call on the stale node.
  toolkit_->clear_log();
  tree_->focus_node(gone, true);
  tree_->set_tooltip(gone, "tip");
  vesk_spec::A11yProps labelled;
  labelled.label = "gone";
  tree_->set_a11y(gone, labelled);
  tree_->set_probe_focused(gone, true);
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_EQ(tree_->node_a11y(gone), std::nullopt);
}

TEST_F(Focus, AnnouncementsReachTheBackEndWithTheirUrgency) {
  tree::announce("Task saved");
  tree::announce_urgent("Sync failed");
  // The flag in each pair is the urgency, and the pairs stand in the order of the calls.
  EXPECT_THAT(toolkit_->announcements(),
              ElementsAre(std::pair<std::string, bool>{"Task saved", false},
                          std::pair<std::string, bool>{"Sync failed", true}));
}

}  // namespace
}  // namespace vesk_core::testing
