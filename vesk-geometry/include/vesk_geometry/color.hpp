// Colours in the sRGB space with straight alpha: parsed from and written as text and hexadecimal
// codes, and converted to and from the HSL and HSV models.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_geometry {

// Hue in degrees, saturation and lightness, as `Color::to_hsl` gives them.
struct Hsl {
  double hue = 0;
  double saturation = 0;
  double lightness = 0;

  bool operator==(const Hsl&) const = default;
};

// Components are nominally 0 to 1 but construction does not clamp; the operations below clamp
// where they say so. Equality compares the four numbers exactly.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  // Reads "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (the "#" is optional) or three or four
  // decimal numbers separated by whitespace (red, green, blue, opacity, each clamped to 0..1);
  // surrounding whitespace is ignored. Nothing for any other text.
  static std::optional<Color> parse(std::string_view text);

  static Color hsl(double hue, double saturation, double lightness);
  static Color hsla(double hue, double saturation, double lightness, double opacity);
  static Color hsv(double hue, double saturation, double value);
  static Color hsva(double hue, double saturation, double value, double opacity);

  // "#rrggbb", or "#rrggbbaa" when the opacity is below 1; lowercase, components clamped.
  std::string to_hex_string() const;
  Hsl to_hsl() const;
  // The colour `t` of the way to `other` through the HSL model, the hue taking the shorter way
  // around the circle. `t` is not clamped.
  Color lerp_hsl(const Color& other, double t) const;

  bool operator==(const Color&) const = default;
};

// The text form: the four components in decimal form separated by single blanks, such as
// "1 0.5 0 1". `Color::parse` reads it back.
std::string to_string(const Color& color);

}  // namespace vesk_geometry
