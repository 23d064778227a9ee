// The single-child wraps through the engine: what each offers its child, the size it reports,
// where it places the child and the baseline it reports.
#include "support/layout_fixture.hpp"

#include <vesk_core/direction.hpp>
#include <vesk_core/layout/stack.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/list/cell_layouts.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using P = layout::SizeProposal;

using WrapLayouts = LayoutFixture;

TEST_F(WrapLayouts, WithoutAChildNothingIsMeasuredOrPlaced) {
  struct Case {
    std::shared_ptr<layout::Layout> layout;
    Size measured;
  };
  const Case cases[] = {
      {std::make_shared<layout::PassThrough>(), {0, 0}},
      {std::make_shared<layout::FillThrough>(), {0, 0}},
      {std::make_shared<layout::AlignmentLayout>(4), {0, 0}},
      {std::make_shared<layout::OverlayLayout>(false, 4), {0, 0}},
      {std::make_shared<layout::PaddingLayout>(vesk_geometry::Insets{1, 2, 3, 4}), {0, 0}},
      {std::make_shared<layout::GrowLayout>(true, true), {100, 50}},
      {std::make_shared<layout::MaxWidthLayout>(30), {0, 0}},
      {std::make_shared<layout::MinWidthLayout>(120), {120, 0}},
      {std::make_shared<layout::MaxHeightLayout>(30), {0, 0}},
      {std::make_shared<layout::MinHeightLayout>(44), {0, 44}},
      {std::make_shared<layout::ReserveLayout>(), {0, 0}},
      {std::make_shared<layout::FrameLayout>(80, std::nullopt), {80, 0}},
  };
  for (const Case& c : cases) {
    const RNode wrap = node(c.layout);
    EXPECT_EQ(measure(wrap, 100, 50), c.measured);
    EXPECT_FALSE(baseline(wrap, {100, 50}).has_value());
    place(wrap, Rect{{0, 0}, {100, 50}});
  }
}

TEST_F(WrapLayouts, PassThroughMeasuresAndPlacesItsFirstChildOnly) {
  const RNode first = probe({40, 20}, {}, true);
  const RNode second = probe({10, 10});
  const RNode wrap = with_children(std::make_shared<layout::PassThrough>(), {first, second});
  EXPECT_EQ(measure(wrap, 30, std::nullopt), (Size{30, 20}));
  place(wrap, Rect{{0, 0}, {100, 50}});
  EXPECT_EQ(frame(first), (Rect{{0, 0}, {40, 20}}));
  EXPECT_FALSE(tree_->node_frame(second).has_value());
  EXPECT_TRUE(probe_of(second).offers.empty());
}

TEST_F(WrapLayouts, PaddingNeverOffersLessThanNothing) {
  const RNode child = probe({0, 0}, {}, true);
  const RNode wrap = with_children(
      std::make_shared<layout::PaddingLayout>(vesk_geometry::Insets{10, 20, 10, 20}), {child});
  EXPECT_EQ(measure(wrap, 30, std::nullopt), (Size{40, 20}));
  EXPECT_THAT(probe_of(child).offers, ElementsAre(P{0, std::nullopt}));
  const RNode text = probe({50, 20}, {}, false, 14);
  const RNode padded = with_children(
      std::make_shared<layout::PaddingLayout>(vesk_geometry::Insets{5, 8, 5, 8}), {text});
  place(padded, Rect{{0, 0}, {100, 40}});
  EXPECT_EQ(frame(text), (Rect{{8, 5}, {50, 20}}));
  EXPECT_EQ(baseline(padded, {100, 40}), 19);
}

