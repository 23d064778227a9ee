// A set of the four edges of a rectangle (top, leading, bottom, trailing). Containers use it for
// the corners they round: a corner is rounded when both of its edges are in the set.
#pragma once

#include <cstdint>

namespace vesk_spec {

struct Edges {
  enum Bit : std::uint8_t { Top = 1, Leading = 2, Bottom = 4, Trailing = 8 };

  std::uint8_t bits = Top | Leading | Bottom | Trailing;

  static constexpr Edges all() { return Edges{}; }
  static constexpr Edges none() { return Edges{0}; }
  static constexpr Edges of(std::uint8_t bits) {
    return Edges{static_cast<std::uint8_t>(bits & 15)};
  }

  constexpr bool contains(Bit edge) const { return (bits & edge) != 0; }
  constexpr bool is_empty() const { return (bits & 15) == 0; }

  constexpr bool operator==(const Edges&) const = default;
};

}  // namespace vesk_spec
