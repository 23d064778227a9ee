// Node appearance and state: native hosts, opacity and transforms with the animation that
// applies, selectable text, layout directions, disabled subtrees, grid facts and whole rows.
#include "support/gesture_fixture.hpp"
#include "support/tree_fixture.hpp"

#include <vesk_core/anim.hpp>
#include <vesk_core/direction.hpp>
#include <vesk_core/motion.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using vesk_geometry::LayoutDirection;
namespace props = vesk_spec::props;

// The layout direction, the current animation and the reduce-motion flag are not part of the tree,
// so they are put back after each test to keep one case from changing the next.
class NodeAppearance : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // The old direction has to be read before it is overwritten; the tests then start from left to
    // right whatever was set before.
    saved_direction_ = layout_direction();
    set_layout_direction(LayoutDirection::LeftToRight);
  }
  void TearDown() override {
    anim::CURRENT_ANIM.set(std::nullopt);
    REDUCE_MOTION.set(false);
    set_layout_direction(saved_direction_);
    TreeFixture::TearDown();
  }

  // Returning the child lets a test attach a node and name it in one step, parents first.
  RNode under(RNode parent, RNode child) {
    tree_->attach(parent, child);
    return child;
  }
  RNode button(bool enabled = true) {
    return native("vesk.button", props::ButtonProps{.title = "Go", .enabled = enabled});
  }
  RNode toggle() { return native("vesk.toggle", props::ToggleProps{}); }
  template <typename Patch>
  std::vector<bool> enabled_patches(RNode node) const {
    // Collects the history of Enabled patches in the order the view got them, skipping other
    // patches. A button disabled and enabled again gives false, true, so the last entry is the
    // current state.
    std::vector<bool> seen;
    for (const Patch& patch : view_of(node).template patches_of<Patch>()) {
      if (const auto* enabled = std::get_if<typename Patch::Enabled>(&patch)) {
        seen.push_back(enabled->enabled);
      }
    }
    return seen;
  }

  LayoutDirection saved_direction_ = LayoutDirection::LeftToRight;
};

// ---- Native hosts ----

TEST_F(NodeAppearance, TheNativeHostIsFoundDownAChainOfOnlyChildren) {
  // The wrapper has no view of its own, so the lookup goes through it to the container;
  // native_under returns the view handle and the node together.
  const RNode wrapper = under(root(), layout_only());
  const RNode inner = under(wrapper, native());
  EXPECT_EQ(tree_->native_view_of(wrapper), inner);
  EXPECT_EQ(tree_->native_under(wrapper)->second, inner);
  EXPECT_EQ(tree_->native_under(wrapper)->first, *tree_->node_handle_any(inner));

  // With two children the choice would be ambiguous, so no host is reported; an empty wrapper has
  // none either.
  const RNode pair = under(root(), layout_only());
  under(pair, native());
  under(pair, native());
  EXPECT_EQ(tree_->native_view_of(pair), std::nullopt);
  EXPECT_EQ(tree_->native_view_of(under(root(), layout_only())), std::nullopt);

  // The node and at most 15 descendants are looked at.
  auto chain_of = [&](int wrappers) {
    // The top counts as the first wrapper. For 15 the loop adds 14 more and the native node is the
    // 15th descendant, just within reach; for 16 it is the 16th and is not found.
    const RNode top = under(root(), layout_only());
    RNode last = top;
    for (int i = 1; i < wrappers; ++i) last = under(last, layout_only());
    under(last, native());
    return top;
  };
  EXPECT_TRUE(tree_->native_view_of(chain_of(15)).has_value());
  EXPECT_EQ(tree_->native_view_of(chain_of(16)), std::nullopt);

  // The id of a removed node must give nullopt here and not a dangling view.
  tree_->remove_subtree(wrapper);
  EXPECT_EQ(tree_->native_view_of(wrapper), std::nullopt);
}

// ---- Opacity, transforms and animations ----

