// Paths and shape pieces: ready-made path figures, corner radii, figure geometry, what a shape
// records for its canvas, and taps hit-tested against the figure.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/canvas/path_builder.hpp>
#include <vesk_pieces/shapes/shape.hpp>

#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vesk_pieces::shapes;
using vesk_geometry::Color;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_pieces::canvas::Draw;
using vesk_pieces::canvas::PathBuilder;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_spec::DrawOp;
using vesk_spec::PathSeg;
using vesk_spec::Shape;

// Runs only the recording step: the piece's state goes into a fresh Draw over a rectangle at the
// origin, and the ops are moved out of it. No node is built, so the sizes in the tests are exactly
// the sizes recorded for.
std::vector<DrawOp> recorded(const ShapePiece& piece, Size size) {
  Draw draw;
  record_shape(piece.state(), draw, Rect{{0, 0}, size});
  return std::move(draw).take();
}

TEST(PathBuilder, CircleAndSmoothPolyline) {
  const auto circle = PathBuilder().circle(0, 0, 10).build().segments;
  // A move, four quarter-turn curves and a close.
  ASSERT_EQ(circle.size(), 6u);
  EXPECT_EQ(circle[0], PathSeg(PathSeg::MoveTo{{10, 0}}));
  const auto& first = std::get<PathSeg::CubicTo>(circle[1]);
  EXPECT_NEAR(first.control1.x, 10, 1e-12);
  // A quarter circle as one cubic puts its control points 4/3 * (sqrt(2) - 1), about 0.5523, of
  // the radius along the tangents; for radius 10 that is 5.5228.
  EXPECT_NEAR(first.control1.y, 5.522847498, 1e-9);
  EXPECT_NEAR(first.control2.x, 5.522847498, 1e-9);
  EXPECT_NEAR(first.control2.y, 10, 1e-12);
  EXPECT_EQ(first.to, (Point{0, 10}));
  EXPECT_EQ(circle[5], PathSeg(PathSeg::Close{}));

  const std::vector<Point> two{{0, 0}, {6, 12}};
  const auto smooth = PathBuilder().smooth_polyline(two, 1).build().segments;
  ASSERT_EQ(smooth.size(), 2u);
  const auto& curve = std::get<PathSeg::CubicTo>(smooth[1]);
  // Each control point lies a sixth of the chord (6, 12) from its own end: (0, 0) + (1, 2) and (6,
  // 12) - (1, 2).
  EXPECT_EQ(curve.control1, (Point{1, 2}));
  EXPECT_EQ(curve.control2, (Point{5, 10}));
  EXPECT_EQ(curve.to, (Point{6, 12}));

  // An arc continues an open path with a line to its start, and starts a new one with a move.
  const auto arc = PathBuilder().move_to(0, 0).arc_to(10, 10, 5, 0, 90).build().segments;
  // Angle 0 points along +x, so the arc around (10, 10) with radius 5 starts at (15, 10).
  EXPECT_EQ(arc[1], PathSeg(PathSeg::LineTo{{15, 10}}));
  EXPECT_TRUE(std::holds_alternative<PathSeg::MoveTo>(
      PathBuilder().arc_to(0, 0, 5, 0, 0).build().segments[0]));
}

TEST(ShapeGeometry, CornersAndFigures) {
  // A relative corner is a fraction of half the shorter side, here 0.5 * 20 / 2 = 5. A fixed one
  // is in points but capped at that half, so 50 becomes 10; negative values of either kind become
  // 0.
  EXPECT_EQ(Corner::relative(0.5).points(40, 20), 5);
  EXPECT_EQ(Corner::fixed(50).points(40, 20), 10);
  EXPECT_EQ(Corner::fixed(-3).points(40, 20), 0);
  EXPECT_EQ(Corner::relative(-1).points(40, 20), 0);
  const Rect rect{{0, 0}, {100, 40}};
  // The diameter is the shorter side, 40, and the circle is centred along the longer one: x = (100
  // - 40) / 2 = 30.
  EXPECT_EQ(ShapeKind(ShapeKind::Circle{}).geometry(rect),
            Shape(Shape::Ellipse{{{30, 0}, {40, 40}}}));
  EXPECT_EQ(ShapeKind(ShapeKind::Capsule{}).geometry(rect), Shape(Shape::RoundedRect{20, rect}));
  // Line ends and polygon points are fractions of the rectangle, so (1, 0.5) lands on (100, 20).
  EXPECT_EQ(ShapeKind(ShapeKind::Line{{0, 0}, {1, 0.5}}).geometry(rect),
            Shape(Shape::Line{{0, 0}, {100, 20}}));
  const ShapeKind triangle = ShapeKind::polygon({{0, 0}, {1, 0}, {0, 1}});
  // The scaled corners are (0, 0), (100, 0) and (0, 40). For (10, 5), 10/100 + 5/40 is below 1,
  // hence inside; (90, 35) gives 1.775 and is outside although the rectangle contains it.
  EXPECT_TRUE(triangle.contains(rect, {10, 5}));
  EXPECT_FALSE(triangle.contains(rect, {90, 35}));
}

