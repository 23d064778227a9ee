// The grid, flow and lanes layouts through the engine.
#include "support/layout_fixture.hpp"

#include <vesk_core/layout/flow.hpp>
#include <vesk_core/layout/grid.hpp>
#include <vesk_core/layout/lanes.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using vesk_geometry::Rect;
using vesk_geometry::Size;

// The weight stays 0 unless a test passes one. A lone grower needs no weight to take the free
// width, as the uniform column and grid tests rely on.
layout::LayoutFlex grows_x(double weight = 0) {
  layout::LayoutFlex flex;
  flex.grow_x = true;
  flex.weight = weight;
  return flex;
}

class FlowLayoutTest : public LayoutFixture {
 protected:
  // Children of the natural sizes under a wrapping flow with spacing 10 and line spacing 5.
  RNode flow(std::initializer_list<RNode> children, std::uint8_t uniform = 0,
             std::uint8_t alignment = 0) {
    // The helper takes uniform before alignment, but the constructor takes alignment first. Both
    // are std::uint8_t, so a swap here would compile and quietly change what the tests lay out.
    return with_children(std::make_shared<layout::FlowLayout>(10, 5, alignment, uniform), children);
  }
};

TEST_F(FlowLayoutTest, LinesBreakWhenTheNextChildWouldPassTheWidthByHalfAPoint) {
  struct Case {
    double width;
    std::size_t lines;
    double height;
  };
  // Two children need 40 + 10 + 40 = 90. At 89.6 they pass the width by 0.4 and still share a
  // line; at 89.4 they pass it by 0.6 and the second one wraps, giving 3 × 20 + 2 × 5 = 70 high.
  for (const Case c : {Case{100, 2, 45}, Case{89.6, 2, 45}, Case{89.4, 3, 70}}) {
    const RNode a = probe({40, 20});
    const RNode b = probe({40, 20});
    const RNode last = probe({40, 20});
    const RNode wrapping = flow({a, b, last});
    // The flow reports the whole proposed width, not the 90 its longest line uses.
    EXPECT_EQ(measure(wrapping, c.width, std::nullopt), (Size{c.width, c.height})) << c.width;
    place(wrapping, Rect{{0, 0}, {c.width, c.height}});
    EXPECT_EQ(frame(last).origin.y, c.lines == 2 ? 25 : 50) << c.width;
  }
}

TEST_F(FlowLayoutTest, AWideChildStartsItsOwnLineAndAnOpenWidthMakesOneLine) {
  const RNode small = probe({40, 20});
  const RNode wide = probe({300, 10});
  const RNode wrapping = flow({small, wide}, 0, 2);
  // The wide child is alone on its line, so the bottom alignment has nothing to move: y is 20 + 5
  // = 25. It does not grow, so it keeps its 300 although the line has 100.
  place(wrapping, Rect{{0, 0}, {100, 35}});
  EXPECT_EQ(frame(wide), (Rect{{0, 25}, {300, 10}}));
  // Without a proposed width nothing wraps: 40 + 10 + 300 = 350, as high as the tallest child.
  EXPECT_EQ(measure(wrapping, std::nullopt, std::nullopt), (Size{350, 20}));
  place(wrapping, Rect{{0, 0}, {400, 20}});
  EXPECT_EQ(frame(wide), (Rect{{50, 10}, {300, 10}}));  // bottom of the line
}

TEST_F(FlowLayoutTest, GrowingChildrenShareALinesFreeWidthByWeight) {
  const RNode fixed = probe({40, 20});
  const RNode one = probe({10, 20}, grows_x(1));
  const RNode two = probe({10, 20}, grows_x(2));
  const RNode wrapping = flow({fixed, one, two});
  place(wrapping, Rect{{0, 0}, {110, 20}});  // free 110 − (20 + 60) = 30
  // The free 30 is split 1 : 2 on top of the natural widths, 10 + 10 = 20 here and 10 + 20 = 30
  // for the other, which starts at 40 + 10 + 20 + 10 = 80.
  EXPECT_EQ(frame(one).size.width, 20);
  EXPECT_EQ(frame(two), (Rect{{80, 0}, {30, 20}}));
}