TEST_F(WrapLayouts, AlignmentPlacesTheChildAtItsOwnSizeAndMirrorsRightToLeft) {
  struct Case {
    std::uint8_t alignment;
    vesk_geometry::Point origin;
  };
  for (const Case c : {Case{0, {0, 0}}, Case{4, {30, 15}}, Case{8, {60, 30}}, Case{2, {60, 0}}}) {
    const RNode child = probe({40, 20});
    const RNode wrap =
        with_children(std::make_shared<layout::AlignmentLayout>(c.alignment), {child});
    place(wrap, Rect{{0, 0}, {100, 50}});
    EXPECT_EQ(frame(child), (Rect{c.origin, {40, 20}})) << int(c.alignment);
  }
  set_layout_direction(vesk_geometry::LayoutDirection::RightToLeft);
  const RNode child = probe({40, 20});
  const RNode wrap = with_children(std::make_shared<layout::AlignmentLayout>(8), {child});
  place(wrap, Rect{{0, 0}, {100, 50}});
  set_layout_direction(vesk_geometry::LayoutDirection::LeftToRight);
  EXPECT_EQ(frame(child), (Rect{{0, 30}, {40, 20}}));
  const RNode text = probe({40, 20}, {}, false, 15);
  EXPECT_EQ(
      baseline(with_children(std::make_shared<layout::AlignmentLayout>(7), {text}), {100, 50}), 45);
}

TEST_F(WrapLayouts, AnOverlayCentresChildrenAndLetsLargerOnesReachPastTheBounds) {
  const RNode big = probe({140, 70});
  const RNode small = probe({20, 10});
  const RNode overlay =
      with_children(std::make_shared<layout::OverlayLayout>(false, 4), {big, small});
  EXPECT_EQ(measure(overlay, std::nullopt, std::nullopt), (Size{140, 70}));
  place(overlay, Rect{{0, 0}, {100, 50}});
  EXPECT_EQ(frame(big), (Rect{{-20, -10}, {140, 70}}));
  EXPECT_EQ(frame(small), (Rect{{40, 20}, {20, 10}}));
  const RNode decides = with_children(std::make_shared<layout::OverlayLayout>(true, 0),
                                      {probe({20, 10}), probe({140, 70})});
  EXPECT_EQ(measure(decides, std::nullopt, std::nullopt), (Size{20, 10}));
}

TEST_F(WrapLayouts, AspectRatioFitsTheLargestBoxAndAsksTheBackEndWhenOpen) {
  struct Case {
    P proposal;
    Size size;
  };
  for (const Case c : {Case{{100, 100}, {100, 50}}, Case{{300, 100}, {200, 100}},
                       Case{{80, std::nullopt}, {80, 40}}, Case{{std::nullopt, 30}, {60, 30}}}) {
    const RNode wrap = node(std::make_shared<layout::AspectRatioLayout>(2));
    EXPECT_EQ(layout::measure_node(*tree_, wrap, c.proposal), c.size);
  }
  const RNode image = node(std::make_shared<layout::AspectRatioLayout>(2), {}, true);
  toolkit_->answers().node_sizes[tree::to_node_id(image).value] = Size{64, 48};
  EXPECT_EQ(measure(image, std::nullopt, std::nullopt), (Size{64, 48}));
}

TEST_F(WrapLayouts, AGrowWrapFillsAVerticalStacksWidth) {
  const RNode content = probe({40, 20});
  const RNode grow = with_children(std::make_shared<layout::GrowLayout>(layout::Dimension::Width),
                                   {content}, layout::grow_flex(layout::Dimension::Width));
  const RNode stack = with_children(std::make_shared<layout::StackLayout>(0, 0, 0), {grow});
  place(stack, Rect{{0, 0}, {300, 100}});
  EXPECT_EQ(frame(grow), (Rect{{0, 0}, {300, 20}}));
  EXPECT_EQ(frame(content), (Rect{{0, 0}, {300, 20}}));
  const layout::LayoutFlex both = layout::grow_flex(layout::Dimension::Both);
  EXPECT_TRUE(both.grow_x && both.grow_y);
  EXPECT_EQ(both.weight, 1.0);
}

