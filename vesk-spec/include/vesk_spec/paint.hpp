// What fills or strokes a shape: an ink, or a linear, radial or conic gradient whose stops are
// inks; paints resolve to concrete colours against a palette.
#pragma once

#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/ink.hpp"

namespace vesk_spec {

using vesk_geometry::Color;
using vesk_geometry::Point;

// One gradient stop: an offset, nominally 0 to 1, and its ink. Stop lists keep the order given.
struct GradientStop {
  double offset = 0;
  ink::Ink ink;
  bool operator==(const GradientStop&) const = default;
};

using GradientStops = std::vector<GradientStop>;

// `start` and `end` are in unit coordinates of the filled area's bounding rectangle: (0, 0) is
// its origin, (1, 1) its far corner.
struct LinearGradient {
  GradientStops stops;
  Point start;
  Point end;

  // Stops [(0, from), (1, to)] running from (0, 0.5) to (1, 0.5).
  static LinearGradient horizontal(ink::Ink from, ink::Ink to);
  // Stops [(0, from), (1, to)] running from (0.5, 0) to (0.5, 1).
  static LinearGradient vertical(ink::Ink from, ink::Ink to);

  bool operator==(const LinearGradient&) const = default;
};

// `center` in unit coordinates of the bounds; the unit of `radius` is the painting back end's.
struct RadialGradient {
  GradientStops stops;
  Point center;
  double radius = 0;
  bool operator==(const RadialGradient&) const = default;
};

// `center` in unit coordinates of the bounds; offset 0 lies at `angle` degrees.
struct ConicGradient {
  GradientStops stops;
  Point center;
  double angle = 0;

  // The colour at `angle` degrees: the stops interpolated over a full turn from the gradient's
  // own angle, each ink resolved against the current palette. Transparent black without stops.
  Color color_at(double angle) const;

  bool operator==(const ConicGradient&) const = default;
};

struct Paint : std::variant<ink::Ink, LinearGradient, RadialGradient, ConicGradient> {
  using Ink = ink::Ink;
  using Linear = LinearGradient;
  using Radial = RadialGradient;
  using Conic = ConicGradient;

  using variant::variant;
  Paint() : variant(ink::Ink()) {}

  // True when the result depends on the palette: an ink that is not fixed, or a gradient with a
  // stop whose ink is not fixed.
  bool is_dynamic() const;
  // The same paint with every ink replaced by its fixed colour under `palette`.
  Paint resolve(const ink::Palette& palette) const;

  bool operator==(const Paint& other) const;
};

// Stops from (offset, colour or ink) pairs, in order.
GradientStops ink_stops(std::initializer_list<std::pair<double, ink::Ink>> pairs);
template <typename Range>
GradientStops ink_stops(const Range& pairs) {
  GradientStops stops;
  for (const auto& [offset, ink] : pairs) stops.push_back(GradientStop{offset, ink::Ink(ink)});
  return stops;
}

// Every ink replaced by its fixed colour under `palette`.
GradientStops resolve_stops(const GradientStops& stops, const ink::Palette& palette);

}  // namespace vesk_spec

namespace vesk_spec::ink {

// Every stop's ink resolved against the current palette.
std::vector<std::pair<double, Color>> resolved_stops(const GradientStops& stops);

}  // namespace vesk_spec::ink