TEST_F(NodeAppearance, OpacityAndTransformsReachOnlyANodesOwnView) {
  const RNode box = under(root(), native());
  const RNode wrapper = under(root(), layout_only());
  under(wrapper, native());
  // The frame is written straight into the node, without a layout pass, so that the transform has
  // a known size of 40 by 20 to pass on to the view.
  tree_->node_data(box)->frame = vesk_geometry::Rect{{0, 0}, {40, 20}};
  toolkit_->clear_log();

  tree_->set_node_opacity(box, 0.5);
  const vesk_geometry::Transform turned{.translate_x = 3, .rotation = 90};
  tree_->set_node_transform(box, turned);
  // The wrapper has a native child, but neither change may fall through to it: the log below has
  // lines for box alone.
  tree_->set_node_opacity(wrapper, 0.25);
  tree_->set_node_transform(wrapper, turned);

  EXPECT_THAT(toolkit_->log(),
              ElementsAre("set_opacity " + name(box) + " 0.5", "set_transform " + name(box)));
  EXPECT_EQ(view_of(box).opacity(), 0.5);
  EXPECT_EQ(view_of(box).looks().transform, turned);
  EXPECT_EQ(view_of(box).looks().transform_frame, (vesk_geometry::Size{40, 20}));

  // After removal both setters have to ignore the stale id and leave the back end untouched.
  tree_->remove_subtree(box);
  toolkit_->clear_log();
  tree_->set_node_opacity(box, 1);
  tree_->set_node_transform(box, turned);
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(NodeAppearance, ChangesAnimateWithTheContextOrTheNearestImplicitAnimation) {
  const RNode group = under(root(), layout_only());
  const RNode box = under(group, native());
  const std::string plain = "set_opacity " + name(box) + " 1";
  const std::string animated = plain + " animated";
  // Sends the same opacity each time, since an equal value is still forwarded, and returns the
  // first log line. at() throws if nothing was logged.
  auto opacity_line = [&] {
    toolkit_->clear_log();
    tree_->set_node_opacity(box, 1);
    return toolkit_->log().at(0);
  };

  EXPECT_EQ(opacity_line(), plain);
  anim::CURRENT_ANIM.set(vesk_spec::AnimSpec{});
  EXPECT_EQ(opacity_line(), animated);
  REDUCE_MOTION.set(true);
  EXPECT_EQ(opacity_line(), plain) << "reduce motion wins over an explicit animation";
  REDUCE_MOTION.set(false);
  anim::CURRENT_ANIM.set(std::nullopt);

  // The animation sits on a group without a view, so the lookup has to walk up from box through
  // its ancestors.
  tree_->set_implicit_anim(group, vesk_spec::AnimSpec{});
  EXPECT_EQ(opacity_line(), animated) << "an ancestor's implicit animation applies";
  toolkit_->clear_log();
  tree_->set_node_transform(box, {});
  EXPECT_THAT(toolkit_->log(), ElementsAre("set_transform " + name(box) + " animated"));
  tree_->set_implicit_anim(group, std::nullopt);
  EXPECT_EQ(opacity_line(), plain);
}

TEST_F(NodeAppearance, TheImplicitAnimationCountFollowsNodesGoingFromNoneToSomeAndBack) {
  const RNode a = under(root(), native());
  const RNode b = under(root(), native());
  // Setting it twice on one node counts once; with b the total is 2, not 3.
  tree_->set_implicit_anim(a, vesk_spec::AnimSpec{});
  tree_->set_implicit_anim(a, vesk_spec::AnimSpec{});
  tree_->set_implicit_anim(b, vesk_spec::AnimSpec{});
  EXPECT_EQ(tree_->implicit_anim_count(), 2u);
  tree_->set_implicit_anim(a, std::nullopt);
  // The second clear finds nothing to remove. If it lowered the count again, b would be lost from
  // the total.
  tree_->set_implicit_anim(a, std::nullopt);
  EXPECT_EQ(tree_->implicit_anim_count(), 1u);
  // Removing a node that still has an implicit animation has to take it out of the count, or the
  // count would stay above zero for good.
  tree_->remove_subtree(b);
  EXPECT_EQ(tree_->implicit_anim_count(), 0u);
  tree_->set_implicit_anim(b, vesk_spec::AnimSpec{});  // stale
  tree_->set_implicit_anim(a, std::nullopt);
  EXPECT_EQ(tree_->implicit_anim_count(), 0u);
}

// ---- Selectable text ----

TEST_F(NodeAppearance, SelectableTextKeepsTheViewUnlessTheBackEndRebuildsIt) {
  const RNode label = under(root(), native("vesk.label", props::LabelProps{}));
  // Holding the handle lets the test tell the same view from a replacement by comparing handles
  // later.
  const vesk_spec::View before = *tree_->node_handle_any(label);
  tree_->set_node_selectable(label, true);
  EXPECT_EQ(*tree_->node_handle_any(label), before);
  EXPECT_TRUE(view_of(label).input().selectable);

  // From here the toolkit answers a selectable change with a new view. The tooltip is set first to
  // show that it is carried over, and the tweak is noted because that triggers the warning.
  toolkit_->answers().selectable_rebuilds = true;
  tree_->set_tooltip(label, "Full name");
  tree_->note_node_tweaked(label);
  toolkit_->clear_log();
  vesk_log::Capture capture;
  tree_->set_node_selectable(label, false);

  const vesk_spec::View after = *tree_->node_handle_any(label);
  EXPECT_NE(after, before);
  EXPECT_EQ(&view_of(label), after.get()) << "the replacement is the node's view";
  EXPECT_EQ(view_of(label).input().tooltip, "Full name");
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("`.selectable()` rebuilt this widget as a different native class, "
                          "discarding an earlier tweak's changes — apply `.selectable()` BEFORE "
                          "the tweak so it runs against the widget that ships (docs/tweaks.md)."));
  // Later changes reach the replacement.
  tree_->set_node_opacity(label, 0.5);
  // The opacity arrives at the replacement, so the node's handle was swapped and not just the
  // widget on the screen.
  EXPECT_EQ(view_of(label).opacity(), 0.5);
}