TEST_F(WrapLayouts, MinimumAndMaximumExtents) {
  const RNode narrow = probe({500, 20}, {}, true);
  const RNode max_width = with_children(std::make_shared<layout::MaxWidthLayout>(300), {narrow});
  EXPECT_EQ(measure(max_width, std::nullopt, std::nullopt), (Size{300, 20}));
  EXPECT_THAT(probe_of(narrow).offers, ElementsAre(P{300, std::nullopt}));

  const RNode small = probe({50, 20});
  const RNode min_width = with_children(std::make_shared<layout::MinWidthLayout>(120), {small});
  EXPECT_EQ(measure(min_width, 100, std::nullopt), (Size{120, 20}));
  place(min_width, Rect{{0, 0}, {100, 20}});
  EXPECT_EQ(frame(small), (Rect{{0, 0}, {120, 20}}));

  const RNode tall = probe({20, 500}, {}, true);
  const RNode max_height = with_children(std::make_shared<layout::MaxHeightLayout>(80), {tall});
  EXPECT_EQ(measure(max_height, std::nullopt, std::nullopt), (Size{20, 80}));
  place(max_height, Rect{{0, 0}, {20, 100}});
  EXPECT_EQ(frame(tall), (Rect{{0, 0}, {20, 80}}));

  const RNode line = probe({20, 10}, {}, false, 8);
  const RNode min_height = with_children(std::make_shared<layout::MinHeightLayout>(44), {line});
  EXPECT_EQ(measure(min_height, std::nullopt, 30), (Size{20, 44}));
  place(min_height, Rect{{0, 0}, {20, 30}});
  EXPECT_EQ(frame(line), (Rect{{0, 0}, {20, 44}}));
  EXPECT_EQ(baseline(min_height, {20, 30}), 8);
}

TEST_F(WrapLayouts, AReserveKeepsTheLargerRoomAndShowsTheFirst) {
  const RNode shown = probe({30, 10});
  const RNode reserved = probe({80, 5});
  const RNode reserve = with_children(std::make_shared<layout::ReserveLayout>(), {shown, reserved});
  EXPECT_EQ(measure(reserve, std::nullopt, std::nullopt), (Size{80, 10}));
  place(reserve, Rect{{0, 0}, {80, 10}});
  EXPECT_EQ(frame(shown), (Rect{{0, 0}, {80, 10}}));
  EXPECT_EQ(frame(reserved), (Rect{{0, 0}, {0, 0}}));
}

TEST_F(WrapLayouts, AFrameFixesTheGivenAxes) {
  const RNode child = probe({500, 25}, {}, true);
  const RNode framed =
      with_children(std::make_shared<layout::FrameLayout>(80, std::nullopt), {child});
  EXPECT_EQ(measure(framed, 200, 40), (Size{80, 25}));
  EXPECT_THAT(probe_of(child).offers, ElementsAre(P{80, 40}));
}

TEST_F(WrapLayouts, AListCellCentresItsContentInTheRoomItsInsetsLeave) {
  const RNode content = probe({100, 20}, {}, true);
  const RNode cell =
      with_children(std::make_shared<layout::CellMetrics>(8, 16, 8, 16, 44), {content});
  EXPECT_EQ(measure(cell, 200, std::nullopt), (Size{132, 44}));
  place(cell, Rect{{0, 0}, {200, 44}});
  // (44 − 16 − 20) × 0.5 + 8 = 12; the content takes the width inside the insets.
  EXPECT_EQ(frame(content), (Rect{{16, 12}, {168, 20}}));

  // Content flagged for the full height two levels down drops the vertical insets and minimum.
  layout::LayoutFlex full;
  full.cell_full_height = true;
  const RNode inner = probe({100, 20}, full, true);
  const RNode middle = with_children(std::make_shared<layout::PassThrough>(), {inner});
  const RNode outer = with_children(std::make_shared<layout::PassThrough>(), {middle});
  const RNode full_cell =
      with_children(std::make_shared<layout::CellMetrics>(8, 16, 8, 16, 44), {outer});
  EXPECT_EQ(measure(full_cell, 200, std::nullopt), (Size{132, 20}));
  place(full_cell, Rect{{0, 0}, {200, 20}});
  EXPECT_EQ(frame(outer), (Rect{{16, 0}, {168, 20}}));
}

}  // namespace
}  // namespace vesk_core::testing