TEST(ShapeRecording, StrokeInsetAndEmptyFigures) {
  const auto stroked =
      shape(ShapeKind::Rectangle{}).fill(Color{1, 0, 0, 1}).stroke(Color{0, 0, 0, 1}, 12.0);
  const auto ops = recorded(stroked, {20, 20});
  ASSERT_EQ(ops.size(), 2u);  // fill and stroke, no transform
  // The figure is inset by half the stroke width, 6 on each side, leaving 20 - 12 = 8. A stroke
  // centred on that edge then ends at the rectangle's own edge.
  EXPECT_EQ(std::get<DrawOp::Fill>(ops[0]).shape, Shape(Shape::Rect{{{6, 6}, {8, 8}}}));
  EXPECT_EQ(std::get<DrawOp::Stroke>(ops[1]).style.width, 12);
  // A width of 20 insets by 10 on each side, which leaves no figure, so not even the stroke is
  // recorded.
  EXPECT_TRUE(
      recorded(shape(ShapeKind::Rectangle{}).stroke(Color{0, 0, 0, 1}, 20.0), {20, 20}).empty());

  // A line has no stroke inset, records in an empty rectangle and is never filled.
  const auto line = recorded(
      shape(ShapeKind::Line{{0, 0}, {1, 1}}).fill(Color{1, 0, 0, 1}).stroke(Color{0, 0, 0, 1}, 2.0),
      {0, 0});
  ASSERT_EQ(line.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<DrawOp::Stroke>(line[0]));

  const auto turned =
      recorded(shape(ShapeKind::Ellipse{}).fill(Color{1, 0, 0, 1}).rotation(90.0), {10, 10});
  // A transform wraps the drawing: Save, Concat, the figure's own op, Restore.
  ASSERT_EQ(turned.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<DrawOp::Save>(turned[0]));
  const auto& concat = std::get<DrawOp::Concat>(turned[1]);
  // For 90 degrees b is sin 90 = 1. Turning about (5, 5) maps x to 10 - y, which gives tx = 10.
  EXPECT_NEAR(concat.b, 1, 1e-12);
  EXPECT_NEAR(concat.tx, 10, 1e-12);  // about the centre (5, 5)
  EXPECT_TRUE(std::holds_alternative<DrawOp::Restore>(turned[3]));
}

TEST(ShapeHits, StrokesRoundedCornersAndSingularScales) {
  const auto ring = shape(ShapeKind::Circle{}).stroke(Color{0, 0, 0, 1}, 10.0);
  // The inset puts the stroke's centre line at radius 45, so it covers radii 40 to 50. The tap is
  // 49 from the centre.
  EXPECT_TRUE(hit_test(ring.state(), {100, 100}, {99, 50}));  // the stroke's outer half
  EXPECT_FALSE(hit_test(ring.state(), {100, 100}, {100.5, 50}));
  EXPECT_FALSE(hit_test(ring.state(), {100, 100}, {2, 2}));

  const auto card = shape(ShapeKind::RoundedRectangle{Corner::fixed(20)});
  // Rounding takes nothing away from the hit area: (1, 1) lies outside the corner's arc, about
  // 26.9 from its centre (20, 20), and still counts.
  EXPECT_TRUE(hit_test(card.state(), {100, 100}, {1, 1}));

  // Scale 0 cannot be inverted: the tap is tested where it is.
  const auto flat = shape(ShapeKind::Rectangle{}).scale(0.0).offset(500.0, 0.0);
  EXPECT_TRUE(hit_test(flat.state(), {100, 100}, {10, 10}));
}

using ShapePieceTest = ModifierFixture;

TEST_F(ShapePieceTest, GrowsRecordsAndAnswersTapsInsideTheFigure) {
  int taps = 0;
  const RNode node =
      build(shape(ShapeKind::Circle{}).fill(Color{0, 1, 0, 1}).on_tap([&] { ++taps; }));
  EXPECT_TRUE(data(node).facts.grow_x && data(node).facts.grow_y);
  place(node, Rect{{0, 0}, {100, 100}});
  // Pending reactive work has to run before the ops are read, so that they belong to the placed
  // 100 by 100 frame.
  vesk_reactive::flush_sync();
  ASSERT_EQ(view_of(node).looks().ops.size(), 1u);
  toolkit_->emit(vesk_core::tree::to_node_id(node),
                 vesk_spec::Event(vesk_spec::Event::Tap{{50, 50}}));
  // Inside the frame but about 68 from the centre, beyond the radius of 50, so the count stays at
  // 1.
  toolkit_->emit(vesk_core::tree::to_node_id(node),
                 vesk_spec::Event(vesk_spec::Event::Tap{{2, 2}}));
  EXPECT_EQ(taps, 1);
}

}  // namespace
