// Path segments and the ready-made figures of the path builder.
#include <vesk_pieces/canvas/path_builder.hpp>

#include <cmath>
#include <numbers>
#include <variant>

namespace vesk_pieces::canvas {

namespace {
using vesk_geometry::Point;
using vesk_spec::PathSeg;

// The handle length of a quarter circle of radius 1 drawn as one cubic curve.
constexpr double kQuarterHandle = 0.5522847498;
}  // namespace

// Answers a reference to this same builder; the public methods return by value, so each step of a
// chain moves the path into a new builder and the one before it is spent.
PathBuilder&& PathBuilder::append(PathSeg segment) && {
  path_.segments.push_back(std::move(segment));
  return std::move(*this);
}

PathBuilder PathBuilder::move_to(double x, double y) && {
  return std::move(*this).append(PathSeg::MoveTo{{x, y}});
}

PathBuilder PathBuilder::line_to(double x, double y) && {
  return std::move(*this).append(PathSeg::LineTo{{x, y}});
}

PathBuilder PathBuilder::quad_to(double cx, double cy, double x, double y) && {
  return std::move(*this).append(PathSeg::QuadTo{{cx, cy}, {x, y}});
}

PathBuilder PathBuilder::cubic_to(double c1x, double c1y, double c2x, double c2y, double x,
                                  double y) && {
  return std::move(*this).append(PathSeg::CubicTo{{c1x, c1y}, {c2x, c2y}, {x, y}});
}

PathBuilder PathBuilder::close() && {
  return std::move(*this).append(PathSeg::Close{});
}

// Angles are in degrees. Around (0, 0) with radius 10, a start of 90 puts the first point at (0,
// 10).
PathBuilder PathBuilder::arc_to(double cx, double cy, double radius, double start_degrees,
                                double sweep_degrees) && {
  const double start = start_degrees * std::numbers::pi / 180;
  const Point from{cx + radius * std::cos(start), cy + radius * std::sin(start)};
  // An open figure is joined to the arc by a straight line. An empty path, or one whose last
  // segment is Close, has no figure to continue, so the arc begins a new one with a move.
  const bool continues =
      !path_.segments.empty() && !std::holds_alternative<PathSeg::Close>(path_.segments.back());
  if (continues) {
    path_.segments.push_back(PathSeg::LineTo{from});
  } else {
    path_.segments.push_back(PathSeg::MoveTo{from});
  }
  for (PathSeg& segment : vesk_spec::arc_cubics(cx, cy, radius, start_degrees, sweep_degrees)) {
    path_.segments.push_back(std::move(segment));
  }
  return std::move(*this);
}

// Four quarter curves from (cx + r, cy) back to the same point. With r = 10 the handles are about
// 5.52 long. The figure begins with its own move and ends closed, so it does not join what came
// before, and an arc_to after it starts afresh.
PathBuilder PathBuilder::circle(double cx, double cy, double r) && {
  const double k = r * kQuarterHandle;
  return std::move(*this)
      .move_to(cx + r, cy)
      .cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r)
      .cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy)
      .cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r)
      .cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy)
      .close();
}

PathBuilder PathBuilder::rounded_rect(const vesk_geometry::Rect& rect,
                                      const vesk_spec::CornerRadii& radii) && {
  for (PathSeg& segment : vesk_spec::rounded_rect_segs(rect, radii)) {
    path_.segments.push_back(std::move(segment));
  }
  return std::move(*this);
}

// Draws a curve through all the points, one cubic per pair of neighbours, as a new figure. No
// points add nothing and a single point adds only the move. A tension of 0 puts the handles on the
// points themselves, which gives straight lines.
PathBuilder PathBuilder::smooth_polyline(std::span<const Point> points, double tension) && {
  const std::size_t n = points.size();
  if (n == 0) return std::move(*this);
  path_.segments.push_back(PathSeg::MoveTo{points[0]});
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The first and the last pair lack a neighbour on one side; the end point itself stands in for
    // it, which also keeps the index within the span.
    const Point before = points[i == 0 ? 0 : i - 1];
    const Point after = points[std::min(i + 2, n - 1)];
    const Point a = points[i];
    const Point b = points[i + 1];
    // Each handle follows the line between the neighbours of its point. For (0, 0), (6, 6), (12,
    // 0) and tension 1 the first curve gets the handles (1, 1) and (4, 6), and the second one
    // leaves (6, 6) through (8, 6), so the curve passes the middle point without a corner.
    const Point first{a.x + (b.x - before.x) * tension / 6, a.y + (b.y - before.y) * tension / 6};
    const Point second{b.x - (after.x - a.x) * tension / 6, b.y - (after.y - a.y) * tension / 6};
    path_.segments.push_back(PathSeg::CubicTo{first, second, b});
  }
  return std::move(*this);
}

// The rule belongs to the whole path, including segments added before this call; the last call
// decides.
PathBuilder PathBuilder::even_odd(bool even_odd) && {
  path_.even_odd = even_odd;
  return std::move(*this);
}

}  // namespace vesk_pieces::canvas
