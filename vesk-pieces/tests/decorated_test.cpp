// The modifier wrapper: build order of wraps and node operations, the inner-to-outer record,
// erasure, nesting, and the value operations (apply_if, map_inner).
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/decorators/decorated.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::decorators;
using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::NativeLeaf;
using vesk_pieces::modifier_testing::ProbePiece;

// The first string is the id that the tests expect on the node and as its accessibility
// identifier.
const vesk_core::element_id::Declaration kTitleDeclaration{"pieces_test_title", "vesk-pieces-tests",
                                                           "0.1.0"};

// A host wrap that records, when its step runs, the order of entry.
Wrap recording_host(std::vector<std::string>& order, std::string name) {
  // A wrap turns the step that builds the inside into a step that builds around it, so making the
  // chain records nothing; the names appear when the steps run. The list is held by reference and
  // must outlive the build.
  return [&order, name](BuildStep inside) -> BuildStep {
    // The inner step is moved in and run from here, which changes it, so the lambda has to be
    // mutable.
    return [&order, name, inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      order.push_back("enter " + name);
      const RNode host =
          cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
      // The inside gets a context of its own with the new host as parent. With the outer context
      // it would end up beside the host and not under it.
      BuildCx inner{host};
      run_step(inside, inner);
      order.push_back("leave " + name);
      return host;
    };
  };
}

// Counts its destruction, so tests can see that an operation was released unrun.
struct Released {
  // The move constructor empties its source, so the shells left behind by moves count nothing and
  // one operation adds exactly 1 however often it is passed on. Declaring it also removes copying,
  // which makes a lambda that holds a guard move-only.
  std::shared_ptr<int> count;
  explicit Released(std::shared_ptr<int> c) : count(std::move(c)) {}
  Released(Released&& other) noexcept : count(std::move(other.count)) {}
  ~Released() {
    if (count) ++*count;
  }
};

using DecoratedTest = ModifierFixture;

TEST_F(DecoratedTest, WithoutOperationsTheInnerNodeIsTheOuterNodeAndNothingIsRecorded) {
  NativeLeaf leaf;
  // The slot is shared with the piece, so a copy taken before the move still receives the node at
  // the build. It is a pointer to an optional, hence the two dereferences.
  auto built = leaf.built;
  const RNode outer = build(decorate(std::move(leaf)));
  EXPECT_EQ(outer, **built);
  EXPECT_EQ(parent_of(outer), root());
  // Inner and outer are the same node here, so there is no pair to record.
  EXPECT_TRUE(tree_->element_outer().empty());
}

// The wrap pushed last becomes the outermost and is entered first, so "b" encloses "a". The node
// operation was pushed between the two, yet it gets the inner node and not the host of "a". The
// record links the innermost node directly to the outermost host.
TEST_F(DecoratedTest, WrapsNestInCallOrderAndTheOutermostHostIsPairedWithTheInnerNode) {
  std::vector<std::string> order;
  std::vector<RNode> node_op_saw;
  ProbePiece probe{{10, 10}};
  auto inner = probe.built;
  const RNode outer = build(decorate(std::move(probe))
                                .push(recording_host(order, "a"))
                                .push_node([&](RNode node) {
                                  node_op_saw.push_back(node);
                                  // The record is made only after every wrap has finished.
                                  EXPECT_TRUE(tree_->element_outer().empty());
                                })
                                .push(recording_host(order, "b")));
  EXPECT_EQ(order, (std::vector<std::string>{"enter b", "enter a", "leave a", "leave b"}));
  const RNode host_a = parent_of(**inner);
  EXPECT_EQ(parent_of(host_a), outer);
  EXPECT_EQ(parent_of(outer), root());
  EXPECT_EQ(node_op_saw, std::vector<RNode>{**inner});
  ASSERT_TRUE(tree_->element_outer().contains(**inner));
  EXPECT_EQ(tree_->element_outer().at(**inner), outer);
}

// An id is a node operation, so its place in the chain does not matter: after the padding it still
// names the leaf, both in the tree data and in what the native view receives. The padding host
// stays without an id.
TEST_F(DecoratedTest, AnIdAfterPaddingLandsOnTheInnerNode) {
  NativeLeaf leaf;
  auto inner = leaf.built;
  const RNode outer = build(decorate(std::move(leaf)).padding(8.0).id(kTitleDeclaration));
  EXPECT_NE(outer, **inner);
  EXPECT_EQ(data(**inner).element_id, "pieces_test_title");
  ASSERT_TRUE(view_of(**inner).input().a11y.has_value());
  EXPECT_EQ(view_of(**inner).input().a11y->identifier, "pieces_test_title");
  EXPECT_FALSE(data(outer).element_id.has_value());
}

// In contrast to a node operation, a tweak depends on its place. It receives the node that the
// chain has produced so far: the padding host when it follows the padding, the piece's own node
// when it comes first.
TEST_F(DecoratedTest, NodeWrapsActOnWhatWasBuiltBeforeThem) {
  std::optional<RNode> tweaked_after;
  std::optional<RNode> tweaked_before;
  ProbePiece first{{1, 1}};
  auto first_inner = first.built;
  const RNode padded_then_tweaked = build(
      decorate(std::move(first)).padding(4.0).tweak([&](RNode node) { tweaked_after = node; }));
  EXPECT_EQ(tweaked_after, padded_then_tweaked);
  EXPECT_TRUE(data(padded_then_tweaked).tweaked);
  EXPECT_FALSE(data(**first_inner).tweaked);

  ProbePiece second{{1, 1}};
  auto second_inner = second.built;
  const RNode tweaked_then_padded = build(
      decorate(std::move(second)).tweak([&](RNode node) { tweaked_before = node; }).padding(4.0));
  EXPECT_EQ(tweaked_before, **second_inner);
  EXPECT_NE(tweaked_then_padded, **second_inner);
  EXPECT_TRUE(data(**second_inner).tweaked);
}

