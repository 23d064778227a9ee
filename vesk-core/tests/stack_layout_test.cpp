// The stack layout through the engine: fixed, after-fixed and flexible children, weights,
// shrinking on overflow, transparent hosts, cross-axis alignment and baselines.
#include "support/layout_fixture.hpp"

#include <vesk_core/layout/stack.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using layout::StackLayout;
using ::testing::ElementsAre;
using vesk_geometry::Rect;
using vesk_geometry::Size;

// Alignment 0 puts children at the start of the cross axis, 1 centres them and 2 puts them at the
// end.
std::shared_ptr<StackLayout> column(double spacing, std::uint8_t alignment = 0) {
  return std::make_shared<StackLayout>(spacing, alignment, StackLayout::kVertical);
}
std::shared_ptr<StackLayout> row(double spacing, std::uint8_t alignment = 0) {
  return std::make_shared<StackLayout>(spacing, alignment, StackLayout::kHorizontal);
}

layout::LayoutFlex spacer() {
  layout::LayoutFlex flex;
  flex.spacer = true;
  return flex;
}
layout::LayoutFlex grows_y(double weight = 0) {
  layout::LayoutFlex flex;
  flex.grow_y = true;
  flex.weight = weight;
  return flex;
}

using StackLayoutTest = LayoutFixture;

TEST_F(StackLayoutTest, FixedChildrenAreNotStretchedASpacerTakesTheRest) {
  const RNode a = probe({10, 20});
  const RNode b = probe({10, 20});
  const RNode c = probe({10, 20});
  const RNode stack = with_children(column(8), {a, b, c});
  // Three heights of 20 and two gaps of 8 make 76; the other 24 points offered are left unused.
  EXPECT_EQ(measure(stack, std::nullopt, 100), (Size{10, 76}));

  const RNode gap = probe({0, 0}, spacer());
  const RNode spaced =
      with_children(column(8), {probe({10, 20}), gap, probe({10, 20}), probe({10, 20})});
  EXPECT_EQ(measure(spaced, std::nullopt, 100), (Size{10, 100}));
  place(spaced, Rect{{0, 0}, {10, 100}});
  // Four children have three gaps, so 60 + 24 = 84 is taken and the spacer gets 100 − 84 = 16. Its
  // own two gaps count as well.
  EXPECT_EQ(frame(gap).size.height, 16);
  EXPECT_TRUE(probe_of(gap).offers.empty());  // spacers are never measured
  // Without an offered height spacers take nothing.
  EXPECT_EQ(measure(spaced, std::nullopt, std::nullopt), (Size{10, 84}));
}

TEST_F(StackLayoutTest, FlexibleChildrenShareByWeightAndZeroCountsAsOne) {
  const RNode light = probe({10, 500}, grows_y(0), true);
  const RNode heavy = probe({10, 500}, grows_y(3), true);
  const RNode stack = with_children(column(0), {light, heavy});
  place(stack, Rect{{0, 0}, {10, 80}});
  // Weight 0 counts as 1, so the shares are 1 and 3 of 80: 20 and 60. The natural height of 500
  // has no influence.
  EXPECT_EQ(frame(light), (Rect{{0, 0}, {10, 20}}));
  EXPECT_EQ(frame(heavy), (Rect{{0, 20}, {10, 60}}));
  // Open along the axis, flexible children report their natural sizes.
  EXPECT_EQ(measure(stack, 10, std::nullopt), (Size{10, 1000}));
}

TEST_F(StackLayoutTest, OverflowingFixedChildrenGetWhatTheEarlierOnesLeft) {
  const RNode a = probe({10, 40}, {}, true);
  const RNode b = probe({10, 40}, {}, true);
  const RNode c = probe({10, 40}, {}, true);
  const RNode stack = with_children(column(0), {a, b, c});
  // The first child keeps its 40, the second shrinks to the 10 left and the third to 0, which adds
  // up to the 50 offered.
  EXPECT_EQ(measure(stack, 10, 50), (Size{10, 50}));
  using P = layout::SizeProposal;
  EXPECT_THAT(probe_of(a).offers, ElementsAre(P{10, std::nullopt}));
  // Each child is first measured with the axis open. Only those that no longer fit get a second
  // offer, so the first child has just one.
  EXPECT_THAT(probe_of(b).offers, ElementsAre(P{10, std::nullopt}, P{10, 10}));
  EXPECT_THAT(probe_of(c).offers, ElementsAre(P{10, std::nullopt}, P{10, 0}));
}

TEST_F(StackLayoutTest, AfterFixedChildrenGetTheHeightLeftByFixedOnes) {
  layout::LayoutFlex after;
  after.after_fixed = true;
  const RNode late = probe({10, 500}, after, true);
  // The late child stands first but is sized last: 100 less the fixed 30 and the gap of 10 leaves
  // 60. Order of sizing and order of placement differ.
  const RNode stack = with_children(column(10), {late, probe({10, 30})});
  place(stack, Rect{{0, 0}, {10, 100}});
  EXPECT_EQ(frame(late), (Rect{{0, 0}, {10, 60}}));
}

