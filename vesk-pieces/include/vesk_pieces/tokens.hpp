// Design tokens shared by the pieces: the spacing steps that containers and padding accept in
// place of a number of points, and the corner-radius steps of shapes.
#pragma once

#include <cstdint>

namespace vesk_pieces::tokens {

// Five spacing steps in increasing order.
enum class Space : std::uint8_t { XSmall, Small, Medium, Large, XLarge };

// The step's length in points: 4, 8, 12, 16 and 24.
constexpr double points(Space space) {
  switch (space) {
    case Space::XSmall:
      return 4;
    case Space::Small:
      return 8;
    case Space::Medium:
      return 12;
    case Space::Large:
      return 16;
    case Space::XLarge:
      return 24;
  }
  return 0;
}

// Five corner-radius steps in increasing order.
enum class Radius : std::uint8_t { XSmall, Small, Medium, Large, XLarge };

// The step's radius in points: 4, 6, 10, 14 and 20.
constexpr double points(Radius radius) {
  switch (radius) {
    case Radius::XSmall:
      return 4;
    case Radius::Small:
      return 6;
    case Radius::Medium:
      return 10;
    case Radius::Large:
      return 14;
    case Radius::XLarge:
      return 20;
  }
  return 0;
}

}  // namespace vesk_pieces::tokens
