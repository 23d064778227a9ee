/*
 * Converts pointer kinds, touch phases and gesture kinds between values and names, and copies a
 * touch with a new pressure. The name tables are indexed by number, so their order must match the
 * values; a number past the end gives an empty view.
 */
#include "vesk_spec/pointer.hpp"

#include <algorithm>

namespace vesk_spec {

std::optional<PointerKind> PointerKind::from_name(std::string_view name) {
  if (name == "touch") return PointerKind(Touch);
  if (name == "mouse") return PointerKind(Mouse);
  if (name == "stylus") return PointerKind(Stylus);
  return std::nullopt;
}

// The original touch is unchanged; a pressure of 1.7 becomes 1 and -0.2 becomes 0.
Touch Touch::with_pressure(double new_pressure) const {
  Touch touch = *this;
  // Not-a-number passes through unchanged.
  touch.pressure = new_pressure < 0 ? 0 : new_pressure > 1 ? 1 : new_pressure;
  return touch;
}

std::string_view Touch::phase_name(std::uint8_t phase) {
  // Phases 1 and 2 share a name, so a name does not identify its phase.
  static constexpr std::string_view kNames[] = {"began", "moved", "moved", "ended", "cancelled"};
  return phase < 5 ? kNames[phase] : std::string_view();
}

std::string_view to_string(GestureKind kind) {
  static constexpr std::string_view kNames[] = {"Tap",     "LongPress", "DoubleTap", "Press",
                                                "Touches", "Drag",      "Hover",     "Pinch",
                                                "Rotate",  "Pan"};
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : std::string_view();
}

}  // namespace vesk_spec
