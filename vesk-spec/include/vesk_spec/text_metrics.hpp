// Measured extents of a run of text, and the estimate used where no text engine can measure.
#pragma once

#include <string_view>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec {

// Text extents in points. `bounds` has its y measured downwards from the top of the line;
// `advance` is the typographic width.
struct TextMetrics {
  vesk_geometry::Rect bounds;
  double advance = 0;
  double line_height = 0;
  double ascent = 0;
  double cap_height = 0;

  // An estimate without fonts, from the number of characters n and the size s: bounds at the
  // origin, 0.6 × s × n wide and 1.2 × s high; advance 0.6 × s × n; line height 1.2 × s;
  // ascent 0.9 × s; cap height 0.7 × s.
  static TextMetrics approximate(std::string_view text, double size);

  bool operator==(const TextMetrics&) const = default;
};

}  // namespace vesk_spec
