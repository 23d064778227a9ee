// OKLab conversion and mixing of colours and inks.
#include <vesk_core/tween.hpp>

#include <algorithm>
#include <cmath>

namespace vesk_core::tween {

namespace {

using vesk_geometry::Color;

// Mixes colours in OKLab, so that the steps between two colours look more even than a mix of
// encoded values. Channels are decoded to linear light, taken to OKLab, interpolated there, then
// converted back and encoded. Inks build on the colour mix, once for a fixed pair or once each for
// light and dark.
double to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double to_srgb(double c) {
  // NaN becomes 0 here because std::clamp would hand it through unchanged.
  if (std::isnan(c) || c < 0) c = 0;
  const double encoded = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
  return std::clamp(encoded, 0.0, 1.0);
}

double clamp_unit(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

}  // namespace

// Alpha takes no part in the conversion; mix_oklab interpolates it separately.
Oklab oklab(const Color& color) {
  const double r = to_linear(color.r);
  const double g = to_linear(color.g);
  const double b = to_linear(color.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return Oklab{
      0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
      1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
      0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s,
  };
}

Color mix_oklab(const Color& from, const Color& to, double t) {
  if (t == 0) return from;
  if (t == 1) return to;
  const Oklab a = oklab(from);
  const Oklab b = oklab(to);
  const double lightness = a.l + t * (b.l - a.l);
  const double green_red = a.a + t * (b.a - a.a);
  const double blue_yellow = a.b + t * (b.b - a.b);
  // Cubing undoes the cube root taken in oklab and keeps the sign of a negative value.
  const double l = std::pow(lightness + 0.3963377774 * green_red + 0.2158037573 * blue_yellow, 3);
  const double m = std::pow(lightness - 0.1055613458 * green_red - 0.0638541728 * blue_yellow, 3);
  const double s = std::pow(lightness - 0.0894841775 * green_red - 1.2914855480 * blue_yellow, 3);
  return Color{
      to_srgb(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
      to_srgb(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
      to_srgb(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s),
      clamp_unit(from.a + t * (to.a - from.a)),
  };
}

vesk_spec::ink::Ink Lerp<vesk_spec::ink::Ink>::lerp(const vesk_spec::ink::Ink& from,
                                                    const vesk_spec::ink::Ink& to, double t) {
  using vesk_spec::ink::Ink;
  // At the ends the ink keeps its own form instead of becoming a light and dark pair.
  if (t == 0) return from;
  if (t == 1) return to;
  if (const auto* a = std::get_if<Ink::Fixed>(&from)) {
    if (const auto* b = std::get_if<Ink::Fixed>(&to)) {
      return Ink(mix_oklab(a->color, b->color, t));
    }
  }
  // Unless both inks are fixed, each is resolved against both palettes and the two appearances are
  // mixed apart, so the result still follows light and dark.
  const auto [light, dark] = vesk_spec::ink::Palette::both();
  const auto [from_light, from_dark] = from.pair(light, dark);
  const auto [to_light, to_dark] = to.pair(light, dark);
  return Ink(Ink::LightDark{mix_oklab(from_light, to_light, t), mix_oklab(from_dark, to_dark, t)});
}

}  // namespace vesk_core::tween