// A field wider than the line (large text in a narrow column) starts its own line and gives up
// what it lacks; a child that does not grow keeps its width.
TEST_F(FlowLayoutTest, AGrowingChildWiderThanTheLineShrinksToIt) {
  const RNode field = probe({300, 20}, grows_x());
  const RNode button = probe({80, 20});
  const RNode wrapping = flow({field, button});
  place(wrapping, Rect{{0, 0}, {200, 45}});
  EXPECT_EQ(frame(field), (Rect{{0, 0}, {200, 20}}));
  EXPECT_EQ(frame(button), (Rect{{0, 25}, {80, 20}}));
  const RNode wide = probe({300, 20});
  const RNode fixed = flow({wide});
  place(fixed, Rect{{0, 0}, {200, 20}});
  EXPECT_EQ(frame(wide).size.width, 300);
}

TEST_F(FlowLayoutTest, UniformColumnsAreAsWideAsTheWidestChild) {
  const RNode a = probe({45, 20});
  const RNode b = probe({30, 20});
  const RNode c = probe({30, 20});
  const RNode d = probe({30, 20});
  const RNode uniform = flow({a, b, c, d}, layout::FlowLayout::kUniformColumns);
  // Every column is 45 wide, the width of the widest child. Three columns need 3 × 45 + 2 × 10 =
  // 155 and a fourth would need 210, so d wraps. The third column starts at 2 × 55 = 110, and the
  // narrower children are stretched to 45.
  place(uniform, Rect{{0, 0}, {200, 45}});
  EXPECT_EQ(frame(c), (Rect{{110, 0}, {45, 20}}));
  EXPECT_EQ(frame(d), (Rect{{0, 25}, {45, 20}}));

  const RNode grower = probe({45, 20}, grows_x());
  const RNode e = probe({30, 20});
  const RNode growing = flow({grower, e}, layout::FlowLayout::kUniformColumns);
  // The 45 wide columns again fit three times. One growing child is enough to widen all of them to
  // fill the line, (200 − 20) / 3 = 60, even though the third column has no child. The second
  // therefore starts at 70.
  place(growing, Rect{{0, 0}, {200, 20}});
  EXPECT_EQ(frame(e), (Rect{{70, 0}, {60, 20}}));
}

class GridLayoutTest : public LayoutFixture {
 protected:
  // A row is a pass-through node marked as a grid row. The default 255 means that the row has no
  // alignment of its own, so its cells fall back to the grid's; 0 would be a real alignment, top.
  RNode grid_row(std::initializer_list<RNode> cells, std::uint8_t row_align = 255) {
    layout::LayoutFlex flex;
    flex.grid_row = true;
    flex.grid_row_align = row_align;
    return with_children(std::make_shared<layout::PassThrough>(), cells, flex);
  }
  static layout::LayoutFlex span(std::uint16_t columns) {
    layout::LayoutFlex flex;
    flex.grid_span = columns;
    return flex;
  }
};

TEST_F(GridLayoutTest, ASpanningCellWidensTheColumnsItCovers) {
  const RNode first = probe({50, 10});
  const RNode second = probe({60, 10});
  const RNode wide = probe({150, 10}, span(2));
  const RNode grid = with_children(std::make_shared<layout::GridLayout>(4, 10, 0),
                                   {grid_row({first, second}), grid_row({wide})});
  // The two columns and their gap give 50 + 10 + 60 = 120, but the spanning cell needs 150. The
  // missing 30 is shared equally, 15 for each column, and the height is 10 + 4 + 10.
  EXPECT_EQ(measure(grid, std::nullopt, std::nullopt), (Size{150, 24}));
  place(grid, Rect{{0, 0}, {150, 24}});
  EXPECT_EQ(frame(first), (Rect{{0, 0}, {50, 10}}));
  EXPECT_EQ(frame(second), (Rect{{75, 0}, {60, 10}}));  // 50 + 15 + 10
  EXPECT_EQ(frame(wide), (Rect{{0, 14}, {150, 10}}));
}

