// Replaying drawing lists: the group a blending list draws in, paired saves, shadows scaled with
// the context, text anchors, cropped image sources, quadratic curves and the conic raster's
// resolution.
#include <vesk_platform_drawing/engine.hpp>

#include "render_support.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace vesk_platform_drawing;
using drawing_test::fill;
using drawing_test::kPalette;
using drawing_test::render;
using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_spec::DrawOp;
using vesk_spec::Paint;
using vesk_spec::Shape;
using vesk_spec::ink::Ink;

// A 20 × 20 image surface filled with one colour, and a context on it.
struct Canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(surface);
  explicit Canvas(Color under) {
    cairo_set_source_rgba(cr, under.r, under.g, under.b, under.a);
    cairo_paint(cr);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // 0xAARRGGBB, premultiplied.
  std::uint32_t at(int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const std::uint32_t*>(
        data + y * cairo_image_surface_get_stride(surface) + x * 4);
  }
};

TEST(Replay, BlendingOtherThanNormallyDrawsInAGroupAndSavesPairWithinTheList) {
  {
    // Multiplying blue onto red beneath would give black; in its own group the list's blue
    // stays blue and is laid over the red.
    Canvas canvas(Color{1, 0, 0, 1});
    const ReplayReport report = replay(
        canvas.cr,
        {{DrawOp::Blend{vesk_spec::BlendMode::Multiply}, fill({{0, 0}, {20, 20}}, {0, 0, 1, 1})}},
        BitmapStore{}, kPalette);
    EXPECT_TRUE(report.group);
    EXPECT_EQ(canvas.at(5, 5), 0xff0000ffu);
  }
  {
    Canvas canvas(Color{1, 0, 0, 1});
    const std::vector<DrawOp> ops{DrawOp::Blend{vesk_spec::BlendMode::Normal},
                                  DrawOp::Restore{},  // no save: ignored
                                  DrawOp::Save{},
                                  DrawOp::Save{},
                                  DrawOp::Save{},
                                  DrawOp::Concat{2, 0, 0, 2, 0, 0},
                                  fill({{0, 0}, {5, 5}}, {0, 1, 0, 1})};
    const ReplayReport report = replay(canvas.cr, ops, BitmapStore{}, kPalette);
    EXPECT_FALSE(report.group);
    EXPECT_EQ(report.closed_saves, 3u);
    EXPECT_EQ(canvas.at(9, 9), 0xff00ff00u);
    EXPECT_EQ(canvas.at(11, 11), 0xffff0000u);
    // The context is as it was: its own transform and a working state.
    cairo_matrix_t matrix;
    cairo_get_matrix(canvas.cr, &matrix);
    EXPECT_EQ(matrix.xx, 1);
    EXPECT_EQ(cairo_status(canvas.cr), CAIRO_STATUS_SUCCESS);
  }
}

TEST(Replay, ShadowsAreOffsetAndBlurredInPointsSoAScaledContextScalesThem) {
  // A white 10 × 10 square at (10, 10) with a black shadow (2, 3) blurred 4, at scale 2: the
  // shadow's right edge lies at x = 44 and its bottom edge at y = 46 (device pixels), blurred
  // with a deviation of 4 pixels.
  const std::vector<DrawOp> ops{
      DrawOp::Shadow{Ink(Color{0, 0, 0, 1}), 4, 2, 3},
      fill({{10, 10}, {10, 10}}, {1, 1, 1, 1}),
  };
  const auto raster = render(ops, {40, 40}, 2);
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int{raster->rgba(x, y)[3]}; };
  EXPECT_NEAR(alpha(44, 36), 128, 30) << "right edge";
  EXPECT_NEAR(alpha(34, 46), 128, 30) << "bottom edge";
  EXPECT_GT(alpha(41, 36), 170) << "inside the shadow";
  EXPECT_GT(alpha(50, 36), 6) << "the blur reaches 6 pixels out";
  EXPECT_LT(alpha(60, 36), 3) << "but not 16";
  EXPECT_EQ(alpha(34, 20), 255) << "the square itself";
  EXPECT_EQ(raster->rgba(34, 20)[0], 255);

  // A shadow nobody can see is cleared; no shadow is drawn.
  const auto clear = render(
      {DrawOp::Shadow{Ink(Color{0, 0, 0, 0}), 4, 2, 3}, fill({{10, 10}, {10, 10}}, {1, 1, 1, 1})},
      {40, 40}, 2);
  EXPECT_EQ(clear->rgba(44, 36)[3], 0);
}

TEST(Replay, TextAnchorsPlaceTheTextBoxAroundThePoint) {
  // "H" anchored at its end and baseline at (100, 50): it ends at x = 100 and stands on y = 50.
  const vesk_spec::TextAnchor end_baseline{vesk_spec::TextAnchor::Horizontal::Right,
                                           vesk_spec::TextAnchor::Vertical::Baseline};
  const auto raster = render(
      {DrawOp::Text{"H", vesk_spec::CanvasFont{}, {100, 50}, 40, Color{0, 0, 0, 1}, end_baseline}},
      {150, 80});
  std::uint32_t right = 0, bottom = 0, top = 80;
  for (std::uint32_t y = 0; y < 80; ++y) {
    for (std::uint32_t x = 0; x < 150; ++x) {
      if (raster->rgba(x, y)[3] < 128) continue;
      right = std::max(right, x);
      bottom = std::max(bottom, y);
      top = std::min(top, y);
    }
  }
  EXPECT_LE(right, 100u);
  EXPECT_GT(right, 90u);
  EXPECT_GE(bottom, 47u);
  EXPECT_LE(bottom, 50u);
  EXPECT_LT(top, 30u) << "the capital rises well above the baseline";
}

