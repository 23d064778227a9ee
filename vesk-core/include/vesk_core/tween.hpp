// Perceptual colour interpolation: colours mix in the OKLab space, so that a half-way mix looks
// half-way; inks that depend on the appearance mix as a light and dark pair.
#pragma once

#include <vesk_geometry/color.hpp>
#include <vesk_spec/ink.hpp>

namespace vesk_core::tween {

struct Oklab {
  double l = 0;
  double a = 0;
  double b = 0;
};

// The colour's OKLab coordinates; its opacity is ignored.
Oklab oklab(const vesk_geometry::Color& color);
// The colour at fraction `t` from `from` to `to` (t is not clamped, the result is): 0 and 1 give
// the ends unchanged.
vesk_geometry::Color mix_oklab(const vesk_geometry::Color& from, const vesk_geometry::Color& to,
                               double t);

// Interpolation of an animatable value type.
template <typename T>
struct Lerp;

template <>
struct Lerp<vesk_geometry::Color> {
  static vesk_geometry::Color lerp(const vesk_geometry::Color& from, const vesk_geometry::Color& to,
                                   double t) {
    return mix_oklab(from, to, t);
  }
};

template <>
struct Lerp<vesk_spec::ink::Ink> {
  // Fixed colours mix to a fixed colour; otherwise both inks are resolved under the light and
  // the dark palette and mix to a light and dark pair.
  static vesk_spec::ink::Ink lerp(const vesk_spec::ink::Ink& from, const vesk_spec::ink::Ink& to,
                                  double t);
};

template <typename T>
T lerp(const T& from, const T& to, double t) {
  return Lerp<T>::lerp(from, to, t);
}

}  // namespace vesk_core::tween