TEST_F(GridLayoutTest, AGrowingColumnTakesTheRemainingWidthOrItsWidestGrowingCell) {
  const RNode label = probe({50, 10});
  const RNode field = probe({80, 10}, grows_x());
  const RNode grid =
      with_children(std::make_shared<layout::GridLayout>(0, 10, 0), {grid_row({label, field})});
  // The growing column gets what the label and the gap leave, 300 − 50 − 10 = 240. With no width
  // proposed, as in the last check, it falls back to the cell's natural 80: 50 + 10 + 80 = 140.
  EXPECT_EQ(measure(grid, 300, std::nullopt), (Size{300, 10}));
  place(grid, Rect{{0, 0}, {300, 10}});
  EXPECT_EQ(frame(field), (Rect{{60, 0}, {240, 10}}));
  EXPECT_EQ(measure(grid, std::nullopt, std::nullopt), (Size{140, 10}));
}

TEST_F(GridLayoutTest, CellsAlignByTheirOwnAlignmentElseTheRowsElseTheGrids) {
  layout::LayoutFlex trailing_bottom;
  trailing_bottom.grid_align = 8;
  const RNode aligned = probe({20, 10}, trailing_bottom);
  const RNode centred = probe({20, 10});
  const RNode plain = probe({20, 10});
  // The first row fixes the second column at 60, so a 20 wide cell has room to move and trailing
  // means x = 100 + 60 − 20 = 140. Each row is 40 high.
  const RNode grid = with_children(
      std::make_shared<layout::GridLayout>(0, 0, 5),  // the grid's own: centre trailing
      {grid_row({probe({100, 40}), probe({60, 10})}), grid_row({probe({100, 40}), aligned}),
       grid_row({probe({100, 40}), centred}, 0), grid_row({probe({100, 40}), plain})});
  place(grid, Rect{{0, 0}, {160, 160}});
  // The second row covers y 40 to 80, so the bottom is 80 − 10 = 70. In the next row the alignment
  // 0 sets just the vertical place: x stays trailing, as the grid asks.
  EXPECT_EQ(frame(aligned), (Rect{{140, 70}, {20, 10}}));
  EXPECT_EQ(frame(centred), (Rect{{140, 80}, {20, 10}}));  // the row's top
  EXPECT_EQ(frame(plain), (Rect{{140, 135}, {20, 10}}));   // the grid's centre
}

TEST_F(GridLayoutTest, GrowingRowsTakeTheRemainingHeightAndWholeRowsSpanAllColumns) {
  layout::LayoutFlex tall;
  tall.grow_y = true;
  const RNode filler = probe({10, 10}, tall);
  const RNode banner = probe({200, 15});
  const RNode grid = with_children(std::make_shared<layout::GridLayout>(5, 10, 0),
                                   {grid_row({probe({30, 10}), filler}), banner});
  EXPECT_EQ(measure(grid, std::nullopt, 100), (Size{200, 100}));
  place(grid, Rect{{0, 0}, {200, 100}});
  // The growing row gets 100 − 5 − 15 = 80. The banner is not in a row, so it spans the whole grid
  // without widening a column: the first stays 30 and the filler starts at 40.
  EXPECT_EQ(frame(filler), (Rect{{40, 0}, {10, 80}}));
  EXPECT_EQ(frame(banner), (Rect{{0, 85}, {200, 15}}));
  // A grid without children takes no space, whatever is proposed.
  EXPECT_EQ(measure(with_children(std::make_shared<layout::GridLayout>(5, 10, 0), {}), 100, 100),
            (Size{0, 0}));
}

