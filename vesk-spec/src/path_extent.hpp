// The running extent of a list of points, as the bounds of paths and polygons compute it.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec::detail {

// Starts at the largest finite number (minimum) and its negative (maximum); not-a-number
// coordinates are skipped; no points at all give the all-zero rectangle.
struct PathExtent {
  double min_x = std::numeric_limits<double>::max();
  double min_y = std::numeric_limits<double>::max();
  double max_x = -std::numeric_limits<double>::max();
  double max_y = -std::numeric_limits<double>::max();
  bool any = false;

  void add(const vesk_geometry::Point& p) {
    any = true;
    if (!std::isnan(p.x)) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
    }
    if (!std::isnan(p.y)) {
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  }

  vesk_geometry::Rect rect() const {
    if (!any) return vesk_geometry::Rect{};
    return vesk_geometry::Rect{{min_x, min_y}, {max_x - min_x, max_y - min_y}};
  }
};

}  // namespace vesk_spec::detail
