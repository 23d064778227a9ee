/*
 * Checks two ways of turning a stepper's number into text: fmt_value prints a fixed count of
 * decimals, and value_text prints the fewest digits that identify the double, without an exponent.
 */
#include "vesk_spec/controls/stepper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "vesk_log/fatal.hpp"

using vesk_spec::controls::stepper::fmt_value;

namespace {

TEST(StepperTest, FormatsWithExactlyTheGivenDecimals) {
  EXPECT_EQ(fmt_value(2, 1.0), "1.00");
  // Only the missing decimal point is checked; which way the tie at 2.5 rounds is left open.
  EXPECT_EQ(fmt_value(0, 2.5).find('.'), std::string::npos);
  EXPECT_EQ(fmt_value(0, 7.0), "7");
  EXPECT_EQ(fmt_value(3, -0.5), "-0.500");
  EXPECT_EQ(fmt_value(1, 0.25), "0.2");  // exact binary value rounds half to even
  EXPECT_EQ(fmt_value(2, 1e20), "100000000000000000000.00");
  // A sign, 309 integer digits, the point and two decimals make 313.
  EXPECT_EQ(fmt_value(2, -std::numeric_limits<double>::max()).size(), 313u);
  EXPECT_EQ(fmt_value(2, std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(fmt_value(2, std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(fmt_value(2, -std::numeric_limits<double>::infinity()), "-inf");
}

TEST(StepperTest, DecimalsBeyondTheLimitAreFatal) {
  // The largest count accepted: one digit, the point and 65535 decimals.
  EXPECT_EQ(fmt_value(65535, 1.0).size(), 65537u);
  EXPECT_THAT([] { fmt_value(65536, 1.0); },
              testing::ThrowsMessage<vesk::FatalError>("Formatting argument out of range"));
}

}  // namespace

TEST(StepperTest, ReportedValuesAreTheShortestTextWithoutExponent) {
  using vesk_spec::controls::stepper::value_text;
  EXPECT_EQ(value_text(3), "3");
  EXPECT_EQ(value_text(2.5), "2.5");
  EXPECT_EQ(value_text(-0.125), "-0.125");
  EXPECT_EQ(value_text(0.1), "0.1");
  EXPECT_EQ(value_text(1e21), "1000000000000000000000");
  EXPECT_EQ(value_text(1e-7), "0.0000001");
}