// A tweak counts as a wrap but adds no host, so the outermost node is the inner node itself. A
// pair of a node with itself must not show up in the record.
TEST_F(DecoratedTest, OnlyNodeWrapsAskForARecordTheTreeIgnores) {
  ProbePiece probe{{1, 1}};
  auto inner = probe.built;
  const RNode outer = build(decorate(std::move(probe)).tweak([](RNode) {}).enabled(true));
  EXPECT_EQ(outer, **inner);
  EXPECT_TRUE(tree_->element_outer().empty());
}

// The wrap takes the inner step and drops it. The piece is then not built and its node operation
// not run, but the operation is still destroyed once, as the guard shows. Operations on the outer
// node run all the same, with the host that the wrap returned.
TEST_F(DecoratedTest, AWrapThatNeverRunsItsStepLeavesThePieceUnbuilt) {
  auto released = std::make_shared<int>(0);
  bool node_op_ran = false;
  std::optional<RNode> outer_op_saw;
  ProbePiece probe{{1, 1}};
  auto inner = probe.built;
  const RNode outer = build(
      decorate(std::move(probe))
          .push_node([&, guard = Released(released)](RNode) { node_op_ran = true; })
          .push([](BuildStep) -> BuildStep {
            return [](BuildCx& cx) {
              return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
            };
          })
          .push_outer([&](RNode node) { outer_op_saw = node; }));
  EXPECT_FALSE(inner->has_value());
  EXPECT_FALSE(node_op_ran);
  EXPECT_EQ(*released, 1);
  EXPECT_TRUE(tree_->element_outer().empty());
  EXPECT_EQ(outer_op_saw, outer);
  EXPECT_TRUE(children_of(outer).empty());
}

// Decorating a decorated piece nests the two levels and does not merge them. Each level records
// its own pair, so a search for the outermost host goes from the inner node to the middle one and
// from there to the outer.
TEST_F(DecoratedTest, NestedPiecesRecordTheInnerPairFirst) {
  ProbePiece probe{{1, 1}};
  auto inner = probe.built;
  std::optional<RNode> middle;
  // Starts as true so that the test also fails if the callback does not run. The callback clears
  // it when exactly one pair, that of the inner level, is on record.
  bool outer_pair_existed_early = true;
  auto inner_level = decorate(std::move(probe)).padding(2.0).push_outer([&](RNode node) {
    middle = node;
    outer_pair_existed_early = tree_->element_outer().size() != 1;
  });
  const RNode outer = build(decorate(std::move(inner_level)).padding(3.0));
  ASSERT_TRUE(middle.has_value());
  EXPECT_FALSE(outer_pair_existed_early);
  EXPECT_EQ(tree_->element_outer().at(**inner), *middle);
  EXPECT_EQ(tree_->element_outer().at(*middle), outer);
}

// Erasing the type builds nothing. When the erased piece goes out of scope unbuilt, its operations
// are released with it, so the counter is checked after the inner block has ended.
TEST_F(DecoratedTest, ErasedPiecesBuildTheSameAndDropUnbuiltWithoutRunningAnything) {
  auto released = std::make_shared<int>(0);
  bool ran = false;
  {
    ProbePiece probe{{1, 1}};
    auto inner = probe.built;
    AnyPiece erased = decorate(std::move(probe))
                          .padding(1.0)
                          .push_node([&, guard = Released(released)](RNode) { ran = true; })
                          .any();
    EXPECT_FALSE(inner->has_value());
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(*released, 1);

  ProbePiece probe{{1, 1}};
  auto inner = probe.built;
  BuildCx cx{root()};
  // Building uses up the erased piece, so it is called on a temporary. The node and the record
  // come out as for the typed piece.
  const RNode outer = std::move(decorate(std::move(probe)).padding(1.0).any()).build(cx);
  EXPECT_EQ(parent_of(**inner), outer);
  EXPECT_EQ(tree_->element_outer().at(**inner), outer);
}

// With a false condition the function is not called and the piece comes back with its wrap. With a
// true one its result is used, here with a second wrap.
TEST_F(DecoratedTest, ApplyIfAndMapInnerKeepTheOperations) {
  bool called = false;
  auto kept = decorate(ProbePiece{{1, 1}}).padding(1.0).apply_if(false, [&](auto piece) {
    called = true;
    return piece;
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(kept.wrap_count(), 1u);
  auto applied =
      std::move(kept).apply_if(true, [](auto piece) { return std::move(piece).padding(2.0); });
  EXPECT_EQ(applied.wrap_count(), 2u);

  // The inner piece is replaced by one of another type, while the two wraps and the id operation
  // stay and apply to the new piece.
  auto mapped =
      std::move(applied).id(kTitleDeclaration).map_inner([](ProbePiece) { return NativeLeaf{}; });
  auto built = mapped.inner().built;
  EXPECT_EQ(mapped.wrap_count(), 2u);
  EXPECT_EQ(mapped.node_op_count(), 1u);
  build(std::move(mapped));
  EXPECT_EQ(data(**built).element_id, "pieces_test_title");
  // Three steps up lead to the root: from the leaf to the first padding host, then to the second,
  // then to the root.
  EXPECT_EQ(parent_of(parent_of(parent_of(**built))), root());
}

}  // namespace
