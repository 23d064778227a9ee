// Number entry: writing numbers in a locale and reading typed numbers back.
#include <vesk_localization/localization.hpp>
#include <vesk_localization/number.hpp>

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vesk_localization {
namespace {

using number::NumberFormat;

// A `std::nullopt` in `expected` means the whole text must be refused; no row accepts a readable
// prefix, so "12a" gives nothing rather than 12.
struct ReadCase {
  const char* locale;
  const char* text;
  std::optional<double> expected;
};

// Grouping marks may be left out, but those typed must split the digits in threes before the
// decimal mark: "1,234,567.25" reads, "12,34" and "1.2,3" do not. A tag that is no locale still
// reads "1234.5" but accepts no grouping.
TEST(NumberEntry, ReadsTheLocaleConventions) {
  const NumberFormat plain{};
  const ReadCase cases[] = {
      {"en", "1,234.5", 1234.5},
      {"en", "1234.5", 1234.5},
      {"en", "12,34", std::nullopt},
      {"en", "1.2.3", std::nullopt},
      {"en", "1.", std::nullopt},
      {"en", ".5", 0.5},
      {"en", "\u22123", -3},
      {"en", "+7", 7},
      {"en", "-", std::nullopt},
      {"en", "", std::nullopt},
      {"en", "  42  ", 42},
      {"en", "4 2", std::nullopt},
      {"en", "1,234,567.25", 1234567.25},
      {"en", "1,2345", std::nullopt},
      {"en", "1.2,3", std::nullopt},
      {"en", "12a", std::nullopt},
      {"en", "\u200E-5\u200F", -5},
      {"en", "123,456,789,012,345,678,901,234", 123456789012345678901234.0},
      {"en", "1e5", std::nullopt},
      {"de", "1.234,5", 1234.5},
      {"de", "1,5", 1.5},
      {"de", "1.5", std::nullopt},
      {"fr", "1 234,5", 1234.5},
      {"fr", "1\u202F234,5", 1234.5},
      {"ar", "\u0661\u0662\u066B\u0665", 12.5},
      {"ar", "12\u066B5", 12.5},
      {"ar", "\u0661\u066C\u0662\u0663\u0664", 1234},
      {"not a locale", "1234.5", 1234.5},
      {"not a locale", "1,234.5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain.parse_in(c.locale, c.text), c.expected) << c.locale << " '" << c.text << "'";
  }
}

// The zero decimals limit writing only: " 12.5 % " still reads as 0.125. The sign may lead, follow
// or be absent, but two signs or a sign without digits are refused.
TEST(NumberEntry, PercentFormatsReadFractions) {
  const NumberFormat percent{0, true};
  const ReadCase cases[] = {
      {"en", "25%", 0.25},
      {"en", "%25", 0.25},
      {"en", "25", 0.25},
      {"en", "25%%", std::nullopt},
      {"en", "%", std::nullopt},
      {"fr", "25 %", 0.25},
      {"ar", "\u0662\u0665\u066A", 0.25},
      {"en", " 12.5 % ", 0.125},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent.parse_in(c.locale, c.text), c.expected) << c.locale << " '" << c.text << "'";
  }
}

TEST(NumberEntry, WritesThroughDecimalAndPercentFormatting) {
  // 0.256 becomes 25.6 percent and is padded to two decimals; below, 1234.56 is rounded to one.
  EXPECT_EQ((NumberFormat{2, true}).format_in("en", 0.256), "25.60%");
  EXPECT_EQ((NumberFormat{1, false}).format_in("de", 1234.56), "1.234,6");
  // Unset before the thread starts, because its new localisation state would take its locale from
  // this variable.
  testing::ScopedEnv env("VESK_LOCALE", std::nullopt);
  testing::on_fresh_thread([] {
    set_locale("fr");
    EXPECT_EQ((NumberFormat{0, true}).format(0.5), "50\u202F%");
    EXPECT_EQ((NumberFormat{}).parse("1 234"), 1234);
  });
}

}  // namespace
}  // namespace vesk_localization
