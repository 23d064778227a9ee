// Shapes of the drawing model, to which drawing operations attach paints: rectangles, rounded
// rectangles, ellipses, arcs, lines, polygons and paths, with their bounds and translation.
#pragma once

#include <variant>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/path.hpp"

namespace vesk_spec {

// The alternatives of a shape (its `Path` alternative is `vesk_spec::Path` itself).
namespace shape {
struct Rect {
  vesk_geometry::Rect rect;
  bool operator==(const Rect&) const = default;
};
// A rectangle whose four corners are rounded with the same radius in both directions.
struct RoundedRect {
  double radius = 0;
  vesk_geometry::Rect rect;
  bool operator==(const RoundedRect&) const = default;
};
// The ellipse inscribed in `rect`.
struct Ellipse {
  vesk_geometry::Rect rect;
  bool operator==(const Ellipse&) const = default;
};
// The circular arc around the centre of `rect`, radius half its shorter side, from `start` to
// `start` + `sweep` degrees. Filled, the region between the arc and its chord.
struct Arc {
  double start = 0;
  double sweep = 0;
  vesk_geometry::Rect rect;
  bool operator==(const Arc&) const = default;
};
// A straight segment without area.
struct Line {
  vesk_geometry::Point from;
  vesk_geometry::Point to;
  bool operator==(const Line&) const = default;
};
// Points joined by straight lines and closed back to the first; fewer than two draw nothing.
struct Polygon {
  std::vector<vesk_geometry::Point> points;
  bool operator==(const Polygon&) const = default;
};
}  // namespace shape

struct Shape : std::variant<shape::Rect, shape::RoundedRect, shape::Ellipse, shape::Arc,
                            shape::Line, shape::Polygon, vesk_spec::Path> {
  using Rect = shape::Rect;
  using RoundedRect = shape::RoundedRect;
  using Ellipse = shape::Ellipse;
  using Arc = shape::Arc;
  using Line = shape::Line;
  using Polygon = shape::Polygon;
  using Path = vesk_spec::Path;

  using variant::variant;
  Shape() : variant(shape::Rect{}) {}

  // The bounding rectangle: the rectangle of Rect, RoundedRect, Ellipse and Arc (the whole
  // rectangle for an arc); the extent of a line's ends; the extent of a polygon's points or a
  // path's points (control points included), all zero when there are none.
  vesk_geometry::Rect bounds() const;
  // A copy with every position moved by (dx, dy); sizes, radii, angles and the fill rule stay.
  Shape translated(double dx, double dy) const;
  // The simplest shape for `rect` with the corner radii (fitted first): a Rect when the
  // rectangle is empty or no radius is positive, a RoundedRect when the four are equal, else a
  // non-zero Path of `rounded_rect_segs`.
  static Shape rounded_rect(const vesk_geometry::Rect& rect, const CornerRadii& radii);

  bool operator==(const Shape& other) const;
};

}  // namespace vesk_spec
