/*
 * Checks the geometry behind shapes: fitting corner radii, building rounded rectangles and arcs
 * from path segments, and the bounds, translation and equality of shapes. Radii are fitted to the
 * rectangle first, and the fitted values decide whether the result is a plain rectangle, a rounded
 * rectangle or a general path. Segments computed by the curve code are compared by kind and then
 * by end and control points within a small tolerance. Non-finite and negative input is fed in
 * deliberately to pin down the defined results.
 */
#include "vesk_spec/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vesk_spec/shape.hpp"

namespace vesk_spec {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_point_near(const Point& actual, const Point& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// The kinds of segments in order: M, L, Q, C, Z.
std::string kinds(const std::vector<PathSeg>& segments) {
  std::string out;
  // The letters follow the order of the alternatives in PathSeg, so reordering those alternatives
  // means reordering this string too.
  for (const auto& s : segments) out += "MLQCZ"[s.index()];
  return out;
}

TEST(CornerRadiiTest, FittedScalesIntoTheRectangle) {
  // Two radii of 10 need 20 on a side of 15, so all four are scaled by 15 / 20 to 7.5.
  EXPECT_EQ((CornerRadii{10, 10, 10, 10}.fitted(15, 100)), (CornerRadii{7.5, 7.5, 7.5, 7.5}));
  // Negative and NaN radii become 0 while the usable one keeps its value.
  EXPECT_EQ((CornerRadii{-5, 0, kNaN, 4}.fitted(100, 100)), (CornerRadii{0, 0, 0, 4}));
  // The infinite radius becomes 0 first. The right side then needs 10 + 30 = 40 of the 20
  // available, so all radii are halved, including those on sides where they would have fitted.
  EXPECT_EQ((CornerRadii{kInf, 10, 30, 10}.fitted(100, 20)), (CornerRadii{0, 5, 15, 5}));
  // A NaN or negative side counts as having no room, which leaves no radius at all.
  EXPECT_EQ((CornerRadii{4, 4, 4, 4}.fitted(kNaN, -3)), (CornerRadii{0, 0, 0, 0}));
  EXPECT_EQ((CornerRadii{1, 2, 3, 4}.fitted(100, 100)), (CornerRadii{1, 2, 3, 4}));
}

TEST(CornerRadiiTest, IsZero) {
  EXPECT_TRUE((CornerRadii{}.is_zero()));
  EXPECT_TRUE((CornerRadii{-1, 0, -2, 0}.is_zero()));
  EXPECT_FALSE((CornerRadii{0, 0, 0, 0.1}.is_zero()));
  // NaN is not taken as zero here, although fitted turns it into 0.
  EXPECT_FALSE((CornerRadii{kNaN, 0, 0, 0}.is_zero()));
}

TEST(RoundedRectTest, SimplestShape) {
  const Rect rect{{10, 20}, {100, 40}};
  EXPECT_EQ(Shape::rounded_rect(rect, {8, 8, 8, 8}), Shape(shape::RoundedRect{8, rect}));
  // 30 + 30 = 60 exceeds the height of 40, so the radius shrinks by 40 / 60 to 20 and the uniform
  // form is still used.
  EXPECT_EQ(Shape::rounded_rect(rect, {30, 30, 30, 30}), Shape(shape::RoundedRect{20, rect}));
  EXPECT_EQ(Shape::rounded_rect(rect, {}), Shape(shape::Rect{rect}));
  // With a width of 0 every radius fits to 0, so the plain rectangle comes out despite the
  // requested 8.
  const Rect flat{{0, 0}, {0, 40}};
  EXPECT_EQ(Shape::rounded_rect(flat, {8, 8, 8, 8}), Shape(shape::Rect{flat}));

  const Shape top_only = Shape::rounded_rect(rect, {8, 8, 0, 0});
  const auto* path = std::get_if<Path>(&top_only);
  ASSERT_NE(path, nullptr);
  EXPECT_FALSE(path->even_odd);
  // Arcs appear for the two top corners alone. The two adjacent lines run down to the bottom right
  // corner and on to the bottom left, before Z closes the left edge.
  EXPECT_EQ(kinds(path->segments), "MCLCLLZ");
  // A corner without radius contributes its corner point.
  const auto& bottom_right = std::get<PathSeg::LineTo>(path->segments[4]);
  expect_point_near(bottom_right.to, {110, 60});
  EXPECT_EQ(std::get<PathSeg::LineTo>(path->segments[5]).to, (Point{10, 60}));
}

TEST(RoundedRectTest, SegmentsRunClockwiseWithQuarterArcs) {
  const Rect rect{{0, 0}, {100, 50}};
  const auto segments = rounded_rect_segs(rect, {10, 10, 10, 10});
  EXPECT_EQ(kinds(segments), "MCLCLCLCZ");
  expect_point_near(std::get<PathSeg::MoveTo>(segments[0]).to, {0, 10});
  const auto& top_left = std::get<PathSeg::CubicTo>(segments[1]);
  // The factor 4/3 * (sqrt(2) - 1) places the control points so that one cubic closely follows a
  // quarter circle.
  const double k = 0.5522847498307935 * 10;
  expect_point_near(top_left.control1, {0, 10 - k});
  expect_point_near(top_left.control2, {10 - k, 0});
  expect_point_near(top_left.to, {10, 0});
  expect_point_near(std::get<PathSeg::LineTo>(segments[2]).to, {90, 0});
  expect_point_near(std::get<PathSeg::CubicTo>(segments[3]).to, {100, 10});
  expect_point_near(std::get<PathSeg::LineTo>(segments[4]).to, {100, 40});
  expect_point_near(std::get<PathSeg::CubicTo>(segments[5]).to, {90, 50});
  expect_point_near(std::get<PathSeg::LineTo>(segments[6]).to, {10, 50});
  expect_point_near(std::get<PathSeg::CubicTo>(segments[7]).to, {0, 40});
  // Radii are fitted first.
  EXPECT_EQ(rounded_rect_segs(rect, {100, 100, 100, 100}),
            rounded_rect_segs(rect, {25, 25, 25, 25}));
}

TEST(ArcCubicsTest, QuarterTurns) {
  // The arguments are centre, radius, start angle and sweep in degrees. A positive sweep turns
  // from +x towards +y, here from (10, 0) to (0, 10).
  const auto quarter = arc_cubics(0, 0, 10, 0, 90);
  ASSERT_EQ(quarter.size(), 1u);
  const auto& c = std::get<PathSeg::CubicTo>(quarter[0]);
  expect_point_near(c.control1, {10, 5.522847498307935});
  expect_point_near(c.control2, {5.522847498307935, 10});
  expect_point_near(c.to, {0, 10});

  // Each cubic covers at most a quarter turn, so a single degree more already needs a second one.
  EXPECT_EQ(arc_cubics(0, 0, 10, 0, 91).size(), 2u);
  EXPECT_EQ(arc_cubics(5, 5, 1, 45, 360).size(), 4u);
  // A negative sweep mirrors the arc: the end and the first control point take the opposite y.
  const auto backwards = arc_cubics(0, 0, 10, 0, -90);
  ASSERT_EQ(backwards.size(), 1u);
  expect_point_near(std::get<PathSeg::CubicTo>(backwards[0]).to, {0, -10});
  expect_point_near(std::get<PathSeg::CubicTo>(backwards[0]).control1, {10, -5.522847498307935});
}

// A zero or non-finite sweep, or a radius that is not positive and finite, gives an empty list, so
// callers get no segments with NaN or infinite coordinates.
TEST(ArcCubicsTest, NothingForDegenerateArcs) {
  EXPECT_TRUE(arc_cubics(0, 0, 10, 0, 0).empty());
  EXPECT_TRUE(arc_cubics(0, 0, 0, 0, 90).empty());
  EXPECT_TRUE(arc_cubics(0, 0, -1, 0, 90).empty());
  EXPECT_TRUE(arc_cubics(0, 0, kNaN, 0, 90).empty());
  EXPECT_TRUE(arc_cubics(0, 0, kInf, 0, 90).empty());
  EXPECT_TRUE(arc_cubics(0, 0, 10, 0, kNaN).empty());
  EXPECT_TRUE(arc_cubics(0, 0, 10, 0, kInf).empty());
}

TEST(ArcCubicsTest, HugeSweepsStayBoundedAndEndAtTheSameAngle) {
  // At one cubic per quarter turn this sweep would need an impossible number of segments, so the
  // count has to be capped whatever the angle.
  const auto huge = arc_cubics(0, 0, 10, 0, 1e300);
  EXPECT_LE(huge.size(), 8u);
  // 3690 degrees is ten full turns plus 90. Starting at 30, the arc must end at 120 degrees
  // although most of the turns are dropped.
  const auto many_turns = arc_cubics(0, 0, 10, 30, 3600 + 90);
  ASSERT_LE(many_turns.size(), 8u);
  expect_point_near(std::get<PathSeg::CubicTo>(many_turns.back()).to,
                    {10 * std::cos(120 * M_PI / 180), 10 * std::sin(120 * M_PI / 180)});
  // Two full turns are still drawn as they are.
  EXPECT_EQ(arc_cubics(0, 0, 10, 0, 720).size(), 8u);
  EXPECT_EQ(arc_cubics(0, 0, 10, 0, -720).size(), 8u);
}

TEST(ShapeTest, Bounds) {
  const Rect rect{{1, 2}, {3, 4}};
  EXPECT_EQ(Shape(shape::Rect{rect}).bounds(), rect);
  EXPECT_EQ(Shape(shape::RoundedRect{2, rect}).bounds(), rect);
  EXPECT_EQ(Shape(shape::Ellipse{rect}).bounds(), rect);
  EXPECT_EQ(Shape(shape::Arc{0, 10, rect}).bounds(), rect);
  // The ends may come in any order: x spans 0 to 10 and y spans 5 to 8, which gives a size of 10
  // by 3.
  EXPECT_EQ(Shape(shape::Line{{10, 5}, {0, 8}}).bounds(), (Rect{{0, 5}, {10, 3}}));
  // A NaN coordinate is skipped by itself. The y of 7 beside it still counts, so y runs from -1 to
  // 7 and the height is 8.
  EXPECT_EQ(Shape(shape::Polygon{{{3, -1}, {kNaN, 7}, {-2, 4}}}).bounds(),
            (Rect{{-2, -1}, {5, 8}}));
  EXPECT_EQ(Shape(shape::Polygon{}).bounds(), Rect{});

  const Path cubic{{PathSeg::CubicTo{{0, 0}, {10, 20}, {5, 5}}}, false};
  // Control points count in full, so the box may be larger than the curve, which never reaches
  // (10, 20).
  EXPECT_EQ(cubic.bounds(), (Rect{{0, 0}, {10, 20}}));
  EXPECT_EQ(Shape(cubic).bounds(), (Rect{{0, 0}, {10, 20}}));
  // Close carries no point, so a path made of nothing else has empty bounds.
  EXPECT_EQ((Path{{PathSeg::Close{}}, false}).bounds(), Rect{});
  const Path mixed{{PathSeg::MoveTo{{-1, 0}}, PathSeg::QuadTo{{4, -6}, {2, 2}}, PathSeg::Close{}},
                   true};
  EXPECT_EQ(mixed.bounds(), (Rect{{-1, -6}, {5, 8}}));
}

TEST(ShapeTest, TranslatedMovesPositionsOnly) {
  // Corner radius, size and arc angles must survive the move; the cases below cover each kind of
  // position, including control points.
  const Shape rounded = shape::RoundedRect{4, {{1, 1}, {10, 20}}};
  EXPECT_EQ(rounded.translated(2, 3), Shape(shape::RoundedRect{4, {{3, 4}, {10, 20}}}));
  EXPECT_EQ(Shape(shape::Arc{10, 90, {{0, 0}, {5, 5}}}).translated(-1, 1),
            Shape(shape::Arc{10, 90, {{-1, 1}, {5, 5}}}));
  EXPECT_EQ(Shape(shape::Line{{0, 0}, {1, 1}}).translated(1, 2),
            Shape(shape::Line{{1, 2}, {2, 3}}));
  EXPECT_EQ(Shape(shape::Polygon{{{0, 0}, {1, 0}}}).translated(1, 1),
            Shape(shape::Polygon{{{1, 1}, {2, 1}}}));
  const Path path{
      {PathSeg::MoveTo{{0, 0}}, PathSeg::QuadTo{{1, 1}, {2, 0}},
       PathSeg::CubicTo{{3, 3}, {4, 4}, {5, 5}}, PathSeg::LineTo{{6, 6}}, PathSeg::Close{}},
      true};
  const Path moved{
      {PathSeg::MoveTo{{10, 0}}, PathSeg::QuadTo{{11, 1}, {12, 0}},
       PathSeg::CubicTo{{13, 3}, {14, 4}, {15, 5}}, PathSeg::LineTo{{16, 6}}, PathSeg::Close{}},
      true};
  EXPECT_EQ(Shape(path).translated(10, 0), Shape(moved));
}

TEST(ShapeTest, EqualityIsExactAndIncludesTheFillRule) {
  const Path a{{PathSeg::MoveTo{{0, 0}}, PathSeg::LineTo{{1, 1}}}, false};
  Path b = a;
  EXPECT_EQ(Shape(a), Shape(b));
  b.even_odd = true;
  EXPECT_NE(Shape(a), Shape(b));
  EXPECT_NE(Shape(shape::Rect{{{0, 0}, {1, 1}}}), Shape(shape::Ellipse{{{0, 0}, {1, 1}}}));
  // Points are compared as listed, so a repeated point makes a different polygon even though it
  // covers the same place.
  EXPECT_NE(Shape(shape::Polygon{{{0, 0}}}), Shape(shape::Polygon{{{0, 0}, {0, 0}}}));
}

}  // namespace
}  // namespace vesk_spec
