// Fuzzes the colour and decimal readers with their round trips: a parsed colour has components
// in 0..1 (or not-a-number), its text form and hexadecimal code read back consistently, and a
// decimal number written out reads back to the same bits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/decimal.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool same_number(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_colour(const vesk_geometry::Color& a, const vesk_geometry::Color& b) {
  return same_number(a.r, b.r) && same_number(a.g, b.g) && same_number(a.b, b.b) &&
         same_number(a.a, b.a);
}

bool in_unit_range(double v) {
  return std::isnan(v) || (v >= 0 && v <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_geometry::Color;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto colour = Color::parse(text)) {
    check(in_unit_range(colour->r) && in_unit_range(colour->g) && in_unit_range(colour->b) &&
          in_unit_range(colour->a));
    const auto again = Color::parse(vesk_geometry::to_string(*colour));
    check(again.has_value() && same_colour(*again, *colour));
    const std::string hex = colour->to_hex_string();
    const auto from_hex = Color::parse(hex);
    check(from_hex.has_value());
    // An opacity just below 1 still writes its byte, ff, which reads back as opaque.
    const std::string again_hex = from_hex->to_hex_string();
    check(again_hex == hex ||
          (hex.size() == 9 && hex.ends_with("ff") && again_hex == hex.substr(0, 7)));
    const auto hsl = colour->to_hsl();
    (void)Color::hsla(hsl.hue, hsl.saturation, hsl.lightness, colour->a);
    (void)Color::hsva(colour->r * 360, colour->g, colour->b, colour->a);
    (void)colour->lerp_hsl(Color{}, colour->a);
  }

  if (const auto number = vesk_geometry::parse_decimal(text)) {
    const std::string written = vesk_geometry::format_decimal(*number);
    check(written.find_first_of("eE") == std::string::npos || written == "NaN");
    const auto back = vesk_geometry::parse_decimal(written);
    check(back.has_value() && same_number(*back, *number));
  }
  return 0;
}
