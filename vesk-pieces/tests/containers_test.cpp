// Columns and rows: their nodes, layout objects and children, spacing tokens, and the wrapping
// and scrolling modes of rows, laid out by the real engine.
#include "piece_fixture.hpp"

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>

#include <vesk_core/layout/flow.hpp>
#include <vesk_core/layout/pages.hpp>
#include <vesk_core/layout/stack.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using containers::column;
using containers::row;
using ::testing::ElementsAre;
using tokens::Space;
using vesk_core::layout::FlowLayout;
using vesk_core::layout::StackLayout;
using vesk_geometry::Rect;
using vesk_geometry::Size;

// Adds typed access to layout objects, so tests can check both the settings a piece passed on and
// the frames the engine computes from them.
class Containers : public PieceFixture {
 protected:
  template <typename L>
  std::shared_ptr<L> layout_of(RNode node) {
    // The cast gives null when the node has another kind of layout, so an ASSERT on the result
    // also checks the type.
    return std::dynamic_pointer_cast<L>(tree_->node_data(node)->layout);
  }
  // Dereferences the optional directly, so the node must exist in the tree.
  std::string_view kind(RNode node) { return *tree_->node_kind(node); }
};

TEST_F(Containers, AnEmptyColumnIsOneContainerMeasuringNothing) {
  const RNode col = build(column());
  EXPECT_EQ(kind(col), "vesk.container");
  EXPECT_EQ(child_count(col), 0u);
  EXPECT_EQ(measure(col, std::nullopt, std::nullopt), Size(0, 0));
  // An empty list and a call without arguments must give the same result: a container with no
  // children and no placeholder.
  const RNode listed = build(column(std::vector<AnyPiece>{}));
  EXPECT_EQ(child_count(listed), 0u);
}

TEST_F(Containers, AColumnStacksItsChildrenInOrderAndCentresThemByDefault) {
  // The natural height is 3 * 10 + 2 * 8 = 46, which is the height used for placing below. There
  // is no space left over, so the vertical positions come from the spacing alone.
  const RNode col = build(column(Block{{20, 10}}, Block{{60, 10}}, Block{{40, 10}}).spacing(8));
  const std::vector<RNode> kids = children(col);
  ASSERT_EQ(kids.size(), 3u);
  auto stack = layout_of<StackLayout>(col);
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->axis(), StackLayout::kVertical);
  EXPECT_EQ(stack->alignment(), StackLayout::kCenter);
  // A plain column asks for no growth and is not a measure boundary, unlike the scrolling row
  // further down.
  EXPECT_EQ(tree_->node_data(col)->facts, vesk_core::layout::LayoutFlex{});
  EXPECT_FALSE(tree_->node_data(col)->measure_boundary);
  place(col, Rect{{0, 0}, {100, 46}});
  // Centring in a width of 100 gives x = (100 - 20) / 2 = 40, and likewise 20 and 30 for the wider
  // blocks. Each block starts 10 + 8 = 18 below the one before.
  EXPECT_EQ(frame(kids[0]), (Rect{{40, 0}, {20, 10}}));
  EXPECT_EQ(frame(kids[1]), (Rect{{20, 18}, {60, 10}}));
  EXPECT_EQ(frame(kids[2]), (Rect{{30, 36}, {40, 10}}));
}

TEST_F(Containers, SpaceTokensBecomePointsInColumnsAndRows) {
  const struct {
    Space space;
    double points;
  } cases[] = {{Space::XSmall, 4}, {Space::Medium, 12}, {Space::XLarge, 24}};
  // Both containers are checked against the same numbers, so a token cannot come to mean different
  // distances in columns and rows.
  for (const auto& c : cases) {
    const RNode col = build(column(Block{{1, 1}}).spacing(c.space));
    EXPECT_EQ(layout_of<StackLayout>(col)->spacing(), c.points);
    const RNode line = build(row(Block{{1, 1}}).spacing(c.space));
    EXPECT_EQ(layout_of<StackLayout>(line)->spacing(), c.points);
  }
}

TEST_F(Containers, AListOfErasedPiecesIsBuiltOnceEachInOrder) {
  std::vector<AnyPiece> list;
  list.emplace_back(Label{"one"});
  // An empty optional still builds a node, a bare layout node, so the pieces after it keep their
  // positions in the list.
  list.emplace_back(std::optional<Label>());
  list.emplace_back(Label{"three"});
  const RNode col = build(column(std::move(list)).alignment(StackLayout::kStart));
  std::vector<std::string_view> kinds;
  for (const RNode child : children(col)) kinds.push_back(kind(child));
  EXPECT_THAT(kinds, ElementsAre("vesk.label", "vesk.layout", "vesk.label"));
  EXPECT_EQ(layout_of<StackLayout>(col)->alignment(), StackLayout::kStart);
}

