// Paths of the drawing model: segments, the fill rule, corner radii and the curve segments of
// rounded rectangles and circular arcs. Coordinates are canvas points, y growing downwards;
// angles run clockwise on screen from the positive x axis.
#pragma once

#include <variant>
#include <vector>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec {

using vesk_geometry::Point;
using vesk_geometry::Rect;

// The alternatives of a path segment; wire letters M, L, Q, C, Z and codes 0 to 4.
namespace path_seg {
struct MoveTo {
  Point to;
  bool operator==(const MoveTo&) const = default;
};
struct LineTo {
  Point to;
  bool operator==(const LineTo&) const = default;
};
struct QuadTo {
  Point control;
  Point to;
  bool operator==(const QuadTo&) const = default;
};
struct CubicTo {
  Point control1;
  Point control2;
  Point to;
  bool operator==(const CubicTo&) const = default;
};
struct Close {
  bool operator==(const Close&) const = default;
};
}  // namespace path_seg

struct PathSeg : std::variant<path_seg::MoveTo, path_seg::LineTo, path_seg::QuadTo,
                              path_seg::CubicTo, path_seg::Close> {
  using MoveTo = path_seg::MoveTo;
  using LineTo = path_seg::LineTo;
  using QuadTo = path_seg::QuadTo;
  using CubicTo = path_seg::CubicTo;
  using Close = path_seg::Close;

  using variant::variant;

  bool operator==(const PathSeg& other) const;
};

struct Path {
  std::vector<PathSeg> segments;
  bool even_odd = false;  // false: non-zero winding rule

  // The bounding rectangle of all points, control points included; all zero without points.
  Rect bounds() const;

  bool operator==(const Path&) const = default;
};

// Four radii, clockwise from the top-left corner.
struct CornerRadii {
  double top_left = 0;
  double top_right = 0;
  double bottom_right = 0;
  double bottom_left = 0;

  // Radii that are not positive finite numbers become 0; then all four are scaled down by one
  // factor until each side's two radii fit its length (width and height clamped at 0).
  CornerRadii fitted(double width, double height) const;
  // True when all four radii are 0 or less (a not-a-number radius is not zero).
  bool is_zero() const;

  bool operator==(const CornerRadii&) const = default;
};

// The closed, clockwise path of `rect` with the four corner radii (fitted first): a MoveTo, the
// corner arcs as one CubicTo each, the edges as LineTo, and a Close.
std::vector<PathSeg> rounded_rect_segs(const Rect& rect, const CornerRadii& radii);

// The circular arc around (cx, cy) from `start` through `sweep` degrees as CubicTo segments, one
// per started quarter turn. No MoveTo is emitted; empty when the sweep is zero or not finite or
// the radius is not a positive finite number.
std::vector<PathSeg> arc_cubics(double cx, double cy, double radius, double start_degrees,
                                double sweep_degrees);

}  // namespace vesk_spec