// ---- Layout directions ----

TEST_F(NodeAppearance, AnExplicitDirectionIsToldToTheNativeViewsBelowOnce) {
  const RNode panel = under(root(), native());
  const RNode group = under(panel, layout_only());
  const RNode label = under(group, native("vesk.label", props::LabelProps{}));
  // A layout pass first settles the tree, so the dirty flag and the log lines below come from the
  // direction change alone.
  tree_->layout_if_needed();
  toolkit_->clear_log();

  tree_->set_node_direction(panel, LayoutDirection::RightToLeft);
  // The group between the two has no view and gets no line, but the direction still passes through
  // it to the label. The order of the two lines is left open.
  EXPECT_THAT(
      log_of("set_layout_direction"),
      UnorderedElementsAre("set_layout_direction " + name(panel) + " vesk.container RightToLeft",
                           "set_layout_direction " + name(label) + " vesk.label RightToLeft"));
  EXPECT_TRUE(tree_->layout_dirty());
  EXPECT_EQ(tree_->node_direction(label), LayoutDirection::RightToLeft);
  EXPECT_EQ(tree_->node_direction(root()), LayoutDirection::LeftToRight);

  tree_->layout_if_needed();
  toolkit_->clear_log();
  // Neither call changes anything: the panel already has this direction and the group had none to
  // clear. Both must skip the back end and leave the layout clean.
  tree_->set_node_direction(panel, LayoutDirection::RightToLeft);
  tree_->set_node_direction(group, std::nullopt);  // never had one
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_FALSE(tree_->layout_dirty());

  // A view added later learns its direction when the layout pass places it.
  const RNode late = under(label, native());
  tree_->layout_if_needed();
  EXPECT_THAT(log_of("set_layout_direction"),
              ElementsAre("set_layout_direction " + name(late) + " vesk.container RightToLeft"));

  toolkit_->clear_log();
  tree_->set_node_direction(panel, std::nullopt);
  // Panel, label and the late view are each told once more, now to go back to the inherited left
  // to right.
  EXPECT_THAT(log_of("set_layout_direction"), ::testing::SizeIs(3));
  EXPECT_EQ(view_of(label).looks().layout_direction, LayoutDirection::LeftToRight);
  // Once no view differs from the default, the record of told directions is empty again and does
  // not grow with old entries.
  EXPECT_THAT(tree_->told_directions(), IsEmpty());
}

