// Building paths segment by segment, with ready-made arcs, circles, rounded rectangles and smooth
// curves through points. Every operation consumes the builder and returns it.
#pragma once

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/path.hpp>

#include <span>
#include <utility>

namespace vesk_pieces::canvas {

class PathBuilder {
 public:
  PathBuilder() = default;
  // Continues an existing path (its fill rule kept).
  explicit PathBuilder(vesk_spec::Path path) : path_(std::move(path)) {}

  PathBuilder move_to(double x, double y) &&;
  PathBuilder line_to(double x, double y) &&;
  PathBuilder quad_to(double cx, double cy, double x, double y) &&;
  PathBuilder cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) &&;
  PathBuilder close() &&;
  // A line (or, on an empty path or after a close, a move) to the arc's start, then its curves.
  PathBuilder arc_to(double cx, double cy, double radius, double start_degrees,
                     double sweep_degrees) &&;
  // A closed circle of four quarter curves starting at (cx + r, cy).
  PathBuilder circle(double cx, double cy, double radius) &&;
  PathBuilder rounded_rect(const vesk_geometry::Rect& rect, const vesk_spec::CornerRadii& radii) &&;
  // A curve through the points (Catmull-Rom at tension 1).
  PathBuilder smooth_polyline(std::span<const vesk_geometry::Point> points, double tension) &&;
  // The even-odd fill rule instead of non-zero winding.
  PathBuilder even_odd(bool even_odd = true) &&;

  vesk_spec::Path build() && { return std::move(path_); }
  const vesk_spec::Path& path() const { return path_; }

 private:
  PathBuilder&& append(vesk_spec::PathSeg segment) &&;
  vesk_spec::Path path_;
};

}  // namespace vesk_pieces::canvas
