#include "vesk_geometry/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace vesk_geometry {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DecimalTest, FormatsShortestDigitsWithoutExponentOrTrailingZero) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1, "1"},
      {0.5, "0.5"},
      {1000000, "1000000"},
      {0, "0"},
      {-0.0, "-0"},
      {-0.125, "-0.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {123456789012345678.0, "123456789012345680"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_decimal(c.value), c.text) << c.text;
}

TEST(DecimalTest, ExtremeMagnitudesRoundTrip) {
  for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min()}) {
    const std::string text = format_decimal(v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(parse_decimal(text), v) << text;
  }
}

TEST(DecimalTest, RandomBitPatternsRoundTrip) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) continue;
    const auto back = parse_decimal(format_decimal(v));
    ASSERT_TRUE(back.has_value()) << format_decimal(v);
    ASSERT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << format_decimal(v);
  }
}

TEST(DecimalTest, ReadsTheDecimalSyntax) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1", 1},
      {"+1", 1},
      {"-2.5", -2.5},
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {"1e3", 1000},
      {"1E-3", 0.001},
      {"2.5e+2", 250},
      {"007", 7},
      {"inf", kInf},
      {"INFINITY", kInf},
      {"-Inf", -kInf},
      {"+infinity", kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0},
      {"0e999999999999999999", 0},
      {"0.000001e-320", 0},
      {"1000e-310", 1e-307},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  for (const char* nan_text : {"nan", "NaN", "-nan", "+NAN"}) {
    auto v = parse_decimal(nan_text);
    ASSERT_TRUE(v.has_value()) << nan_text;
    EXPECT_TRUE(std::isnan(*v));
  }
}

TEST(DecimalTest, RejectsEverythingElse) {
  for (const char* text :
       {"",   "+",  "-",    ".",       "+.",  "e5",  "1e",    "1e+", "1.2.3", "nan(1)",
        " 1", "1 ", "0x10", "infinit", "++1", "1,5", "1e5.5", "in",  "--1",   "1_0"}) {
    EXPECT_EQ(parse_decimal(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vesk_geometry
