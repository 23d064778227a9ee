#include "vesk_geometry/geometry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "vesk_geometry/format.hpp"
#include "vesk_geometry/layout_direction.hpp"
#include "vesk_geometry/transform.hpp"

namespace vesk_geometry {
namespace {

TEST(GeometryTest, DebugFormsNameTheTypeAndFields) {
  EXPECT_EQ(to_string(Size{3, 4.5}), "Size { width: 3, height: 4.5 }");
  EXPECT_EQ(to_string(Rect{{1, -2}, {0.25, 10}}),
            "Rect { origin: Point { x: 1, y: -2 }, size: Size { width: 0.25, height: 10 } }");
  EXPECT_EQ(to_string(Insets{1, 2, 3, 4}), "Insets { top: 1, leading: 2, bottom: 3, trailing: 4 }");
  EXPECT_EQ(fmt::format("{} {}", Point{0.5, 2}, LayoutDirection::RightToLeft),
            "Point { x: 0.5, y: 2 } RightToLeft");
}

TEST(GeometryTest, TransformDefaultsToTheIdentity) {
  const Transform identity;
  EXPECT_EQ(identity, (Transform{0, 0, 1, 1, 0, 0.5, 0.5}));
  EXPECT_EQ(Transform::identity(), identity);
  EXPECT_EQ(to_string(identity),
            "Transform { translate_x: 0, translate_y: 0, scale_x: 1, scale_y: 1, rotation: 0, "
            "anchor_x: 0.5, anchor_y: 0.5 }");
  EXPECT_NE((Transform{.rotation = 90}), identity);
}

TEST(GeometryTest, DefaultsAndPointListsCompareByValue) {
  EXPECT_EQ(Point{}, (Point{0, 0}));
  EXPECT_EQ(Insets{}, (Insets{0, 0, 0, 0}));
  EXPECT_EQ(LayoutDirection{}, LayoutDirection::LeftToRight);
  const std::vector<Point> a{{1, 2}, {3, 4}};
  EXPECT_EQ(a, (std::vector<Point>{{1, 2}, {3, 4}}));
  EXPECT_NE(a, (std::vector<Point>{{1, 2}, {3, 5}}));
  EXPECT_NE(a, (std::vector<Point>{{1, 2}}));
}

}  // namespace
}  // namespace vesk_geometry
