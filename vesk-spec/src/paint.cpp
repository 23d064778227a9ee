/*
 * Builds gradients, samples a conic gradient at an angle, and replaces the inks of a paint by the
 * colors a palette gives them. A paint holds either a plain ink or a gradient, and the visitors
 * here treat every alternative that is not an ink as having a `stops` list, so a new gradient type
 * needs that member.
 */
#include "vesk_spec/paint.hpp"

#include <cmath>

namespace vesk_spec {

namespace {

bool stops_are_dynamic(const GradientStops& stops) {
  for (const auto& stop : stops) {
    if (!stop.ink.is_fixed()) return true;
  }
  return false;
}

// f is 0 at `from` and 1 at `to`; alpha is mixed on its own, like the other channels.
Color mix(const Color& from, const Color& to, double f) {
  return Color{from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f,
               from.b + (to.b - from.b) * f, from.a + (to.a - from.a) * f};
}

}  // namespace

LinearGradient LinearGradient::horizontal(ink::Ink from, ink::Ink to) {
  return LinearGradient{{{0, std::move(from)}, {1, std::move(to)}}, {0, 0.5}, {1, 0.5}};
}

LinearGradient LinearGradient::vertical(ink::Ink from, ink::Ink to) {
  return LinearGradient{{{0, std::move(from)}, {1, std::move(to)}}, {0.5, 0}, {0.5, 1}};
}

// Angles are in degrees and wrap: with angle 90 and at 45, t is -0.125, which becomes 0.875. The
// stops must be sorted by offset, because the first one at or past t ends the search.
Color ConicGradient::color_at(double at) const {
  if (stops.empty()) return Color{0, 0, 0, 0};
  double t = (at - angle) / 360.0;
  t = t - std::trunc(t);
  if (t < 0) t += 1;
  if (t <= stops.front().offset) return stops.front().ink.resolved();
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const GradientStop& previous = stops[i - 1];
    const GradientStop& next = stops[i];
    // Two stops at the same offset make a hard edge: t exactly there takes the earlier stop's
    // color, and anything just past it mixes from the later one.
    if (t <= next.offset) {
      const double f = next.offset > previous.offset
                           ? (t - previous.offset) / (next.offset - previous.offset)
                           : 1.0;
      return mix(previous.ink.resolved(), next.ink.resolved(), f);
    }
  }
  return stops.back().ink.resolved();
}

bool Paint::is_dynamic() const {
  return std::visit(
      [](const auto& paint) {
        using T = std::decay_t<decltype(paint)>;
        if constexpr (std::is_same_v<T, ink::Ink>) {
          return !paint.is_fixed();
        } else {
          return stops_are_dynamic(paint.stops);
        }
      },
      static_cast<const variant&>(*this));
}

Paint Paint::resolve(const ink::Palette& palette) const {
  return std::visit(
      [&](const auto& paint) -> Paint {
        using T = std::decay_t<decltype(paint)>;
        if constexpr (std::is_same_v<T, ink::Ink>) {
          return ink::Ink(paint.resolve(palette));
        } else {
          // The whole gradient is copied first so that its geometry is kept; only the stops are
          // replaced.
          T resolved = paint;
          resolved.stops = resolve_stops(paint.stops, palette);
          return resolved;
        }
      },
      static_cast<const variant&>(*this));
}

GradientStops ink_stops(std::initializer_list<std::pair<double, ink::Ink>> pairs) {
  GradientStops stops;
  stops.reserve(pairs.size());
  for (const auto& [offset, ink] : pairs) stops.push_back(GradientStop{offset, ink});
  return stops;
}

GradientStops resolve_stops(const GradientStops& stops, const ink::Palette& palette) {
  GradientStops resolved;
  resolved.reserve(stops.size());
  for (const auto& stop : stops) {
    resolved.push_back(GradientStop{stop.offset, ink::Ink(stop.ink.resolve(palette))});
  }
  return resolved;
}

}  // namespace vesk_spec

namespace vesk_spec::ink {

// Takes each ink's own resolved color without a palette, unlike resolve_stops.
std::vector<std::pair<double, Color>> resolved_stops(const GradientStops& stops) {
  std::vector<std::pair<double, Color>> resolved;
  resolved.reserve(stops.size());
  for (const auto& stop : stops) resolved.emplace_back(stop.offset, stop.ink.resolved());
  return resolved;
}

}  // namespace vesk_spec::ink