TEST_F(GridLayoutTest, TransparentCellsDissolveUnlessTheyKeepAnEmptyCell) {
  layout::LayoutFlex transparent;
  transparent.transparent = true;
  layout::LayoutFlex keeps = transparent;
  keeps.keeps_empty_cell = true;
  const RNode kept = node(std::make_shared<layout::PassThrough>(), keeps);
  const RNode dropped = node(std::make_shared<layout::PassThrough>(), transparent);
  const RNode inner = probe({30, 10});
  const RNode host = with_children(std::make_shared<layout::PassThrough>(), {inner}, transparent);
  const RNode last = probe({30, 10});
  const RNode grid = with_children(std::make_shared<layout::GridLayout>(0, 10, 0),
                                   {grid_row({kept, dropped, host, last})});
  place(grid, Rect{{0, 0}, {200, 10}});
  // Columns: the kept empty cell (0 wide), the host's child, the last cell.
  EXPECT_EQ(frame(inner).origin.x, 10);
  // The columns are 0, 30 and 30 wide with gaps of 10, so this one starts at 0 + 10 + 30 + 10 =
  // 50. If the dropped cell still took a column, both positions would be 10 further right.
  EXPECT_EQ(frame(last).origin.x, 50);
}

class LanesLayoutTest : public LayoutFixture {};

TEST_F(LanesLayoutTest, TheWidthDecidesHowManyLanesUpToTheMaximum) {
  const layout::LanesLayout lanes(150, 4, 10, 8, false);
  // Three lanes need 3 × 150 + 2 × 10 = 470, and a fourth would need 630. A width below one lane's
  // minimum still gives one lane, an open width gives the maximum, and a maximum of 0 counts as
  // one.
  EXPECT_EQ(lanes.lane_count(500), 3u);
  EXPECT_EQ(lanes.lane_count(100), 1u);
  EXPECT_EQ(lanes.lane_count(std::nullopt), 4u);
  EXPECT_EQ(layout::LanesLayout(0, 0, 10, 8, false).lane_count(500), 1u);

  std::vector<RNode> children;
  for (int i = 0; i < 4; ++i) children.push_back(probe({10, 20}));
  const RNode node = with_children(std::make_shared<layout::LanesLayout>(150, 4, 10, 8, false),
                                   {children[0], children[1], children[2], children[3]});
  place(node, Rect{{0, 0}, {500, 48}});
  // Lanes share the width left by the gaps, (500 − 20) / 3 = 160, and children are stretched to
  // it. The second lane starts at 160 + 10.
  EXPECT_EQ(frame(children[1]), (Rect{{170, 0}, {160, 20}}));
  EXPECT_EQ(frame(children[3]), (Rect{{0, 28}, {160, 20}}));  // round-robin back to lane 0
  EXPECT_EQ(measure(node, 500, std::nullopt), (Size{500, 48}));
  // Unlike an empty grid, empty lanes keep the proposed width and have no height.
  EXPECT_EQ(measure(with_children(std::make_shared<layout::LanesLayout>(150, 4, 10, 8, false), {}),
                    500, std::nullopt),
            (Size{500, 0}));
}

TEST_F(LanesLayoutTest, ShortestFirstPrefersTheEarlierLaneUnlessAnotherIsHalfAPointShorter) {
  struct Case {
    double second_height;
    double next_x;
  };
  // The lanes are (210 − 10) / 2 = 100 wide, so the second starts at 110. The second child goes
  // there because that lane is still empty. The next child then compares 100 with 100.4 and stays
  // in the first lane, or with 99.4, which is shorter by 0.6, and moves over.
  for (const Case c : {Case{100.4, 0}, Case{99.4, 110}}) {
    const RNode next = probe({10, 10});
    const RNode lanes = with_children(std::make_shared<layout::LanesLayout>(0, 2, 10, 0, true),
                                      {probe({10, 100}), probe({10, c.second_height}), next});
    place(lanes, Rect{{0, 0}, {210, 200}});
    EXPECT_EQ(frame(next).origin.x, c.next_x) << c.second_height;
  }
}

}  // namespace
}  // namespace vesk_core::testing
