// Pointer and gesture vocabulary of input events: the kind of pointer in use, the contact points
// of multi-touch events, the gestures a node can ask for, and gesture phases.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec {

struct PointerKind {
  enum Value : std::uint8_t { Touch, Mouse, Stylus };

  Value value = Touch;

  constexpr PointerKind() = default;
  constexpr PointerKind(Value v) : value(v) {}

  // "touch", "mouse" or "stylus", exactly; anything else gives none.
  static std::optional<PointerKind> from_name(std::string_view name);

  friend constexpr bool operator==(PointerKind, PointerKind) = default;
};

// One contact point of a multi-touch event. `phase` is one of five values, reported as "began",
// "moved", "moved", "ended" and "cancelled".
struct Touch {
  vesk_geometry::Point position;
  std::uint64_t id = 0;  // stable while the contact lasts
  double pressure = 0;   // 0 to 1
  std::uint8_t phase = 0;
  PointerKind kind;

  // The touch with its pressure clamped to 0..1.
  Touch with_pressure(double new_pressure) const;

  // The name of a phase value; "" past the five values.
  static std::string_view phase_name(std::uint8_t phase);

  bool operator==(const Touch&) const = default;
};

// The gestures a node can ask the back end to recognise, in this order.
enum class GestureKind : std::uint8_t {
  Tap,
  LongPress,
  DoubleTap,
  Press,
  Touches,
  Drag,
  Hover,
  Pinch,
  Rotate,
  Pan
};

// The debug text: the case name ("LongPress").
std::string_view to_string(GestureKind kind);

enum class GesturePhase : std::uint8_t { Began, Changed, Ended };

}  // namespace vesk_spec
