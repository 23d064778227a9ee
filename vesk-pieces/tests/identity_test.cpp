// Identity and node access: fixed and computed ids on the element target, enabling and
// disabling subtrees with their hover exits, and the native node handle.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/tree/events.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace vesk_pieces::decorators;
using vesk_core::element_id::Declaration;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::NativeLeaf;
using vesk_pieces::modifier_testing::ProbePiece;
using vesk_reactive::Signal;

// With no key the id that reaches the tree is the bare name, "pieces_test_row"; with a key, a
// colon and the key follow it, as in "pieces_test_row:0".
const Declaration kRowDeclaration{"pieces_test_row", "vesk-pieces-tests", "0.1.0", "", 0, true};

class IdentityTest : public ModifierFixture {
 protected:
  // Every hover event queued from now on, with its node.
  void watch_hovers() {
    // The callback captures this and appends to the fixture's own list, so it may only run while
    // the test object is alive.
    vesk_core::tree::set_event_observer(
        std::make_shared<const std::function<void(vesk_spec::NodeId, const vesk_spec::Event&)>>(
            [this](vesk_spec::NodeId node, const vesk_spec::Event& event) {
              if (const auto* hover = std::get_if<vesk_spec::Event::Hover>(&event)) {
                hovers.push_back({vesk_core::tree::from_node_id(node), *hover});
              }
            }));
  }
  // Counts over the whole log, so the number keeps growing through a test: a second disable reads
  // as 2, not 1. A line ending in "true" adds 0.
  std::size_t disables() const {
    std::size_t count = 0;
    for (const std::string& line : log_of("set_subtree_enabled")) count += line.ends_with("false");
    return count;
  }

  std::vector<std::pair<RNode, vesk_spec::Event::Hover>> hovers;
};

TEST_F(IdentityTest, ComputedIdsAreSentOnlyWhenTheyChange) {
  Signal<int> key(1);
  Signal<int> unrelated(0);
  NativeLeaf leaf;
  // The handle is copied out before the leaf is moved away and is dereferenced only after build,
  // once it holds the leaf's node.
  auto node = leaf.built;
  build(decorate(std::move(leaf)).padding(2.0).id_of([key, unrelated] {
    // Read only to subscribe the computation: a write to this signal runs it again although the id
    // cannot change.
    unrelated.get();
    // Integer division makes several keys share one id: 1 and 2 both give 0, while 12 gives 1.
    return vesk_core::element_id::ElementId::with_key(kRowDeclaration, key.get() / 10);
  }));
  EXPECT_EQ(data(**node).element_id, "pieces_test_row:0");
  // Baseline taken after the build, so that only records sent by later changes are compared.
  const std::size_t sent = log_of("set_a11y").size();

  key.set(2);  // still key 0: the same id
  unrelated.set(1);
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("set_a11y").size(), sent);

  key.set(12);
  vesk_reactive::flush_sync();
  EXPECT_EQ(data(**node).element_id, "pieces_test_row:1");
  // The new id has to arrive in the native view's accessibility record as well as in the tree's
  // node data.
  EXPECT_EQ(view_of(**node).input().a11y->identifier, "pieces_test_row:1");
}

TEST_F(IdentityTest, AnIdGoesToTheRegisteredElementTargetWhileItLives) {
  const RNode target = build(NativeLeaf{});
  const RNode node = build(NativeLeaf{});
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { tree.set_element_target(node, target); });
  // The modifier is applied straight to the node; the id lands on the registered target and the
  // node itself stays without one.
  op_id(kRowDeclaration)(node);
  EXPECT_EQ(data(target).element_id, "pieces_test_row");
  EXPECT_FALSE(data(node).element_id.has_value());

  // Once the target is gone, the same call falls back to the node it was given.
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) { tree.remove_subtree(target); });
  op_id(kRowDeclaration)(node);
  EXPECT_EQ(data(node).element_id, "pieces_test_row");
}

TEST_F(IdentityTest, AFixedFalseDisablesOnceAndQueuesOneHoverExit) {
  watch_hovers();
  NativeLeaf leaf;
  auto node = leaf.built;
  // A constant true is already the default state, so it neither logs a disable nor queues a hover
  // exit.
  build(decorate(std::move(leaf)).enabled(true));
  EXPECT_EQ(disables(), 0u);
  EXPECT_TRUE(hovers.empty());

  NativeLeaf disabled_leaf;
  auto disabled_node = disabled_leaf.built;
  // Padding comes first, so the flag belongs to the host around the leaf. The leaf's native view
  // is still the one that gets switched off.
  const RNode host = build(decorate(std::move(disabled_leaf)).padding(4.0).enabled(false));
  EXPECT_TRUE(tree_->disabled_subtrees().contains(host));  // the padding host, view-less
  EXPECT_FALSE(view_of(**disabled_node).input().subtree_enabled);
  EXPECT_EQ(disables(), 1u);
  // Fatal on mismatch, because the next lines index the first entry.
  ASSERT_EQ(hovers.size(), 1u);
  EXPECT_EQ(hovers[0].first, host);
  EXPECT_EQ(hovers[0].second.point, (vesk_geometry::Point{0, 0}));
  EXPECT_EQ(hovers[0].second.phase, vesk_spec::GesturePhase::Ended);
}

TEST_F(IdentityTest, AComputedFlagDisablesWithAHoverExitAndEnablesWithout) {
  watch_hovers();
  Signal<bool> on(true);
  NativeLeaf leaf;
  auto node = leaf.built;
  build(decorate(std::move(leaf)).enabled(on));
  EXPECT_TRUE(hovers.empty());

  on.set(false);
  vesk_reactive::flush_sync();
  EXPECT_FALSE(view_of(**node).input().subtree_enabled);
  EXPECT_EQ(disables(), 1u);
  EXPECT_EQ(hovers.size(), 1u);

  // Enabling again must leave the hover list at the single entry queued by the disable.
  on.set(true);
  vesk_reactive::flush_sync();
  EXPECT_TRUE(view_of(**node).input().subtree_enabled);
  EXPECT_EQ(hovers.size(), 1u);

  // False already at build: disabled once, one hover exit.
  Signal<bool> off(false);
  // Only the hover list is cleared. The log is kept, which is why the disables below reach 2 while
  // the hovers are back at 1.
  hovers.clear();
  build(decorate(NativeLeaf{}).enabled(off));
  EXPECT_EQ(disables(), 2u);
  EXPECT_EQ(hovers.size(), 1u);
}

TEST_F(IdentityTest, NativeRefReportsOnlyALiveRecordedNode) {
  NativeRef ref;
  int runs = 0;
  std::optional<RNode> seen;
  // The effect runs once when created and subscribes through node(), so recording a node later
  // gives the second run.
  vesk_reactive::Effect effect([&] {
    ++runs;
    seen = ref.node();
  });
  EXPECT_EQ(seen, std::nullopt);

  const RNode node = build(NativeLeaf{});
  ref.transition(node);
  vesk_reactive::flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(seen, node);

  // The reference still holds the removed node; node() checks that it is alive before answering.
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) { tree.remove_subtree(node); });
  EXPECT_EQ(ref.node(), std::nullopt);
  // Asked while the tree is in use: none instead of a failure.
  const RNode other = build(NativeLeaf{});
  ref.transition(other);
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps&) { EXPECT_EQ(ref.node(), std::nullopt); });
  // The refusal above was temporary: the recorded node was kept and is reported again as soon as
  // the tree is free.
  EXPECT_EQ(ref.node(), other);
}

}  // namespace
