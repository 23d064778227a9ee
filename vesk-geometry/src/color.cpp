/*
 * Turns text, HSL and HSV values into colour components, and components back into text or HSL.
 * Parsing trims Unicode white space, then takes the hexadecimal path if the rest, apart from one
 * leading "#", is made of hex digits, and the decimal path otherwise. Both model conversions clamp
 * saturation and lightness or value, wrap the hue and pass opacity through untouched.
 * Interpolation goes to HSL and back, so it takes over that clamping and wrapping.
 */
#include "vesk_geometry/color.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_geometry/decimal.hpp"

namespace vesk_geometry {

namespace {

// Clamps to 0..1; not-a-number stays not-a-number.
double clamp_unit(double v) {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

// A byte 0-255 of a component: clamped (not-a-number counts as 0), scaled and rounded with halves
// away from zero.
unsigned component_byte(double v) {
  // Converting not-a-number to unsigned is undefined, so it is replaced first. A component of 0.5
  // scales to 127.5 and rounds to 128, hex 80.
  if (std::isnan(v)) v = 0;
  return static_cast<unsigned>(std::round(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Gives -1 for any other character; Color::parse relies on that sign to tell hex text from decimal
// text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character at the start of `text`, or 0 when it starts with
// something else. Malformed UTF-8 is never white space.
std::size_t white_space_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  std::size_t length = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    c = b0 & 0x0F;
  } else {
    return 0;  // four-byte sequences hold no white space
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C2 A0, 0x02 shifts to 0x80 and joins 0x20 to make
    // 0xA0, the no-break space.
    c = (c << 6) | (b & 0x3F);
  }
  return is_white_space(c) ? length : 0;
}

// Length of the white-space run that ends `text`.
std::size_t trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  for (;;) {
    std::size_t found = 0;
    // Looks backwards by trying the last one, two and three bytes; a slice counts only if one
    // white-space character fills it exactly. With E3 80 80 the first two tries start on a
    // continuation byte and fail, and the third finds U+3000.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
      if (white_space_at(text.substr(end - length, length)) == length) {
        found = length;
        break;
      }
    }
    if (found == 0) return text.size() - end;
    end -= found;
  }
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = white_space_at(text)) text.remove_prefix(n);
  text.remove_suffix(trailing_white_space(text));
  return text;
}

// The digits must already have passed hex_value, because a -1 would be computed with here. A
// single digit over 15 equals the doubled pair over 255: 8/15 is 0x88/255. Opacity stays 1 unless
// digits are given for it.
std::optional<Color> parse_hex(std::string_view digits) {
  double c[4] = {0, 0, 0, 1};
  switch (digits.size()) {
    case 3:
    case 4:
      for (std::size_t i = 0; i < digits.size(); ++i) c[i] = hex_value(digits[i]) / 15.0;
      break;
    case 6:
    case 8:
      for (std::size_t i = 0; i < digits.size() / 2; ++i) {
        c[i] = (hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1])) / 255.0;
      }
      break;
    default:
      return std::nullopt;
  }
  return Color{c[0], c[1], c[2], c[3]};
}

// The text must not start with white space: then each turn consumes at least one byte and the loop
// ends. Color::parse trims the start, and the loop strips the run after each number.
std::optional<Color> parse_numbers(std::string_view text) {
  double c[4] = {0, 0, 0, 1};
  std::size_t count = 0;
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && white_space_at(text.substr(end)) == 0) ++end;
    // Checked before the store, so a fifth number is refused and not written past the end of `c`.
    if (count == 4) return std::nullopt;
    auto number = parse_decimal(text.substr(0, end));
    if (!number) return std::nullopt;
    c[count++] = clamp_unit(*number);
    text.remove_prefix(end);
    while (std::size_t n = white_space_at(text)) text.remove_prefix(n);
  }
  if (count < 3) return std::nullopt;
  return Color{c[0], c[1], c[2], c[3]};
}

// The hue reduced into [0, 360): the remainder keeps the sign of the hue, a negative one gains
// 360.
double reduce_hue(double hue) {
  // A hue of -120 becomes 240 and 480 becomes 120; an infinite hue gives not-a-number.
  double h = std::fmod(hue, 360.0);
  if (h < 0) h += 360.0;
  return h;
}

// One wave serves the three channels, read a third of a turn apart. Over a turn it climbs from p
// to q in the first sixth, holds q until one half, falls back to p by two thirds and stays there.
double hsl_channel(double p, double q, double t) {
  t = t - std::trunc(t);
  if (t < 0) t += 1;
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
  const std::string_view trimmed = trim(text);
  std::string_view under_test = trimmed;
  if (!under_test.empty() && under_test.front() == '#') under_test.remove_prefix(1);
  const bool all_hex = !under_test.empty() && std::all_of(under_test.begin(), under_test.end(),
                                                          [](char c) { return hex_value(c) >= 0; });
  // Hex wins over decimal, so "123" is a three-digit code. The decimal path gets the text with its
  // "#", which makes "#1 0 0" fail.
  if (all_hex) return parse_hex(under_test);
  return parse_numbers(trimmed);
}

