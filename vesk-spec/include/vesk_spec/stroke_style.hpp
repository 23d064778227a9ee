// How the outline of a shape is stroked: width, dashes, caps, joins and the miter limit.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vesk_spec {

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// The default style of a width (`StrokeStyle{.width = w}`) has butt caps, mitred joins, miter
// limit 10, no dashes and phase 0.
struct StrokeStyle {
  std::vector<double> dash;  // alternating drawn and skipped lengths; empty for a solid line
  double width = 1;
  double miter_limit = 10;
  double dash_phase = 0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;

  static StrokeStyle dashed(std::vector<double> dash, double width) {
    StrokeStyle style;
    style.dash = std::move(dash);
    style.width = width;
    return style;
  }

  // True for butt caps, mitred joins, no dashes and a miter limit of exactly 10, whatever the
  // phase: back ends and the wire encoder apply nothing but the width for such a style.
  bool is_plain() const {
    return cap == LineCap::Butt && join == LineJoin::Miter && dash.empty() && miter_limit == 10;
  }

  bool operator==(const StrokeStyle&) const = default;
};

}  // namespace vesk_spec
