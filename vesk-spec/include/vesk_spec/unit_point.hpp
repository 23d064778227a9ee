// A point in unit coordinates of a rectangle: x and y as fractions of its width and height,
// (0, 0) its origin and (1, 1) its far corner.
#pragma once

namespace vesk_spec {

struct UnitPoint {
  double x = 0;
  double y = 0;
  bool operator==(const UnitPoint&) const = default;
};

}  // namespace vesk_spec
