/*
 * Checks calendar dates, times of day and the conversion from epoch seconds to both. Text and
 * loose numbers enter through parse_iso and make, which refuse anything out of range, while
 * from_seconds_of_day wraps instead of failing. The UTC conversion is compared with the C
 * library's calendar, and the local one is run under fixed time zones set through the environment.
 */
#include "vesk_spec/controls/datetime.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <limits>

#include "scratch_support.hpp"

using namespace vesk_spec::controls::datetime;

namespace {

VeskDate date(std::int32_t y, std::uint8_t m, std::uint8_t d) {
  return VeskDate{y, m, d};
}

TEST(VeskDateTest, MakeValidatesMonthAndDayIncludingLeapYears) {
  struct Case {
    // Wider than the stored 8-bit fields, so that out-of-range input can be passed to make as it
    // is.
    std::int32_t year;
    std::uint32_t month, day;
    bool valid;
  };
  // Month 256 + 1 would turn into January if it were cut to 8 bits before the check. Years
  // divisible by 100 are leap years only when 400 divides them too, and year -4 follows the same
  // rule.
  const Case cases[] = {
      {2024, 2, 29, true},       {2100, 2, 29, false}, {2000, 2, 29, true},  {2023, 2, 29, false},
      {2023, 2, 28, true},       {2024, 4, 31, false}, {2024, 4, 30, true},  {2024, 12, 31, true},
      {2024, 1, 32, false},      {2024, 0, 1, false},  {2024, 13, 1, false}, {2024, 6, 0, false},
      {2024, 256 + 1, 1, false}, {-4, 2, 29, true},    {1900, 2, 29, false},
  };
  for (const auto& c : cases) {
    const auto made = VeskDate::make(c.year, c.month, c.day);
    EXPECT_EQ(made.has_value(), c.valid) << c.year << "-" << c.month << "-" << c.day;
    if (made) {
      EXPECT_EQ(*made, date(c.year, c.month, c.day));
    }
  }
}

TEST(VeskDateTest, ParseIsoAcceptsOnlyTheExactForm) {
  EXPECT_EQ(VeskDate::parse_iso("2024-03-07"), date(2024, 3, 7));
  EXPECT_EQ(VeskDate::parse_iso("0987-01-02"), date(987, 1, 2));
  // Several of these have the right length and fail on one character: a sign, a slash or a letter
  // in a place where a digit or dash belongs.
  for (const char* text : {"2024-3-07", "2023-02-29", "2024-13-01", "2024-04-31", "+024-03-07",
                           " 2024-03-07", "2024-03-07 ", "2024-03-07-", "20240-03-07", "2024-03-0a",
                           "", "2024/03/07", "2024-00-10", "2024--3-07", "-2024-03-07"}) {
    EXPECT_FALSE(VeskDate::parse_iso(text)) << text;
  }
}

TEST(VeskDateTest, OrdersByYearThenMonthThenDay) {
  EXPECT_LT(date(2023, 12, 31), date(2024, 1, 1));
  EXPECT_LT(date(2024, 1, 31), date(2024, 2, 1));
  EXPECT_LT(date(2024, 2, 1), date(2024, 2, 2));
  EXPECT_LT(date(-1, 12, 31), date(0, 1, 1));
}

TEST(VeskTimeTest, ParseIsoTakesTwoOrThreeTwoDigitParts) {
  EXPECT_EQ(VeskTime::parse_iso("23:59:59"), (VeskTime{23, 59, 59}));
  EXPECT_EQ(VeskTime::parse_iso("09:05"), (VeskTime{9, 5, 0}));
  EXPECT_EQ(VeskTime::parse_iso("00:00:00"), (VeskTime{0, 0, 0}));
  // Both digits of a part are required and a sign is no substitute: "+9:05" has the length of a
  // valid time. Hour 24 and second 60 are out of range.
  for (const char* text : {"9:05", "24:00", "09:60", "09:05:60", "09:05:07:01", "09-05", "0905", "",
                           "09:5", "09:05:", ":09:05", "+9:05", "09:05:0x"}) {
    EXPECT_FALSE(VeskTime::parse_iso(text)) << text;
  }
}

TEST(VeskTimeTest, FromSecondsOfDayWrapsIntoOneDay) {
  EXPECT_EQ(VeskTime::from_seconds_of_day(-1), (VeskTime{23, 59, 59}));
  EXPECT_EQ(VeskTime::from_seconds_of_day(86400), (VeskTime{0, 0, 0}));
  // 90061 is one day of 86400 seconds plus 3661, which is 1 hour, 1 minute and 1 second. Negative
  // values count back from midnight, so -86401 lands on the same second as -1.
  EXPECT_EQ(VeskTime::from_seconds_of_day(90061), (VeskTime{1, 1, 1}));
  EXPECT_EQ(to_string(VeskTime::from_seconds_of_day(90061)), "01:01:01");
  EXPECT_EQ(VeskTime::from_seconds_of_day(-86401), (VeskTime{23, 59, 59}));
  // At these extremes, negating the value or shifting it by a day before taking the remainder
  // would overflow.
  const auto lowest = VeskTime::from_seconds_of_day(std::numeric_limits<std::int64_t>::min());
  const auto highest = VeskTime::from_seconds_of_day(std::numeric_limits<std::int64_t>::max());
  EXPECT_LT(lowest.hour, 24);
  EXPECT_LT(highest.hour, 24);
}

TEST(DisplayTest, DatesAndTimesPrintInTheirTextForms) {
  // Seconds are left out when they are zero. Years are padded to four digits but not cut to four.
  EXPECT_EQ(to_string(VeskTime{9, 5, 0}), "09:05");
  EXPECT_EQ(to_string(VeskTime{9, 5, 1}), "09:05:01");
  EXPECT_EQ(to_string(date(987, 1, 2)), "0987-01-02");
  EXPECT_EQ(to_string(date(2024, 3, 7)), "2024-03-07");
  EXPECT_EQ(to_string(date(12345, 11, 30)), "12345-11-30");
}

TEST(UtcAtTest, MatchesTheSystemCalendarAcrossEras) {
  EXPECT_EQ(utc_at(0), (LocalDateTime{date(1970, 1, 1), VeskTime{0, 0, 0}}));
  // One second before the epoch belongs to the previous day, so the division into days has to
  // round down and not toward zero.
  EXPECT_EQ(utc_at(-1), (LocalDateTime{date(1969, 12, 31), VeskTime{23, 59, 59}}));
  EXPECT_EQ(utc_at(951782400), (LocalDateTime{date(2000, 2, 29), VeskTime{0, 0, 0}}));
  // Every 7919th day over roughly +-2000 years, and the seconds around each day boundary.
  for (std::int64_t day = -730000; day <= 730000; day += 7919) {
    for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{86399}}) {
      const std::int64_t seconds = day * 86400 + offset;
      const std::time_t when = static_cast<std::time_t>(seconds);
      std::tm parts{};
      ASSERT_NE(gmtime_r(&when, &parts), nullptr);
      const auto got = utc_at(seconds);
      // The C library counts years from 1900 and months from zero.
      EXPECT_EQ(got.date, date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday)) << seconds;
      EXPECT_EQ(got.time.hour, parts.tm_hour);
      EXPECT_EQ(got.time.second, parts.tm_sec);
    }
  }
}

