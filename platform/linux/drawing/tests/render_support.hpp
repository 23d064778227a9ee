// The drawing tests' way of painting a list into a bitmap: the default palette, a solid
// rectangle, and a render that records a failure and answers an empty raster.
#pragma once

#include <vesk_platform_drawing/engine.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace drawing_test {

inline const vesk_spec::ink::Palette kPalette{};

inline vesk_spec::DrawOp fill(vesk_geometry::Rect rect, vesk_geometry::Color color) {
  return vesk_spec::DrawOp::Fill{vesk_spec::Shape::Rect{rect},
                                 vesk_spec::Paint(vesk_spec::ink::Ink(color))};
}

inline std::shared_ptr<const vesk_platform_drawing::Raster> render(
    const std::vector<vesk_spec::DrawOp>& ops, vesk_geometry::Size size, double scale = 1,
    const vesk_platform_drawing::BitmapStore& store = vesk_platform_drawing::BitmapStore{}) {
  auto raster = vesk_platform_drawing::render_bitmap(ops, size, scale, store, kPalette);
  EXPECT_TRUE(raster.has_value());
  return raster ? *raster : std::make_shared<vesk_platform_drawing::Raster>();
}

}  // namespace drawing_test
