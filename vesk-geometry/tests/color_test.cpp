/*
 * Checks colour parsing, the two text forms, the HSL and HSV conversions and interpolation.
 * Results that come straight from a division or a clamp are compared exactly, while most that pass
 * through the hue arithmetic use a tolerance of 1e-9. Not-a-number gets checks of its own, since
 * it never compares equal.
 */
#include "vesk_geometry/color.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "vesk_geometry/format.hpp"

namespace vesk_geometry {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Color
// and outside the unnamed one.
void PrintTo(const Color& color, std::ostream* out) {
  *out << "(" << to_string(color) << ")";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A not-a-number component fails its comparison, so such a colour never matches, not even itself.
MATCHER_P(ColorNear, expected, "") {
  const double tolerance = 1e-9;
  return std::fabs(arg.r - expected.r) < tolerance && std::fabs(arg.g - expected.g) < tolerance &&
         std::fabs(arg.b - expected.b) < tolerance && std::fabs(arg.a - expected.a) < tolerance;
}

// Exact equality holds because the expected values use the same divisions as the parser. "123"
// shows that bare digits count as hex, and the last case trims the two-byte U+00A0 and the
// three-byte U+3000.
TEST(ColorParseTest, HexadecimalForms) {
  struct Case {
    const char* text;
    Color color;
  };
  const Case cases[] = {
      {"#fff", {1, 1, 1, 1}},
      {"fff", {1, 1, 1, 1}},
      {" #FFF ", {1, 1, 1, 1}},
      {"#ffffffff", {1, 1, 1, 1}},
      {"#f008", {1, 0, 0, 8.0 / 15}},
      {"123", {1.0 / 15, 2.0 / 15, 3.0 / 15, 1}},
      {"#ff8000", {1, 128.0 / 255, 0, 1}},
      {"\t\u00a0#00Ff0080\u3000\n", {0, 1, 0, 128.0 / 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(Color::parse(c.text), c.color) << c.text;
}

// Covers clamping (2 to 1, -1 to 0, the infinities to the ends), the number spellings ".5", "5.",
// "1e-1" and "+0", and the wide blank U+2003 as a separator.
TEST(ColorParseTest, NumberForms) {
  struct Case {
    const char* text;
    Color color;
  };
  const Case cases[] = {
      {"1 0 0", {1, 0, 0, 1}},
      {"1 0 0 0.5", {1, 0, 0, 0.5}},
      {"2 -1 0", {1, 0, 0, 1}},
      {"  .5\t\t5.  1e-1\u2003+0 ", {0.5, 1, 0.1, 0}},
      {"-inf INF 0.25", {0, 1, 0.25, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(Color::parse(c.text), c.color) << c.text;

  const auto with_nan = Color::parse("nan 0 0");
  ASSERT_TRUE(with_nan.has_value());
  EXPECT_TRUE(std::isnan(with_nan->r));
  EXPECT_EQ(with_nan->a, 1);
}

// Five and seven hex digits match no code length. In "1\xc2 0 0" the stray lead byte is not
// followed by a continuation byte, so it stays attached to the "1" and spoils that number.
TEST(ColorParseTest, NoColour) {
  for (const char* text :
       {"#12345", "#1234567", "#", "", "   ", "1 0", "1 0 0 1 1", "#1 0 0", "red", "rgb(1, 0, 0)",
        "1,0,0", "#ggg", "1 0 x", "##fff", "0x123", "\xff\xfe\xfd", "1\xc2 0 0"}) {
    EXPECT_EQ(Color::parse(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(ColorTextTest, TextFormRoundTrips) {
  const Color orange{1, 0.5, 0, 1};
  EXPECT_EQ(to_string(orange), "1 0.5 0 1");
  EXPECT_EQ(fmt::format("{}", orange), "1 0.5 0 1");
  EXPECT_EQ(Color::parse(to_string(orange)), orange);
  // Values that need many digits or a very small magnitude; they lie within 0 to 1, so the clamp
  // in parse leaves them unchanged.
  const Color odd{0.1 + 0.2, 1.0 / 3, 1e-300, 0.999999999999};
  EXPECT_EQ(Color::parse(to_string(odd)), odd);
  // Writing does not clamp but reading does, so components out of range come back changed.
  EXPECT_EQ(Color::parse(to_string(Color{2, -1, 0.5, 3})), (Color{1, 0, 0.5, 1}));
}

TEST(ColorTextTest, HexadecimalCode) {
  EXPECT_EQ((Color{1, 0.5, 0, 1}).to_hex_string(), "#ff8000");
  EXPECT_EQ((Color{1, 0, 0, 0.5}).to_hex_string(), "#ff000080");
  EXPECT_EQ((Color{0, 0, 1, 1.5}).to_hex_string(), "#0000ff");
  EXPECT_EQ((Color{kNaN, -3, 7, 0}).to_hex_string(), "#0000ff00");
  EXPECT_EQ((Color{0, 0, 0, kNaN}).to_hex_string(), "#00000000");
  // Codes survive the round trip because byte / 255 * 255 rounds back to the same byte.
  for (const char* hex : {"#0a66ff", "#3c3c434a", "#ffffff"}) {
    EXPECT_EQ(Color::parse(hex)->to_hex_string(), hex);
  }
}

TEST(ColorModelTest, HslToColour) {
  EXPECT_THAT(Color::hsl(0, 1, 0.5), ColorNear(Color{1, 0, 0, 1}));
  EXPECT_THAT(Color::hsl(360, 1, 0.5), ColorNear(Color{1, 0, 0, 1}));
  EXPECT_THAT(Color::hsl(-360, 1, 0.5), ColorNear(Color{1, 0, 0, 1}));
  // Exact, because zero saturation returns the lightness itself; the neighbouring cases go through
  // the channel arithmetic.
  EXPECT_EQ(Color::hsl(120, 0, 0.3), (Color{0.3, 0.3, 0.3, 1}));
  EXPECT_THAT(Color::hsl(120, 1, 0.25), ColorNear(Color{0, 0.5, 0, 1}));
  // Saturation 2 is clamped to 1, while opacity 1.5 comes through as given.
  EXPECT_THAT(Color::hsla(240, 2, 0.5, 1.5), ColorNear(Color{0, 0, 1, 1.5}));
  EXPECT_THAT(Color::hsl(-120, 1, 0.5), ColorNear(Color{0, 0, 1, 1}));
}

TEST(ColorModelTest, HsvToColour) {
  EXPECT_EQ(Color::hsv(0, 0, 1), (Color{1, 1, 1, 1}));
  EXPECT_THAT(Color::hsv(300, 1, 1), ColorNear(Color{1, 0, 1, 1}));
  const Color last_sector = Color::hsv(359.999, 1, 1);
  EXPECT_EQ(last_sector.r, 1);
  EXPECT_EQ(last_sector.g, 0);
  // The hue is 0.001 degrees short of a full turn, and blue falls by 1 over 60 degrees, leaving
  // 0.001 / 60.
  EXPECT_NEAR(last_sector.b, 0.001 / 60, 1e-9);
  EXPECT_THAT(Color::hsva(-60, 1, 0.5, -2), ColorNear(Color{0.5, 0, 0.5, -2}));
  // With a not-a-number hue each sector comparison is false, so the last branch runs and blue
  // receives the not-a-number.
  const Color nan_hue = Color::hsv(kNaN, 1, 1);
  EXPECT_TRUE(std::isnan(nan_hue.b));
  EXPECT_EQ(Color::hsv(std::numeric_limits<double>::infinity(), 0, 1).a, 1);
}

TEST(ColorModelTest, ColourToHsl) {
  EXPECT_EQ((Color{0.5, 0.5, 0.5, 1}).to_hsl(), (Hsl{0, 0, 0.5}));
  EXPECT_EQ((Color{0, 0, 1, 1}).to_hsl(), (Hsl{240, 1, 0.5}));
  EXPECT_EQ((Color{1, 0, 0.5, 1}).to_hsl().hue, 330);
  // The maximum and minimum come from the other two components, 1 and 0, hence lightness 0.5.
  const Hsl ignoring_nan = (Color{kNaN, 1, 0, 1}).to_hsl();
  EXPECT_EQ(ignoring_nan.lightness, 0.5);
}

// The grid leaves out zero saturation and lightness 0 and 1, where the hue cannot be recovered.
// Steps of 7.5 are exact in binary, so the loop variable gathers no error.
TEST(ColorModelTest, HslAndHsvRoundTrips) {
  for (double hue = 0; hue < 360; hue += 7.5) {
    for (double s : {0.25, 0.6, 1.0}) {
      for (double l : {0.2, 0.5, 0.8}) {
        const Hsl hsl = Color::hsl(hue, s, l).to_hsl();
        EXPECT_NEAR(hsl.hue, hue, 1e-9);
        EXPECT_NEAR(hsl.saturation, s, 1e-9);
        EXPECT_NEAR(hsl.lightness, l, 1e-9);
      }
      // Only the hue is compared, since saturation means different things in HSV and HSL.
      const Color hsv = Color::hsv(hue, s, 0.9);
      const Hsl back = hsv.to_hsl();
      EXPECT_NEAR(back.hue, hue, 1e-9) << hue;
    }
  }
  const Color colour{0.2, 0.7, 0.4, 0.6};
  const Hsl hsl = colour.to_hsl();
  EXPECT_THAT(Color::hsla(hsl.hue, hsl.saturation, hsl.lightness, colour.a), ColorNear(colour));
}

TEST(ColorModelTest, LerpTakesTheShorterWayAroundTheHueCircle) {
  const Color from = Color::hsla(350, 1, 0.5, 0.2);
  const Color to = Color::hsla(10, 1, 0.5, 1);
  const Color middle = from.lerp_hsl(to, 0.5);
  // Hue goes from 350 forwards by 10 to red, and opacity from 0.2 halfway to 1, which is 0.6.
  EXPECT_THAT(middle, ColorNear(Color{1, 0, 0, 0.6}));
  EXPECT_NEAR(middle.to_hsl().hue, 0, 1e-9);
  // Exactly half a turn moves forwards.
  const Color half_turn = Color::hsl(0, 1, 0.5).lerp_hsl(Color::hsl(180, 1, 0.5), 0.5);
  EXPECT_NEAR(half_turn.to_hsl().hue, 90, 1e-9);
  EXPECT_THAT(from.lerp_hsl(to, 0), ColorNear(from));
  EXPECT_THAT(from.lerp_hsl(to, 1), ColorNear(to));
  // A grey has hue 0 and t is not clamped.
  const Color grey{0.5, 0.5, 0.5, 1};
  // Lightness reaches 0.5 + 0.5 * 2 = 1.5, which hsla clamps to 1, so the result is white.
  EXPECT_THAT(grey.lerp_hsl(Color{1, 1, 1, 1}, 2), ColorNear(Color{1, 1, 1, 1}));
}

}  // namespace
}  // namespace vesk_geometry