TEST_F(NodeAppearance, TheCellsOfANativeListInheritAndAreToldItsDirection) {
  const RNode list = under(root(), native("vesk.list", vesk_spec::AnyRecord{}));
  // The host is not attached below the list, so an ordinary walk over children would miss it; the
  // entry in list_states is what links the two.
  const RNode host = native();  // a detached cell host, as the list's cells have
  const RNode content = under(host, native("vesk.label", props::LabelProps{}));
  list::BoundCell cell;
  cell.host = host;
  // Registers the cell by hand under key 1, which makes both the upward lookup from its content
  // and the telling from the list reach it.
  tree_->list_states()[list].cells.emplace(1, std::move(cell));
  toolkit_->clear_log();

  tree_->set_node_direction(list, LayoutDirection::RightToLeft);
  EXPECT_EQ(tree_->node_direction(content), LayoutDirection::RightToLeft);
  EXPECT_EQ(view_of(host).looks().layout_direction, LayoutDirection::RightToLeft);
  EXPECT_EQ(view_of(content).looks().layout_direction, LayoutDirection::RightToLeft);
  tree_->list_states().erase(list);
  // The detached host is not below the root, so it is removed on its own after the list entry that
  // refers to it is gone.
  tree_->remove_subtree(host);
}

// ---- Disabled subtrees ----

TEST_F(NodeAppearance, DisabledSubtreesNest) {
  // outer (no view) → [go (button), panel (container) → [switch (toggle)]]
  const RNode outer = under(root(), layout_only());
  const RNode go = under(outer, button());
  const RNode panel = under(outer, native());
  const RNode toggle_node = under(panel, toggle());
  toolkit_->clear_log();
  auto told = [&](RNode node, bool enabled) {
    return "set_subtree_enabled " + name(node) + (enabled ? " true" : " false");
  };

  tree_->set_subtree_enabled(outer, false);
  // The topmost views below outer are told, go and panel. The toggle inside panel gets no such
  // call but does get an Enabled patch, since the control has its own enabled state.
  EXPECT_THAT(log_of("set_subtree_enabled"),
              UnorderedElementsAre(told(go, false), told(panel, false)));
  EXPECT_THAT(enabled_patches<props::ButtonPatch>(go), ElementsAre(false));
  EXPECT_THAT(enabled_patches<props::TogglePatch>(toggle_node), ElementsAre(false));
  EXPECT_TRUE(tree_->subtree_disabled(toggle_node));
  EXPECT_FALSE(tree_->node_probe(go)->enabled);

  toolkit_->clear_log();
  tree_->set_subtree_enabled(outer, false);
  EXPECT_THAT(toolkit_->log(), IsEmpty()) << "a second disable does nothing";

  // Panel becomes a root of its own although outer already disables it; this second mark is what
  // keeps it disabled later.
  tree_->set_subtree_enabled(panel, false);
  EXPECT_THAT(log_of("set_subtree_enabled"), ElementsAre(told(panel, false)));

  // Enabling the outer root leaves the inner one disabled.
  toolkit_->clear_log();
  tree_->set_subtree_enabled(outer, true);
  EXPECT_THAT(log_of("set_subtree_enabled"),
              UnorderedElementsAre(told(go, true), told(panel, true), told(panel, false)));
  // The check above ignores order, but order matters: panel is told true for outer and then false
  // for itself, and the reverse would leave it enabled.
  EXPECT_EQ(log_of("set_subtree_enabled").back(), told(panel, false));
  EXPECT_FALSE(view_of(panel).input().subtree_enabled);
  EXPECT_THAT(enabled_patches<props::ButtonPatch>(go), ElementsAre(false, true));
  // No true ever reaches the toggle while panel is disabled, so it does not flicker to enabled in
  // between.
  EXPECT_THAT(enabled_patches<props::TogglePatch>(toggle_node), ElementsAre(false, false, false));
  EXPECT_FALSE(tree_->subtree_disabled(go));
  EXPECT_TRUE(tree_->subtree_disabled(toggle_node));

  // Enabling the inner root under a disabled outer one keeps its views disabled.
  tree_->set_subtree_enabled(outer, false);
  toolkit_->clear_log();
  tree_->set_subtree_enabled(panel, true);
  // Panel's own mark is gone, but outer still covers it, so no view may be told that it is
  // enabled.
  EXPECT_THAT(log_of("set_subtree_enabled"), IsEmpty());
  EXPECT_THAT(enabled_patches<props::TogglePatch>(toggle_node).back(), false);
  EXPECT_TRUE(tree_->subtree_disabled(toggle_node));

  // With the last root enabled, panel and toggle come back together and the set of disabled
  // subtrees is empty.
  tree_->set_subtree_enabled(outer, true);
  EXPECT_TRUE(view_of(panel).input().subtree_enabled);
  EXPECT_EQ(enabled_patches<props::TogglePatch>(toggle_node).back(), true);
  EXPECT_THAT(tree_->disabled_subtrees(), IsEmpty());
}