TEST(Replay, ImageSourcesAreCroppedToTheBitmapAndScaledIntoTheDestination) {
  BitmapStore store;
  store.put(4, render({fill({{0, 0}, {20, 20}}, {0, 1, 0, 1})}, {20, 20}));
  // (−10, −10, 40, 40) of a 20 × 20 bitmap into (0, 0, 80, 80): the whole bitmap lands in
  // (20, 20, 40, 40).
  const auto raster = render(
      {DrawOp::Image{Rect{{-10, -10}, {40, 40}}, 4, {{0, 0}, {80, 80}}, 1.0}}, {80, 80}, 1, store);
  for (const auto& [x, y, inked] : std::vector<std::tuple<int, int, bool>>{{21, 21, true},
                                                                          {58, 58, true},
                                                                          {40, 40, true},
                                                                          {19, 19, false},
                                                                          {61, 61, false},
                                                                          {40, 10, false},
                                                                          {10, 40, false}}) {
    EXPECT_EQ(raster->rgba(x, y)[3] == 255, inked) << x << "," << y;
  }
  // Empty, inverted or outside sources draw nothing.
  for (const Rect source : {Rect{{0, 0}, {0, 10}}, Rect{{5, 5}, {-4, 4}}, Rect{{30, 30}, {5, 5}}}) {
    const auto none =
        render({DrawOp::Image{source, 4, {{0, 0}, {80, 80}}, 1.0}}, {80, 80}, 1, store);
    EXPECT_EQ(none->rgba(40, 40)[3], 0);
  }
}

TEST(Replay, QuadraticSegmentsBecomeCubicsAndShapesWithoutOutlineAddNothing) {
  Canvas canvas(Color{0, 0, 0, 0});
  const vesk_spec::Path path{
      {vesk_spec::PathSeg::MoveTo{{0, 0}}, vesk_spec::PathSeg::QuadTo{{30, 60}, {60, 0}}}, false};
  ASSERT_TRUE(add_shape_path(canvas.cr, Shape(path)));
  cairo_path_t* copy = cairo_copy_path(canvas.cr);
  ASSERT_EQ(copy->status, CAIRO_STATUS_SUCCESS);
  // MOVE_TO (header + point), then CURVE_TO (header + three points).
  ASSERT_GE(copy->num_data, 6);
  EXPECT_EQ(copy->data[2].header.type, CAIRO_PATH_CURVE_TO);
  EXPECT_DOUBLE_EQ(copy->data[3].point.x, 20);
  EXPECT_DOUBLE_EQ(copy->data[3].point.y, 40);
  EXPECT_DOUBLE_EQ(copy->data[4].point.x, 40);
  EXPECT_DOUBLE_EQ(copy->data[4].point.y, 40);
  EXPECT_DOUBLE_EQ(copy->data[5].point.x, 60);
  cairo_path_destroy(copy);

  EXPECT_FALSE(add_shape_path(canvas.cr, Shape(Shape::Polygon{{{1, 1}}})));
  EXPECT_FALSE(add_shape_path(canvas.cr, Shape(vesk_spec::Path{})));
}

TEST(Replay, ConicGradientsAreRasteredAtTheDeviceScaleWithinAboutFourMillionPixels) {
  struct Case {
    double width, height, scale;
    double per_unit;
    std::uint32_t pixels_w, pixels_h;
  };
  for (const Case c : {Case{50, 50, 1, 2, 100, 100}, Case{50, 50, 4, 4, 200, 200},
                       Case{10, 5, 40, 16, 160, 80}, Case{3000, 3000, 2, 2.0 / 3.0, 2000, 2000}}) {
    const ConicRaster raster = conic_raster(c.width, c.height, c.scale);
    EXPECT_NEAR(raster.per_unit, c.per_unit, 1e-9) << c.width << " at " << c.scale;
    EXPECT_EQ(raster.width, c.pixels_w);
    EXPECT_EQ(raster.height, c.pixels_h);
  }
  EXPECT_EQ(conic_raster(0, 10, 1).width, 0u);

  // Clipped to a rectangle: the raster covers it and shows the colour of each angle.
  const std::vector<DrawOp> ops{DrawOp::Fill{
      Shape::Rect{{{0, 0}, {40, 40}}},
      Paint(vesk_spec::ConicGradient{
          vesk_spec::ink_stops(
              {{0.0, Color{1, 0, 0, 1}}, {0.5, Color{0, 1, 0, 1}}, {1.0, Color{0, 0, 1, 1}}}),
          {0.5, 0.5},
          0})}};
  const auto raster = render(ops, {40, 40});
  EXPECT_GT(raster->rgba(38, 21)[0], 200) << "just past 0°: red";
  EXPECT_GT(raster->rgba(2, 20)[1], 200) << "180°: green";
  EXPECT_GT(raster->rgba(38, 18)[2], 200) << "just before 360°: blue";
}

}  // namespace