TEST_F(StackLayoutTest, TransparentHostsDissolveIntoTheirChildren) {
  layout::LayoutFlex transparent;
  transparent.transparent = true;
  const RNode first = probe({10, 20});
  const RNode second = probe({10, 20});
  const RNode host =
      with_children(std::make_shared<layout::PassThrough>(), {first, second}, transparent);
  const RNode empty = node(std::make_shared<layout::PassThrough>(), transparent);
  const RNode last = probe({10, 20});
  const RNode stack = with_children(column(5), {host, empty, last});
  // Three real children and two gaps make 60 + 10 = 70. The empty host adds neither height nor a
  // gap; counting it would give 75.
  EXPECT_EQ(measure(stack, std::nullopt, std::nullopt), (Size{10, 70}));
  place(stack, Rect{{0, 0}, {10, 70}});
  EXPECT_EQ(frame(second).origin.y, 25);
  EXPECT_EQ(frame(last).origin.y, 50);
}

TEST_F(StackLayoutTest, CrossAxisAlignmentAndGrowingAcross) {
  struct Case {
    std::uint8_t alignment;
    double x;
  };
  // A child 40 wide in 100 leaves 60 free: none, half or all of it goes before the child.
  for (const Case c : {Case{0, 0}, Case{1, 30}, Case{2, 60}}) {
    const RNode child = probe({40, 10});
    const RNode stack = with_children(column(0, c.alignment), {child});
    place(stack, Rect{{0, 0}, {100, 10}});
    EXPECT_EQ(frame(child).origin.x, c.x) << int(c.alignment);
    // Being offered 100 does not widen the stack; only a child that grows across, as below, makes
    // it take the full width.
    EXPECT_EQ(measure(stack, 100, std::nullopt).width, 40);
  }
  layout::LayoutFlex wide;
  wide.grow_x = true;
  const RNode stack = with_children(column(0), {probe({40, 10}, wide)});
  EXPECT_EQ(measure(stack, 100, std::nullopt).width, 100);
}

TEST_F(StackLayoutTest, ARowAlignsFirstBaselines) {
  const RNode small = probe({30, 20}, {}, false, 12);
  const RNode large = probe({30, 24}, {}, false, 16);
  const RNode plain = probe({30, 10});
  const RNode stack = with_children(row(0, StackLayout::kFirstBaseline), {small, large, plain});
  place(stack, Rect{{0, 0}, {90, 40}});
  // Baselines at 12 and 16 meet only if the smaller child sits 4 lower.
  EXPECT_EQ(frame(small).origin.y - frame(large).origin.y, 4);
  // (40 − 10) / 2 = 15.
  EXPECT_EQ(frame(plain).origin.y, 15);  // no baseline: centred
  // Ascent 16 + descent max(20 − 12, 24 − 16) = 24.
  EXPECT_EQ(measure(stack, std::nullopt, std::nullopt).height, 24);
  EXPECT_EQ(baseline(stack, {90, 24}), 16);
}

TEST_F(StackLayoutTest, BaselinesOfStacks) {
  // A column: the first child with a baseline, offset by the children and spacing above it.
  const RNode column_stack =
      with_children(column(4), {probe({30, 10}), probe({30, 20}, {}, false, 15)});
  // The first child has no baseline and is skipped, but its 10 points and the gap of 4 still
  // count: 10 + 4 + 15 = 29.
  EXPECT_EQ(baseline(column_stack, {30, 34}), 29);

  struct Case {
    std::uint8_t alignment;
    double baseline;
  };
  // The text is 20 high in a row of 30, so alignment moves it down by 0, 5 or 10, and its own
  // baseline of 12 is added.
  for (const Case c : {Case{0, 12}, Case{1, 17}, Case{2, 22}}) {
    const RNode text = probe({30, 20}, {}, false, 12);
    const RNode stack = with_children(row(0, c.alignment), {probe({30, 30}), text});
    EXPECT_EQ(baseline(stack, {60, 30}), c.baseline) << int(c.alignment);
  }
  // With no baseline among the children, or no children, the stack reports none instead of 0.
  EXPECT_FALSE(baseline(with_children(column(0), {probe({10, 10})}), {10, 10}).has_value());
  EXPECT_FALSE(baseline(with_children(column(0), {}), {10, 10}).has_value());
}

TEST_F(StackLayoutTest, ContentLongerThanTheBoundsIsReportedAndPlacedAnyway) {
  // The second child is offered the 10 points left but does not shrink.
  const RNode wide_a = probe({40, 10});
  const RNode wide_b = probe({40, 10});
  const RNode wide = with_children(row(0), {wide_a, wide_b});
  place(wide, Rect{{0, 0}, {50, 10}});
  // The second child keeps its width of 40 and ends at 80, beyond the bounds of 50; the frame is
  // not clipped.
  EXPECT_EQ(frame(wide_b), (Rect{{40, 0}, {40, 10}}));
}

}  // namespace
}  // namespace vesk_core::testing