TEST_F(Containers, ALineRowAndAScrollingRowHoldTheSameLine) {
  const RNode line = build(row(Label{"a"}, Label{"b"}).spacing(6).alignment(StackLayout::kEnd));
  EXPECT_EQ(kind(line), "vesk.container");
  EXPECT_EQ(child_count(line), 2u);
  EXPECT_EQ(layout_of<StackLayout>(line)->axis(), StackLayout::kHorizontal);

  // The same row with scrolling() is wrapped: the scroll node has one child, and that inner
  // container holds the labels and keeps the spacing and alignment.
  const RNode scroll =
      build(row(Label{"a"}, Label{"b"}).spacing(6).alignment(StackLayout::kEnd).scrolling());
  EXPECT_EQ(kind(scroll), "vesk.scroll");
  ASSERT_EQ(child_count(scroll), 1u);
  const RNode inner = children(scroll)[0];
  EXPECT_EQ(kind(inner), "vesk.container");
  EXPECT_EQ(child_count(inner), 2u);
  auto inner_stack = layout_of<StackLayout>(inner);
  EXPECT_EQ(inner_stack->axis(), StackLayout::kHorizontal);
  EXPECT_EQ(inner_stack->spacing(), 6);
  EXPECT_EQ(inner_stack->alignment(), StackLayout::kEnd);

  const auto& data = *tree_->node_data(scroll);
  // The scroll node is a measure boundary and grows along the row only, so its height still comes
  // from the content.
  EXPECT_TRUE(data.measure_boundary);
  EXPECT_TRUE(data.facts.grow_x);
  EXPECT_FALSE(data.facts.grow_y);
  EXPECT_TRUE(layout_of<vesk_core::layout::ScrollLayout>(scroll));
  // Starts from default props and changes the axis alone, so the comparison also fails if the row
  // sets anything else.
  vesk_spec::props::ScrollProps expected;
  expected.axis = 1;
  EXPECT_EQ(std::any_cast<const vesk_spec::props::ScrollProps&>(view_of(scroll).props()), expected);
}

TEST_F(Containers, WrappingRowsAreOneFlowNodeOverTheChildren) {
  const RNode wrapped =
      build(row(Block{{30, 10}}, Block{{30, 10}}, Block{{30, 10}}).spacing(5).wrap(7));
  EXPECT_EQ(kind(wrapped), "vesk.container");
  EXPECT_EQ(child_count(wrapped), 3u);
  // The three blocks need 3 * 30 + 2 * 5 = 100 points in one line, so at 70 the height is 10 + 7 +
  // 10 = 27. The argument of wrap() is the distance between lines, separate from spacing().
  ASSERT_TRUE(layout_of<FlowLayout>(wrapped));
  // Two fit in 70 points (30 + 5 + 30), the third wraps 7 below.
  EXPECT_EQ(measure(wrapped, 70, std::nullopt).height, 27);

  // 10 + 30 + 10 fit in one line of 70; in uniform columns 30 wide only two do.
  const RNode loose = build(row(Block{{10, 10}}, Block{{30, 10}}, Block{{10, 10}}).wrap(7));
  // Uniform wrapping gives every column the width of the widest child. Three columns of 30 exceed
  // 70, so the third block moves to a second line even though it is only 10 wide.
  const RNode uniform =
      build(row(Block{{10, 10}}, Block{{30, 10}}, Block{{10, 10}}).wrap_uniform(7));
  EXPECT_EQ(child_count(uniform), 3u);
  EXPECT_EQ(measure(loose, 70, std::nullopt).height, 10);
  EXPECT_EQ(measure(uniform, 70, std::nullopt).height, 27);
}

TEST_F(Containers, ARowWithBaselineAlignmentLinesUpFirstBaselines) {
  // The two probes report their first baselines at 20 and 5. To line them up, the second has to
  // sit 15 lower than the first: with the first at 0, both baselines are at 20.
  const RNode line = scope_.enter([&] {
    BuildCx cx{root()};
    // alignment() is chained inside the std::move so that build() is called on an rvalue of the
    // finished row.
    return std::move(row(vesk_core::build::PieceFn{[&](BuildCx& inner) {
                           return inner.layout_only(
                               std::make_shared<vesk_core::testing::Probe>(Size{10, 30}, false, 20),
                               {}, false);
                         }},
                         vesk_core::build::PieceFn{[&](BuildCx& inner) {
                           return inner.layout_only(
                               std::make_shared<vesk_core::testing::Probe>(Size{10, 10}, false, 5),
                               {}, false);
                         }})
                         .alignment(StackLayout::kFirstBaseline))
        .build(cx);
  });
  const std::vector<RNode> kids = children(line);
  // The row is placed at its own measured size, so no extra height can affect where the children
  // go.
  const Size size = measure(line, std::nullopt, std::nullopt);
  place(line, Rect{{0, 0}, size});
  EXPECT_EQ(frame(kids[0]).origin.y + 20, frame(kids[1]).origin.y + 5);
}

}  // namespace
}  // namespace vesk_pieces::testing
