/*
 * Computes path bounds, fits corner radii to a box, and turns rounded rectangles and circular arcs
 * into cubic segments. Both builders get their curves from arc_segment, with angles that grow from
 * +x towards +y. rounded_rect_segs returns a complete closed outline, while arc_cubics returns
 * only cubics, so the current point must already be at the start of the arc.
 */
#include "vesk_spec/path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "path_extent.hpp"

namespace vesk_spec {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// The handle length of a quarter-circle cubic, as a fraction of the radius.
constexpr double kQuarterHandle = 0.5522847498307935;

// One cubic covering the arc from angle a0 to a1 (radians) with handle length k.
path_seg::CubicTo arc_segment(double cx, double cy, double r, double a0, double a1, double k) {
  const double cos0 = std::cos(a0), sin0 = std::sin(a0);
  const double cos1 = std::cos(a1), sin1 = std::sin(a1);
  // Each handle lies on the tangent at its end of the arc. For r = 1 from 0 to a quarter turn, the
  // controls are (cx + 1, cy + k) and (cx + k, cy + 1).
  return path_seg::CubicTo{
      {cx + r * cos0 - k * sin0, cy + r * sin0 + k * cos0},
      {cx + r * cos1 + k * sin1, cy + r * sin1 - k * cos1},
      {cx + r * cos1, cy + r * sin1},
  };
}

// A negative, infinite or not-a-number radius becomes 0, so one bad corner turns square without
// spoiling the scale shared by the others.
double usable_radius(double r) {
  return std::isfinite(r) && r > 0 ? r : 0;
}

}  // namespace

// Control points count as well, so the rectangle encloses every curve but can be larger than it: a
// quadratic from (0, 0) to (10, 0) with control (5, 10) gives height 10, though the curve only
// reaches 5.
Rect Path::bounds() const {
  detail::PathExtent extent;
  for (const auto& segment : segments) {
    std::visit(
        [&](const auto& seg) {
          using T = std::decay_t<decltype(seg)>;
          if constexpr (std::is_same_v<T, path_seg::MoveTo> ||
                        std::is_same_v<T, path_seg::LineTo>) {
            extent.add(seg.to);
          } else if constexpr (std::is_same_v<T, path_seg::QuadTo>) {
            extent.add(seg.control);
            extent.add(seg.to);
          } else if constexpr (std::is_same_v<T, path_seg::CubicTo>) {
            extent.add(seg.control1);
            extent.add(seg.control2);
            extent.add(seg.to);
          }
        },
        static_cast<const PathSeg::variant&>(segment));
  }
  return extent.rect();
}

// One scale serves all four corners, which keeps their proportions, and it starts at 1, so radii
// never grow. With all radii 30 in a 100 by 40 box, the short sides allow 40 / 60, and every
// radius becomes 20.
CornerRadii CornerRadii::fitted(double width, double height) const {
  CornerRadii r{usable_radius(top_left), usable_radius(top_right), usable_radius(bottom_right),
                usable_radius(bottom_left)};
  // The not-a-number test is needed because std::max(width, 0.0) would return such a width as it
  // is.
  const double w = std::isnan(width) ? 0 : std::max(width, 0.0);
  const double h = std::isnan(height) ? 0 : std::max(height, 0.0);
  double scale = 1;
  auto fit = [&](double a, double b, double length) {
    const double sum = a + b;
    if (sum > 0) scale = std::min(scale, length / sum);
  };
  fit(r.top_left, r.top_right, w);
  fit(r.bottom_right, r.bottom_left, w);
  fit(r.top_left, r.bottom_left, h);
  fit(r.top_right, r.bottom_right, h);
  r.top_left *= scale;
  r.top_right *= scale;
  r.bottom_right *= scale;
  r.bottom_left *= scale;
  return r;
}

bool CornerRadii::is_zero() const {
  return top_left <= 0 && top_right <= 0 && bottom_right <= 0 && bottom_left <= 0;
}

std::vector<PathSeg> rounded_rect_segs(const Rect& rect, const CornerRadii& radii) {
  const double x = rect.origin.x, y = rect.origin.y;
  const double w = rect.size.width, h = rect.size.height;
  const CornerRadii r = radii.fitted(w, h);
  struct Corner {
    double cx, cy, radius, start;
    Point at(double angle) const {
      return {cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
    }
  };
  // The corners follow the outline from the top left through the top right; each arc begins at its
  // `start` angle and covers a quarter turn, ending where the next side begins.
  const Corner corners[4] = {
      {x + r.top_left, y + r.top_left, r.top_left, kPi},
      {x + w - r.top_right, y + r.top_right, r.top_right, 3 * kPi / 2},
      {x + w - r.bottom_right, y + h - r.bottom_right, r.bottom_right, 0},
      {x + r.bottom_left, y + h - r.bottom_left, r.bottom_left, kPi / 2},
  };
  std::vector<PathSeg> segments;
  segments.reserve(14);
  for (int i = 0; i < 4; ++i) {
    const Corner& corner = corners[i];
    const Point start = corner.at(corner.start);
    if (i == 0) {
      segments.emplace_back(path_seg::MoveTo{start});
    } else {
      // This line is the straight side from the end of the previous corner; the last side, on the
      // left, comes from Close.
      segments.emplace_back(path_seg::LineTo{start});
    }
    // With radius 0 the start point is the corner itself, so no curve is needed.
    if (corner.radius > 0) {
      segments.emplace_back(arc_segment(corner.cx, corner.cy, corner.radius, corner.start,
                                        corner.start + kPi / 2, kQuarterHandle * corner.radius));
    }
  }
  segments.emplace_back(path_seg::Close{});
  return segments;
}

std::vector<PathSeg> arc_cubics(double cx, double cy, double radius, double start_degrees,
                                double sweep_degrees) {
  // Past two full turns an arc only retraces its circle: keep one full turn plus the remainder,
  // which ends at the same angle, so that a huge sweep cannot ask for billions of segments.
  if (std::fabs(sweep_degrees) > 720) {
    // 1000 degrees becomes 360 + 280 = 640, with the direction restored by copysign. An infinite
    // sweep becomes not-a-number here and is rejected below.
    sweep_degrees = std::copysign(360 + std::fmod(std::fabs(sweep_degrees), 360.0), sweep_degrees);
  }
  const double start = start_degrees * kRadiansPerDegree;
  const double sweep = sweep_degrees * kRadiansPerDegree;
  // A zero sweep must leave here: it would give a count of 0 and a division by zero.
  if (sweep == 0 || !std::isfinite(sweep) || !(std::isfinite(radius) && radius > 0)) return {};
  // No cubic covers more than about a quarter turn: a sweep of -200 degrees takes three, each of
  // about -66.7.
  const auto count = static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2)));
  const double step = sweep / count;
  // For a quarter turn this equals kQuarterHandle times the radius. A negative step makes k
  // negative, which turns the handles round to match the direction.
  const double k = radius * std::tan(step / 4) * 4.0 / 3.0;
  std::vector<PathSeg> segments;
  segments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double a0 = start + i * step;
    segments.emplace_back(arc_segment(cx, cy, radius, a0, a0 + step, k));
  }
  return segments;
}

}  // namespace vesk_spec