Color Color::hsl(double hue, double saturation, double lightness) {
  return hsla(hue, saturation, lightness, 1.0);
}

Color Color::hsla(double hue, double saturation, double lightness, double opacity) {
  const double s = clamp_unit(saturation);
  const double l = clamp_unit(lightness);
  // A grey does not depend on the hue, so it returns before the hue is used and keeps the
  // lightness exactly.
  if (s == 0) return Color{l, l, l, opacity};
  const double h = reduce_hue(hue) / 360.0;
  // q is the largest channel and p the smallest, with l midway: s = 1 and l = 0.25 give q = 0.5
  // and p = 0.
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  return Color{hsl_channel(p, q, h + 1.0 / 3.0), hsl_channel(p, q, h),
               hsl_channel(p, q, h - 1.0 / 3.0), opacity};
}

Color Color::hsv(double hue, double saturation, double value) {
  return hsva(hue, saturation, value, 1.0);
}

Color Color::hsva(double hue, double saturation, double value, double opacity) {
  const double v = clamp_unit(value);
  const double s = clamp_unit(saturation);
  const double h = reduce_hue(hue) / 60.0;
  const double c = s * v;
  // The middle channel rises and falls with h modulo 2. At hue 300, h is 5, the remainder is 1 and
  // x equals c, so red and blue match.
  const double x = c * (1 - std::fabs((h - 2 * std::trunc(h / 2)) - 1));
  const double m = v - c;
  double r = 0, g = 0, b = 0;
  // The sector is chosen by comparison so that a not-a-number hue never becomes an integer.
  if (h < 1) {
    r = c, g = x;
  } else if (h < 2) {
    r = x, g = c;
  } else if (h < 3) {
    g = c, b = x;
  } else if (h < 4) {
    g = x, b = c;
  } else if (h < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  return Color{r + m, g + m, b + m, opacity};
}

std::string Color::to_hex_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  auto push = [&](double component) {
    const unsigned byte = component_byte(component);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  };
  push(r);
  push(g);
  push(b);
  // Written as a negated test so that a not-a-number opacity also gets its two digits, "00".
  if (!(a >= 1)) push(a);
  return out;
}

Hsl Color::to_hsl() const {
  // fmax and fmin skip a not-a-number operand when the other is a number.
  const double max = std::fmax(std::fmax(r, g), b);
  const double min = std::fmin(std::fmin(r, g), b);
  const double l = (max + min) / 2;
  // Greys leave here, before the division by d and by a term that is 0 for black and white.
  if (std::fabs(max - min) < 1e-9) return Hsl{0, 0, l};
  const double d = max - min;
  const double s = clamp_unit(d / (1 - std::fabs(2 * l - 1)));
  double sixths;
  if (max == r) {
    // For (1, 0, 0.5) this is -0.5, which becomes 5.5 sixths, or 330 degrees.
    sixths = std::fmod((g - b) / d, 6.0);
    if (sixths < 0) sixths += 6;
  } else if (max == g) {
    sixths = (b - r) / d + 2;
  } else {
    sixths = (r - g) / d + 4;
  }
  double hue = std::fmod(sixths * 60.0, 360.0);
  if (hue < 0) hue += 360;
  return Hsl{hue, s, l};
}

Color Color::lerp_hsl(const Color& other, double t) const {
  const Hsl from = to_hsl();
  const Hsl to = other.to_hsl();
  // From hue 350 to 10 the remainder is -340, which becomes 20: forwards through 0. A difference
  // of exactly 180 stays positive.
  double difference = std::fmod(to.hue - from.hue, 360.0);
  if (difference < 0) difference += 360;
  if (difference > 180) difference -= 360;
  // The hue may leave the circle here, as 350 + 0.5 * 20 = 360 does; hsla wraps it.
  return hsla(from.hue + t * difference, from.saturation + (to.saturation - from.saturation) * t,
              from.lightness + (to.lightness - from.lightness) * t, a + (other.a - a) * t);
}

std::string to_string(const Color& color) {
  std::string out;
  append_decimal(out, color.r);
  out += ' ';
  append_decimal(out, color.g);
  out += ' ';
  append_decimal(out, color.b);
  out += ' ';
  append_decimal(out, color.a);
  return out;
}

}  // namespace vesk_geometry
