/*
 * Checks the values that a recorded drawing is made of: text anchors, operation codes, font
 * weights and the DrawOp list itself. Numbers from outside are either brought into range, as
 * anchors and weights are, or refused, as operation codes are. Recorded operations compare by
 * their stored fields and copy by value, including the heap-held data of Instances.
 */
#include "vesk_spec/draw_op.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "vesk_spec/font.hpp"

namespace vesk_spec {
namespace {

using H = TextAnchor::Horizontal;
using V = TextAnchor::Vertical;

TEST(TextAnchorTest, UnpackRoundsAndClamps) {
  struct Case {
    double number;
    TextAnchor anchor;
  };
  // The packed number is horizontal × 4 + vertical: 6 is 1 × 4 + 2, so Center and Baseline. Input
  // is rounded, with 2.5 going up to 3, and then held to 0 through 11. NaN becomes 0.
  const Case cases[] = {
      {5, {H::Center, V::Middle}},
      {11.4, {H::Right, V::Bottom}},
      {14, {H::Right, V::Bottom}},
      {11, {H::Right, V::Bottom}},
      {-3, {H::Left, V::Top}},
      {2.5, {H::Left, V::Bottom}},
      {0, {H::Left, V::Top}},
      {6, {H::Center, V::Baseline}},
      {std::numeric_limits<double>::quiet_NaN(), {H::Left, V::Top}},
      {std::numeric_limits<double>::infinity(), {H::Right, V::Bottom}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextAnchor::unpack(c.number), c.anchor) << c.number;
  for (int packed = 0; packed < 12; ++packed) {
    EXPECT_EQ(TextAnchor::unpack(packed).pack(), packed);
  }
}

TEST(OpCodeTest, FromWireTakesExactCodesOnly) {
  EXPECT_EQ(OpCode::from_wire(25), OpCode(OpCode::SetBlend));
  EXPECT_EQ(OpCode::from_wire(0), OpCode(OpCode::FillRect));
  EXPECT_EQ(OpCode::from_wire(17), OpCode(OpCode::Clip));
  // Unlike anchors, codes are not rounded or clamped: a near miss gives nullopt, so it cannot
  // select a neighbouring operation.
  for (double number : {26.0, 25.5, -0.5, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(OpCode::from_wire(number), std::nullopt) << number;
  }
  EXPECT_EQ(OpCode(OpCode::StrokeRoundedRect).wire(), 13);
}

TEST(FontValuesTest, WeightsAndCanvasFonts) {
  // Weights go to the nearest hundred between 100 and 900, halves upward: 149 gives 100, 150 gives
  // 200 and 1000 gives 900.
  EXPECT_EQ(FontWeight::from_css(149), FontWeight::UltraLight);
  EXPECT_EQ(FontWeight::from_css(150), FontWeight::Thin);
  EXPECT_EQ(FontWeight::from_css(450), FontWeight::Medium);
  EXPECT_EQ(FontWeight::from_css(1000), FontWeight::Black);
  EXPECT_EQ(FontWeight::from_css(0), FontWeight::UltraLight);
  EXPECT_EQ(FontWeight(FontWeight::Bold).css(), 700);
  EXPECT_EQ(FontWeight(FontWeight::Semibold).name(), "Semibold");
  EXPECT_EQ((CanvasFont{{}, false, FontWeight::Regular}).css_weight(), 400u);
  // Zero stands for a font with no weight set.
  EXPECT_EQ(CanvasFont{}.css_weight(), 0u);
}

// Fixes all fields but the text, so two results can differ only in their bytes.
DrawOp text_op(std::string text) {
  return DrawOp::Text{std::move(text), {}, {1, 2}, 12, {0, 0, 0, 1}, {}};
}

TEST(DrawOpTest, ListsCompareRecordedValuesExactly) {
  const DrawOps list{DrawOp::Fill{shape::Rect{{{0, 0}, {1, 1}}}, Color{1, 0, 0, 1}}, DrawOp::Save{},
                     DrawOp::Concat{1, 0, 0, 1, 5, 5}, DrawOp::Restore{}};
  DrawOps copy = list;
  EXPECT_EQ(copy, list);
  copy.pop_back();
  EXPECT_NE(copy, list);

  // Byte-for-byte text comparison: a composed and a decomposed "é" differ.
  EXPECT_NE(text_op("\xc3\xa9"), text_op("e\xcc\x81"));
  EXPECT_EQ(text_op("\xc3\xa9"), text_op("\xc3\xa9"));
  // Numbers are compared as recorded, not by their effect.
  EXPECT_NE((DrawOps{DrawOp::Shadow{Color{0, 0, 0, 1}, 0, 1, 1}}),
            (DrawOps{DrawOp::Shadow{Color{0, 0, 0, 1}, -1, 1, 1}}));
  // A shadow without a colour is not the same value as one with a fully transparent colour, and an
  // absent source rectangle differs from an empty one.
  EXPECT_NE(DrawOp(DrawOp::Shadow{}), DrawOp(DrawOp::Shadow{Color{0, 0, 0, 0}, 0, 0, 0}));
  EXPECT_NE((DrawOp::Image{std::nullopt, 1, {}, 1}), (DrawOp::Image{Rect{}, 1, {}, 1}));
  EXPECT_NE(DrawOp(DrawOp::Save{}), DrawOp(DrawOp::Restore{}));
}

TEST(DrawOpTest, InstancesOwnTheirDataAndCopyIt) {
  DrawOp::Instances original(shape::Ellipse{{{0, 0}, {2, 2}}}, {{1, 1}, {5, 5}},
                             StrokeStyle{.width = 2}, Paint(Color{0, 1, 0, 1}));
  DrawOp::Instances copy = original;
  EXPECT_EQ(copy, original);
  // The change goes through the copy's own data; shared storage would make the original grow to
  // three offsets as well.
  copy->offsets.push_back({9, 9});
  EXPECT_EQ(original->offsets.size(), 2u);
  EXPECT_NE(copy, original);
  copy = original;
  EXPECT_EQ(copy, original);

  DrawOp op = std::move(original);
  EXPECT_EQ(std::get<DrawOp::Instances>(op), copy);
  // A moved-from value reads as empty data instead of failing.
  EXPECT_TRUE(original->offsets.empty());  // NOLINT(bugprone-use-after-move)
  DrawOp second = op;
  EXPECT_EQ(second, op);
  // Keeping the data behind one pointer stops this alternative from enlarging each DrawOp in a
  // list.
  EXPECT_LE(sizeof(DrawOp::Instances), sizeof(void*));
}

}  // namespace
}  // namespace vesk_spec
