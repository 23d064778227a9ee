// Text forms of typed preference values.
#include <vesk_part_preferences/typed/pref_value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vesk_part_preferences::typed::PrefValue;

// One decoding example. An expected value of {} is an empty optional: the text must be refused.
template <typename T>
struct Case {
  const char* text;
  std::optional<T> expected;
};

TEST(PrefValue, SignedIntegersTakeOneOptionalSignAndDigitsOnly) {
  // Leading zeros and "-0" are accepted, while white space, a point, an exponent or a hexadecimal
  // prefix is not. "+-1" fails because just the first sign is removed and "-1" is then not all
  // digits. The last four rows stand on both sides of the range: 2147483647 and -2147483648 fit,
  // one step further does not.
  const Case<std::int32_t> cases[] = {{"42", 42},
                                      {"+42", 42},
                                      {"-42", -42},
                                      {"0", 0},
                                      {"-0", 0},
                                      {"007", 7},
                                      {" 42", {}},
                                      {"42 ", {}},
                                      {"42.0", {}},
                                      {"", {}},
                                      {"+", {}},
                                      {"-", {}},
                                      {"+-1", {}},
                                      {"--1", {}},
                                      {"0x10", {}},
                                      {"1e3", {}},
                                      {"2147483647", 2147483647},
                                      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                                      {"2147483648", {}},
                                      {"-2147483649", {}}};
  for (const auto& c : cases) {
    // The quotes in the message make an empty text or a space at either end visible when a case
    // fails.
    EXPECT_EQ(PrefValue<std::int32_t>::decode(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(PrefValue<std::int64_t>::decode("9223372036854775807"),
            std::numeric_limits<std::int64_t>::max());
  // One more than the largest value; it must be refused, not wrapped or clamped.
  EXPECT_EQ(PrefValue<std::int64_t>::decode("9223372036854775808"), std::nullopt);
  // Works because the "-" is passed on with the digits. Reading 9223372036854775808 first and
  // negating it afterwards would overflow.
  EXPECT_EQ(PrefValue<std::int64_t>::decode("-9223372036854775808"),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(PrefValue<std::int32_t>::encode(-17), "-17");
  EXPECT_EQ(PrefValue<std::int64_t>::encode(std::numeric_limits<std::int64_t>::max()),
            "9223372036854775807");
}

TEST(PrefValue, UnsignedIntegersTakeOnlyAPlus) {
  // "-0" is refused although zero would fit, since the sign alone rules it out. 4294967295 is the
  // largest 32-bit value and 4294967296 is one too many.
  const Case<std::uint32_t> cases[] = {
      {"7", 7u},          {"+7", 7u}, {"-7", {}}, {"-0", {}}, {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},   {"7a", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(PrefValue<std::uint32_t>::decode(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(PrefValue<std::uint64_t>::decode("18446744073709551615"),
            std::numeric_limits<std::uint64_t>::max());
  // One more than the largest 64-bit value.
  EXPECT_EQ(PrefValue<std::uint64_t>::decode("18446744073709551616"), std::nullopt);
  // At 20 digits this is the longest text an unsigned value can give, so it also exercises the
  // encoder's buffer.
  EXPECT_EQ(PrefValue<std::uint64_t>::encode(18446744073709551615ull), "18446744073709551615");
}

TEST(PrefValue, FloatsWriteTheShortestRoundTripAndReadTheStandardSyntax) {
  // A whole number is written without a point or a trailing zero.
  EXPECT_EQ(PrefValue<double>::encode(1.0), "1");
  EXPECT_EQ(PrefValue<double>::encode(0.1), "0.1");
  EXPECT_EQ(PrefValue<double>::encode(-2.5), "-2.5");
  EXPECT_EQ(PrefValue<double>::encode(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(PrefValue<double>::encode(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(PrefValue<double>::encode(std::nan("")), "nan");
  // The values are compared exactly, not approximately. 5e-324 is the smallest positive double,
  // 1e300 and 1e21 are written with an exponent, and 0.30000000000000004 is the neighbour of 0.3,
  // which a text with fewer digits would turn into another number.
  for (double value : {0.1, 1e300, 5e-324, -123.456, 1e21, 0.30000000000000004}) {
    EXPECT_EQ(PrefValue<double>::decode(PrefValue<double>::encode(value)), value);
  }

  // The rows with exponents of 400 go beyond the range of a double and must give infinity or zero,
  // not a refusal. The long row is one text made of adjacent literals: a number too small for a
  // double but without an exponent, so its size shows only in the zeros after the point. "1,5" is
  // refused because a comma is no decimal point in any locale here, and "e5" because it has no
  // digits before the exponent.
  const Case<double> cases[] = {{"1", 1.0},
                                {"+1.5", 1.5},
                                {"-1.5", -1.5},
                                {".5", 0.5},
                                {"5.", 5.0},
                                {"1e3", 1000.0},
                                {"1E-2", 0.01},
                                {"1e400", HUGE_VAL},
                                {"-1e400", -HUGE_VAL},
                                {"1e-400", 0.0},
                                {"0.000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000"
                                 "000000000000000000000000000000000000000001",
                                 0.0},
                                {"inf", HUGE_VAL},
                                {"-Infinity", -HUGE_VAL},
                                {"", {}},
                                {" 1", {}},
                                {"1 ", {}},
                                {"+-1", {}},
                                {"0x1p3", {}},
                                {"1,5", {}},
                                {"nan(1)", {}},
                                {"e5", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(PrefValue<double>::decode(c.text), c.expected) << '"' << c.text << '"';
  }
  // Checked apart from the table because not-a-number is unequal even to itself, so EXPECT_EQ
  // would fail.
  EXPECT_TRUE(std::isnan(*PrefValue<double>::decode("NaN")));
}

TEST(PrefValue, BooleansAndTexts) {
  EXPECT_EQ(PrefValue<bool>::encode(true), "true");
  EXPECT_EQ(PrefValue<bool>::encode(false), "false");
  EXPECT_EQ(PrefValue<bool>::decode("true"), true);
  EXPECT_EQ(PrefValue<bool>::decode("false"), false);
  // The comparison is exact: another case or a number is refused rather than read as true.
  EXPECT_EQ(PrefValue<bool>::decode("True"), std::nullopt);
  EXPECT_EQ(PrefValue<bool>::decode("1"), std::nullopt);
  // Spaces belong to the text and are kept at both ends.
  EXPECT_EQ(PrefValue<std::string>::decode(" any text "), " any text ");
  // An empty text is a value of its own, so the result holds "" and is not an empty optional.
  EXPECT_EQ(PrefValue<std::string>::decode(""), "");
}

}  // namespace
