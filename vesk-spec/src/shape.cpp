/*
 * Measures and moves shapes, and picks the simplest form for a rounded rectangle. Bounds and
 * translation visit the shape variant and treat lines, polygons and paths separately. The
 * remaining alternatives share one generic branch, so a new alternative without a `rect` member
 * needs a branch of its own in both.
 */
#include "vesk_spec/shape.hpp"

#include <algorithm>

#include "path_extent.hpp"

namespace vesk_spec {

namespace {

Point moved(const Point& p, double dx, double dy) {
  return {p.x + dx, p.y + dy};
}

vesk_geometry::Rect moved(const vesk_geometry::Rect& r, double dx, double dy) {
  return {moved(r.origin, dx, dy), r.size};
}

}  // namespace

vesk_geometry::Rect Shape::bounds() const {
  return std::visit(
      [](const auto& shape) -> vesk_geometry::Rect {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, shape::Line>) {
          // The ends may come in either order. From (5, 2) to (1, 2) gives origin (1, 2) and size
          // 4 by 0, so a level line has an empty height.
          const Point min{std::min(shape.from.x, shape.to.x), std::min(shape.from.y, shape.to.y)};
          const Point max{std::max(shape.from.x, shape.to.x), std::max(shape.from.y, shape.to.y)};
          return {min, {max.x - min.x, max.y - min.y}};
        } else if constexpr (std::is_same_v<T, shape::Polygon>) {
          detail::PathExtent extent;
          for (const auto& p : shape.points) extent.add(p);
          return extent.rect();
        } else if constexpr (std::is_same_v<T, Path>) {
          return shape.bounds();
        } else {
          return shape.rect;
        }
      },
      static_cast<const variant&>(*this));
}

Shape Shape::translated(double dx, double dy) const {
  return std::visit(
      [&](const auto& shape) -> Shape {
        using T = std::decay_t<decltype(shape)>;
        // Starting from a copy keeps what has no position, such as a corner radius; the branches
        // below shift only points.
        T copy = shape;
        if constexpr (std::is_same_v<T, shape::Line>) {
          copy.from = moved(shape.from, dx, dy);
          copy.to = moved(shape.to, dx, dy);
        } else if constexpr (std::is_same_v<T, shape::Polygon>) {
          for (auto& p : copy.points) p = moved(p, dx, dy);
        } else if constexpr (std::is_same_v<T, Path>) {
          for (auto& segment : copy.segments) {
            std::visit(
                [&](auto& seg) {
                  using S = std::decay_t<decltype(seg)>;
                  if constexpr (std::is_same_v<S, path_seg::QuadTo>) {
                    seg.control = moved(seg.control, dx, dy);
                  } else if constexpr (std::is_same_v<S, path_seg::CubicTo>) {
                    seg.control1 = moved(seg.control1, dx, dy);
                    seg.control2 = moved(seg.control2, dx, dy);
                  }
                  // Close is the one segment treated as having no end point. Control points were
                  // shifted above by the same amounts, so the curve keeps its form.
                  if constexpr (!std::is_same_v<S, path_seg::Close>) seg.to = moved(seg.to, dx, dy);
                },
                static_cast<PathSeg::variant&>(segment));
          }
        } else {
          copy.rect = moved(shape.rect, dx, dy);
        }
        return copy;
      },
      static_cast<const variant&>(*this));
}

Shape Shape::rounded_rect(const vesk_geometry::Rect& rect, const CornerRadii& radii) {
  // The radii are fitted first because the choice below must rest on the values that will be used.
  const CornerRadii fitted = radii.fitted(rect.size.width, rect.size.height);
  if (rect.size.width <= 0 || rect.size.height <= 0 || fitted.is_zero()) return shape::Rect{rect};
  // Four equal radii fit the compact form with a single radius. Radii of 4, 4, 4, 4 give a
  // RoundedRect, while 4, 4, 0, 0 need a path.
  if (fitted.top_left == fitted.top_right && fitted.top_left == fitted.bottom_right &&
      fitted.top_left == fitted.bottom_left) {
    return shape::RoundedRect{fitted.top_left, rect};
  }
  return Path{rounded_rect_segs(rect, fitted), false};
}

}  // namespace vesk_spec
