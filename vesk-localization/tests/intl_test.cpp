// Numbers and dates: the bundle number formatter, NUMBER, DATETIME, and the decimal, percent
// and date operations for code.
#include <vesk_localization/datetime.hpp>
#include <vesk_localization/decimal.hpp>
#include <vesk_localization/intl.hpp>

#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk_localization {
namespace {

using testing::bundle_of;
using testing::format;
using testing::number;

// The message in ftl must have the id m. The value is passed as $n even where the message contains
// its own literal and ignores it.
struct NumberCase {
  const char* locale;
  const char* ftl;
  double value;
  const char* expected;
};

// Ties go to the even digit: 2.5 becomes 2 and 3.5 becomes 4. The sign survives rounding to zero,
// so -0.0005 gives "-0". A literal keeps its written precision, 1.50, while a computed number uses
// its shortest decimal form, which is why 1/3 stops after 16 digits although 40 are allowed. A
// percentage is scaled first and then rounded to a whole number by default: 0.256 is 25.6, shown
// as 26.
TEST(BundleNumbers, FormatsNumbersInMessagesWithTheirOptions) {
  const NumberCase cases[] = {
      {"en", "m = { $n }", 1234.5, "1,234.5"},
      {"en", "m = { $n }", 2, "2"},
      {"en", "m = { $n }", 0.1 + 0.2, "0.3"},
      {"en", "m = { $n }", -0.0005, "-0"},
      {"en", "m = { NUMBER($n, minimumFractionDigits: 2) }", 5, "5.00"},
      {"en", "m = { NUMBER($n, maximumSignificantDigits: 2) }", 1234, "1,200"},
      {"en", "m = { NUMBER($n, minimumSignificantDigits: 3) }", 1, "1.00"},
      {"en", "m = { NUMBER($n, maximumFractionDigits: 0) }", 2.5, "2"},
      {"en", "m = { NUMBER($n, maximumFractionDigits: 0) }", 3.5, "4"},
      {"en", "m = { NUMBER($n, minimumIntegerDigits: 3) }", 7, "007"},
      {"en", "m = { NUMBER($n, useGrouping: \"false\") }", 1234567, "1234567"},
      {"en", "m = { NUMBER($n, style: \"percent\") }", 0.256, "26%"},
      {"fr", "m = { NUMBER($n, style: \"percent\") }", 0.256, "26\u202F%"},
      {"tr", "m = { NUMBER($n, style: \"percent\") }", 0.256, "%26"},
      {"de", "m = { $n }", 1234.5, "1.234,5"},
      {"ar", "m = { $n }", 12.5, "\u0661\u0662\u066B\u0665"},
      {"ar", "m = { NUMBER($n, style: \"percent\") }", 0.5, "\u0665\u0660\u066A"},
      {"en", "m = { NUMBER(12.5) }", 0, "12.5"},
      {"en", "m = { NUMBER(\"12.5\") }", 0, "12.5"},
      {"en", "m = { 1.50 }", 0, "1.50"},
      {"en", "m = { NUMBER($n, maximumFractionDigits: 40) }", 1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_of(c.locale, c.ftl);
    fluent::FluentArgs args;
    args.set("n", number(c.value));
    EXPECT_EQ(format(*bundle, "m", args), c.expected) << c.locale << ": " << c.ftl;
  }
}

// Infinity and NaN have no digits to group or localise, so plain texts stand in for them.
TEST(BundleNumbers, NumbersTheLocaleCannotWriteFallBackToThePlainForm) {
  auto bundle = bundle_of("en", "m = { $n }");
  fluent::FluentArgs args;
  args.set("n", number(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(format(*bundle, "m", args), "inf");
  args.set("n", number(std::nan("")));
  EXPECT_EQ(format(*bundle, "m", args), "NaN");
}

// The placeholder names the function with empty parentheses even when a literal was passed, as for
// "abc". A missing variable is different: its reference remains visible between the parentheses.
TEST(BundleNumbers, NumberWithoutAUsableArgumentIsTheErrorValue) {
  auto bundle = bundle_of("en",
                          "bad = { NUMBER(\"abc\") }\n"
                          "none = { NUMBER() }\n"
                          "missing = { NUMBER($x) }\n"
                          "datetime = { DATETIME() }\n");
  EXPECT_EQ(format(*bundle, "bad"), "{NUMBER()}");
  EXPECT_EQ(format(*bundle, "none"), "{NUMBER()}");
  EXPECT_EQ(format(*bundle, "missing"), "{NUMBER($x)}");
  EXPECT_EQ(format(*bundle, "datetime"), "{DATETIME()}");
}

struct DateCase {
  const char* ftl;
  const char* expected;
};

// With no style given, a date is shown at medium length and a time without seconds; an unknown
// style counts as not given. Setting both styles to none selects the ISO form, which leaves out
// seconds that are zero: 0 ends in 00:00, but -1 ends in 23:59:59. Blanks around the text are
// ignored, and a space works as well as T between date and time.
TEST(BundleDates, DatetimeReadsDateAndTimeTextsAndEpochSeconds) {
  const DateCase cases[] = {
      {"m = { DATETIME(\"2024-03-05\") }", "Mar 5, 2024"},
      {"m = { DATETIME(\"2024-03-05T09:30\") }", "Mar 5, 2024, 9:30\u202FAM"},
      {"m = { DATETIME(\" 2024-03-05 09:30:15 \", timeStyle: \"medium\") }",
       "Mar 5, 2024, 9:30:15\u202FAM"},
      {"m = { DATETIME(\"09:30\") }", "9:30\u202FAM"},
      {"m = { DATETIME(\"2024-03-05\", dateStyle: \"long\") }", "March 5, 2024"},
      {"m = { DATETIME(\"2024-03-05\", dateStyle: \"full\") }", "March 5, 2024"},
      {"m = { DATETIME(\"2024-03-05\", dateStyle: \"short\") }", "3/5/2024"},
      {"m = { DATETIME(\"2024-03-05\", dateStyle: \"bogus\") }", "Mar 5, 2024"},
      // A day that does not exist is shown in the ISO form; a text that is not a date as it is.
      {"m = { DATETIME(\"2024-02-30\") }", "2024-02-30"},
      {"m = { DATETIME(\"2024-3-5\") }", "2024-3-5"},
      {"m = { DATETIME(\"25:00\") }", "25:00"},
      {"m = { DATETIME(0, dateStyle: \"none\", timeStyle: \"none\") }", "1970-01-01 00:00"},
      {"m = { DATETIME(-1, dateStyle: \"none\", timeStyle: \"none\") }", "1969-12-31 23:59:59"},
      {"m = { DATETIME(\"2024-03-05T09:30\", dateStyle: \"none\", timeStyle: \"none\") }",
       "2024-03-05 09:30"},
      {"m = { DATETIME(0) }", "Jan 1, 1970, 12:00\u202FAM"},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_of("en", c.ftl);
    EXPECT_EQ(format(*bundle, "m"), c.expected) << c.ftl;
  }
}

TEST(BundleDates, HugeSecondCountsAreShownUnchangedInsteadOfOverflowing) {
  // The argument comes back unchanged and is written as the number it is.
  auto bundle = bundle_of("en", "m = { DATETIME($s) }\nplain = { $s }");
  // 9.3e18 is just above the largest 64-bit integer, about 9.22e18, so converting it would be
  // undefined. 1e17 does fit, but it lies about 3.2 billion years ahead, more than a signed 32-bit
  // year can hold.
  for (const double seconds : {1e300, -1e300, 9.3e18, -9.3e18, 1e17}) {
    fluent::FluentArgs args;
    args.set("s", number(seconds));
    EXPECT_EQ(format(*bundle, "m", args), format(*bundle, "plain", args)) << seconds;
  }
  // Far beyond the calendar, but with a 32-bit year: the ISO form.
  fluent::FluentArgs args;
  // About 31.7 million years of seconds, which puts the year at 31690708.
  args.set("s", number(1e15));
  auto far = bundle_of("en", "m = { DATETIME($s) }");
  EXPECT_THAT(format(*far, "m", args), ::testing::StartsWith("31690708-"));
}

TEST(BundleDates, FluentDateTimeValueEqualityCopiesAndDebugForm) {
  intl::FluentDateTime a;
  a.date = intl::Date{2024, 3, 5};
  a.date_style = intl::Length::Medium;
  // The copy comes back through a pointer, and equality compares the contents, not the identity.
  const auto copy = a.duplicate();
  EXPECT_TRUE(a.equals(*copy));
  intl::FluentDateTime b = a;
  // A single field that is set on one side only makes the values unequal.
  b.time = intl::Time{9, 30, 0};
  EXPECT_FALSE(a.equals(b));
  EXPECT_EQ(a.debug_string(),
            "FluentDateTime { date: Some((2024, 3, 5)), time: None, date_style: Some(Medium), "
            "time_style: None }");
  EXPECT_EQ(b.as_string_threadsafe(), "2024-03-05 09:30");
  b.date = intl::Date{-5, 1, 2};
  b.time = intl::Time{1, 2, 3};
  // The sign counts towards the four characters of the year, so -5 is padded to -005. The seconds
  // appear here because they are not zero.
  EXPECT_EQ(b.iso(), "-005-01-02 01:02:03");
}

TEST(IntlParsing, DateAndTimeTexts) {
  EXPECT_EQ(intl::parse_date("2024-03-05"), (intl::Date{2024, 3, 5}));
  // Parsing checks the day only against 1 to 31, not against the month. A day that does not exist
  // therefore passes here and must be dealt with by the formatting code.
  EXPECT_EQ(intl::parse_date("2024-02-31"), (intl::Date{2024, 2, 31}));
  // Fields have a fixed width and nothing may follow them, so a one-digit month, a two-digit year
  // and a trailing dash are refused, as is a sign before the year.
  for (const char* bad : {"2024-3-05", "2024-13-01", "2024-00-10", "2024-01-32", "24-01-01",
                          "2024-01-01-", "2024/01/01", "", "-2024-01-01", "2024-01-0a"}) {
    EXPECT_EQ(intl::parse_date(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(intl::parse_time("09:30"), (intl::Time{9, 30, 0}));
  EXPECT_EQ(intl::parse_time("23:59:59"), (intl::Time{23, 59, 59}));
  for (const char* bad :
       {"9:30", "24:00", "12:60", "12:00:60", "12", "12:00:00:00", "12:00:", ""}) {
    EXPECT_EQ(intl::parse_time(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(intl::from_epoch_seconds(0),
            std::make_pair(intl::Date{1970, 1, 1}, intl::Time{0, 0, 0}));
  // Negative counts must round down, not towards zero: -1 is second 86399 of the day before the
  // epoch.
  EXPECT_EQ(intl::from_epoch_seconds(-1),
            std::make_pair(intl::Date{1969, 12, 31}, intl::Time{23, 59, 59}));
  // 951782400 is exactly 11016 days. The result is a leap day in a century year, which exists
  // because 2000 is divisible by 400.
  EXPECT_EQ(intl::from_epoch_seconds(951782400),
            std::make_pair(intl::Date{2000, 2, 29}, intl::Time{0, 0, 0}));
  // The years at both ends of the 64-bit range do not fit a date, so there is no result rather
  // than a wrapped one.
  EXPECT_EQ(intl::from_epoch_seconds(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(intl::from_epoch_seconds(std::numeric_limits<std::int64_t>::min()), std::nullopt);
}

// Ties are judged on the shortest decimal form, not on the binary value. As a double 0.05 is
// slightly above the tie and 0.15 slightly below it, yet the results are 0.0 and 0.2, the even
// neighbours. An unusable locale gives a point and no grouping.
TEST(DecimalFormatting, WritesExactlyTheAskedFractionDigits) {
  EXPECT_EQ(decimal::format_decimal_in("en", 2, 1234.5), "1,234.50");
  EXPECT_EQ(decimal::format_decimal_in("en", 0, 2.5), "2");
  EXPECT_EQ(decimal::format_decimal_in("en", 1, 0.05), "0.0");
  EXPECT_EQ(decimal::format_decimal_in("en", 1, 0.15), "0.2");
  EXPECT_EQ(decimal::format_decimal_in("de", 1, 1234.56), "1.234,6");
  EXPECT_EQ(decimal::format_decimal_in("not a locale", 2, 1234.5), "1234.50");
  EXPECT_EQ(decimal::format_decimal_in("", 1, -3), "-3.0");
  EXPECT_EQ(decimal::format_decimal_in("en", 2, std::nan("")), "NaN");
  EXPECT_EQ(decimal::format_decimal_in("en", 2, HUGE_VAL), "inf");
  EXPECT_EQ(decimal::format_decimal_in("en", 2, -HUGE_VAL), "-inf");
}

TEST(DecimalFormatting, HugeDigitCountsAreCappedAtTwentyAlsoWithoutLocaleData) {
  // Asking for four billion fraction digits must not allocate them.
  const std::uint32_t huge = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(decimal::format_decimal_in("not a locale", huge, 0.5), "0.50000000000000000000");
  EXPECT_EQ(decimal::format_decimal_in("en", huge, 0.5), "0.50000000000000000000");
  EXPECT_EQ(decimal::format_percent_in("not a locale", huge, 0.5), "50.00000000000000000000%");
  // The cap applies to fraction digits only. 1e300 still writes its 301 integer digits.
  EXPECT_EQ(decimal::format_decimal_in("not a locale", 0, 1e300).size(), 301u);
}

TEST(DecimalFormatting, PercentagesCarryTheAffixesOfTheLocale) {
  EXPECT_EQ(decimal::format_percent_in("de", 0, 0.5), "50\u00A0%");
  EXPECT_EQ(decimal::format_percent_in("de-CH", 0, 0.5), "50%");
  EXPECT_EQ(decimal::format_percent_in("en", 2, 0.256), "25.60%");
  // A value that is not a number gets no percent sign.
  EXPECT_EQ(decimal::format_percent_in("en", 0, std::nan("")), "NaN");
  EXPECT_EQ(decimal::format_percent_in("ar", 0, 0.5), "\u0665\u0660\u066A");

  struct Affix {
    const char* locale;
    const char* prefix;
    const char* suffix;
  };
  // The region can change the affix of a language: de has a no-break space before the sign, de-CH
  // and de-LI have none. An underscore separates the region as well as a hyphen does, as fr_CH
  // shows. In de-Latn-CH a script stands between the two, and the result is that of plain de.
  const Affix affixes[] = {
      {"fr", "", "\u202F%"}, {"fr-CA", "", "\u202F%"},
      {"fr_CH", "", "%"},    {"de", "", "\u00A0%"},
      {"de-LI", "", "%"},    {"de-AT", "", "\u00A0%"},
      {"sv", "", "\u00A0%"}, {"ru", "", "\u00A0%"},
      {"tr", "%", ""},       {"eu", "%\u00A0", ""},
      {"en", "", "%"},       {"fil", "", "%"},
      {"", "", "%"},         {"de-Latn-CH", "", "\u00A0%"},
      {"ja", "", "%"},
  };
  for (const auto& a : affixes) {
    EXPECT_EQ(decimal::percent_affixes(a.locale, "12"),
              std::make_pair(std::string(a.prefix), std::string(a.suffix)))
        << a.locale;
  }
  // The second argument is the number as already written. Arabic-Indic digits in it select the
  // Arabic percent sign even for French, so the digits outweigh the locale.
  EXPECT_EQ(decimal::percent_affixes("fr", "\u0661\u0662"),
            std::make_pair(std::string(), std::string("\u066A")));
}

TEST(DateFormatting, FieldsAtMediumLengthWithFallbacks) {
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, 0), "Jan 1, 1970");
  // Half a second before the epoch belongs to the previous day; truncating towards zero would give
  // Jan 1, 1970.
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, -0.5),
            "Dec 31, 1969");
  // 1709631000 is 2024-03-05 09:30:00 UTC, and the calls with 1709631015 add 15 seconds to it.
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::Year, 1709631000), "2024");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::HourMinute, 1709631000),
            "9:30\u202FAM");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::HourMinuteSecond, 1709631015),
            "9:30:15\u202FAM");
  EXPECT_EQ(datetime::format_date_in("de", datetime::DateFields::YearMonthDay, 1709631000),
            "5. M\u00E4rz 2024");
  // Before the Julian switch the calendar stays Gregorian.
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, -13569552000.0),
            "Jan 1, 1540");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, std::nan("")),
            "NaN");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, HUGE_VAL), "inf");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, -HUGE_VAL), "-inf");
  // No locale data: the ISO forms.
  const double t = 1709631015;
  const std::pair<datetime::DateFields, const char*> iso[] = {
      {datetime::DateFields::Year, "2024"},
      {datetime::DateFields::YearMonth, "2024-03"},
      {datetime::DateFields::Month, "03"},
      {datetime::DateFields::MonthDay, "03-05"},
      {datetime::DateFields::YearMonthDay, "2024-03-05"},
      {datetime::DateFields::HourMinute, "09:30"},
      {datetime::DateFields::HourMinuteSecond, "09:30:15"},
  };
  for (const auto& [fields, expected] : iso) {
    // The space makes this an invalid locale name, so each set of fields falls back to its part of
    // the ISO form, with months and days padded to two digits.
    EXPECT_EQ(datetime::format_date_in("no locale", fields, t), expected);
  }
}

TEST(DateFormatting, SecondCountsBeyondTheCalendarNeverOverflow) {
  // Beyond the calendar's years: the ISO form; beyond 64-bit seconds: the plain number.
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::Year, 1e15), "31690708");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, 1e300), "1e+300");
  EXPECT_EQ(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, -1e300), "-1e+300");
  // 3.9e18 fits 64-bit seconds, but its year, about 1.2e11, exceeds 32 bits. Only a non-empty
  // result is required; its form is left open.
  EXPECT_FALSE(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, 3.9e18).empty());
}

}  // namespace
}  // namespace vesk_localization