TEST(LocalAtTest, FollowsTheLocalTimeZone) {
  vesk_spec_testing::ScopedEnv env{{"TZ", "EST5"}};
  // The C library may keep the old zone until tzset is called, so this follows each change of TZ.
  tzset();
  EXPECT_EQ(local_at(0), (LocalDateTime{date(1969, 12, 31), VeskTime{19, 0, 0}}));
  // EST5 is five hours behind UTC with no summer time: 25:01:01 after the epoch becomes 20:01:01
  // on the first day.
  EXPECT_EQ(local_at(90061), (LocalDateTime{date(1970, 1, 1), VeskTime{20, 1, 1}}));
  env.set("TZ", "UTC0");
  tzset();
  EXPECT_EQ(local_at(951782400 + 3661), (LocalDateTime{date(2000, 2, 29), VeskTime{1, 1, 1}}));
}

TEST(ClockTest, EpochClocksAgree) {
  const auto millis = now_epoch_millis();
  const auto seconds = now_epoch_secs();
  EXPECT_GT(millis, 1'600'000'000'000);
  // Milliseconds are read first, so the seconds can only be equal or later; a second may tick over
  // between the two calls, hence the tolerance of one.
  EXPECT_LE(millis / 1000, seconds);
  EXPECT_LE(seconds - millis / 1000, 1);
}

}  // namespace