TEST_F(NodeAppearance, EnablingASubtreeKeepsAControlThatIsDisabledItself) {
  const RNode group = under(root(), layout_only());
  const RNode off = under(group, button(false));
  tree_->set_subtree_enabled(group, false);
  tree_->set_subtree_enabled(group, true);
  // Both patches are false: enabling the group restores the button's own setting, which was
  // disabled from the start, and not a plain true.
  EXPECT_THAT(enabled_patches<props::ButtonPatch>(off), ElementsAre(false, false));

  // A control attached inside a disabled subtree is disabled when it joins.
  tree_->set_subtree_enabled(group, false);
  // No further call on the group follows; attaching alone has to apply the disabled state.
  const RNode joined = under(group, button());
  EXPECT_THAT(enabled_patches<props::ButtonPatch>(joined), ElementsAre(false));
}

class DisabledPresses : public GestureFixture {};

TEST_F(DisabledPresses, DisablingASubtreeInsideATreeAccessEndsItsPressesAfterwards) {
  const RNode panel = under(root(), native());
  const RNode pressed = under(panel, native());
  const RNode outside = under(root(), native());
  auto at_pressed = record(pressed);
  auto at_outside = record(outside);
  // Both nodes are left with the pointer down, and the recordings are cleared so that they hold
  // just what disabling causes.
  emit(pressed, vesk_spec::Event::Pointer{{5, 5}, true});
  emit(outside, vesk_spec::Event::Pointer{{1, 1}, true});
  at_pressed->clear();
  at_outside->clear();

  // The change is made through with_tree, while the tree is being accessed; the recordings are
  // checked once that access has ended.
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_subtree_enabled(panel, false); });
  // The press ends at the point where it began, (5, 5), with the pressed flag false, so a handler
  // sees a complete pair. The node outside panel keeps its press and hears nothing.
  EXPECT_THAT(*at_pressed, ElementsAre(vesk_spec::Event(vesk_spec::Event::Pointer{{5, 5}, false})));
  EXPECT_THAT(*at_outside, IsEmpty());
}

// ---- Grid facts and whole rows ----

TEST_F(NodeAppearance, GridFactsMergeOnlyTheFieldsGiven) {
  const RNode cell = under(root(), layout_only());
  // Reads the facts anew and returns a copy at each call, so the checks see the state after the
  // latest merge.
  auto facts = [&] { return tree_->node_data(cell)->facts; };
  tree_->set_grid_facts(cell, {.span = 3, .align = 4, .row_align = 255, .row = true});
  EXPECT_EQ(facts().grid_span, 3);
  EXPECT_EQ(facts().grid_align, 4);
  EXPECT_EQ(facts().grid_row_align, 255);
  EXPECT_TRUE(facts().grid_row);

  // A span of 0 and an align of 255 count as not given and leave 3 and 4 in place, while row_align
  // is given and becomes 2.
  tree_->set_grid_facts(cell, {.span = 0, .align = 255, .row_align = 2, .row = false});
  EXPECT_EQ(facts().grid_span, 3);
  EXPECT_EQ(facts().grid_align, 4);
  EXPECT_EQ(facts().grid_row_align, 2);
  EXPECT_TRUE(facts().grid_row) << "the row flag is never cleared here";
}

TEST_F(NodeAppearance, TheWholeRowFlagIsCopiedFromTheSource) {
  const RNode host = under(root(), layout_only());
  layout::LayoutFlex whole;
  whole.whole_row = true;
  const RNode content = tree_->create_node("vesk.layout", vesk_spec::AnyRecord{},
                                           std::make_shared<layout::PassThrough>(), whole, false,
                                           false, vesk_reactive::Scope::current());
  tree_->attach(host, content);
  // The flag comes from the flex the content was created with; host itself was made without it.
  tree_->forward_whole_row(host, content);
  EXPECT_TRUE(tree_->node_data(host)->facts.whole_row);
  tree_->remove_subtree(content);
  tree_->forward_whole_row(host, content);
  // A removed source clears the flag, so this call assigns the value each time, unlike the grid
  // row flag, which stays set once given.
  EXPECT_FALSE(tree_->node_data(host)->facts.whole_row);
}

}  // namespace
}  // namespace vesk_core::testing
