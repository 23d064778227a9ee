/*
 * Converts between epoch seconds, calendar dates, times of day and their ISO text without the C++
 * calendar types. Day and time are split by floor division, so moments before 1970 work too;
 * civil_from_days then does the calendar arithmetic. Local time comes from the C library, with UTC
 * as the fallback. The parsers and VeskDate::make return nothing for invalid input.
 */
#include "vesk_spec/controls/datetime.hpp"

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace vesk_spec::controls::datetime {
namespace {

// Reads exactly `text.size()` ASCII digits as a number; none for any other character.
std::optional<std::uint32_t> read_digits(std::string_view text) {
  // Has no overflow check; callers here pass at most four digits. Empty text would read as 0.
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// Floor division and the matching non-negative remainder.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division rounds towards zero: -1 / 86400 is 0 with a remainder, so the quotient drops to
  // -1, the day before the epoch.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a civil date: 400-year eras of 146097 days, counted from 0000-03-01.
VeskDate civil_from_days(std::int64_t days) {
  // Moves the origin to 0000-03-01. With years that start in March, the leap day comes last and
  // does not shift the other months.
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // The corrections take out the leap days before dividing by 365. For 1970-01-01, day 135080 of
  // era 4 gives (135080 - 92 + 3 - 0) / 365 = 369.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March on, five months in a row have 153 days. Day 306 gives month 10, which maps to
  // January, and the day comes out as 1.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February belong to the next civil year: 369 + 1600 + 1 = 1970.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return VeskDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                  static_cast<std::uint8_t>(day)};
}

}  // namespace

bool is_leap_year(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint8_t days_in_month(std::int32_t year, std::uint32_t month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return is_leap_year(year) ? 29 : 28;
    default:
      // With 0 days, no day of an invalid month can be valid.
      return 0;
  }
}

std::optional<VeskDate> VeskDate::make(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return VeskDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

std::optional<VeskDate> VeskDate::parse_iso(std::string_view text) {
  // The fixed length limits years to 0000 through 9999 and leaves no room for a sign.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = read_digits(text.substr(0, 4));
  const auto month = read_digits(text.substr(5, 2));
  const auto day = read_digits(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  return make(static_cast<std::int32_t>(*year), *month, *day);
}

VeskDate VeskDate::today_utc() {
  return civil_from_days(floor_div(now_epoch_secs(), 86400));
}

VeskDate VeskDate::today_local() {
  return local_at(now_epoch_secs()).date;
}

std::optional<VeskDate> VeskDate::from_epoch_days(double days) {
  // 784e9 days is about 2.1465e9 years either side of 1970, inside a signed 32-bit year.
  constexpr double kLimit = 784e9;
  if (!std::isfinite(days)) return std::nullopt;
  // Cuts towards zero, so -0.5 is still 1970-01-01.
  const double whole = std::trunc(days);
  if (whole > kLimit || whole < -kLimit) return std::nullopt;
  return civil_from_days(static_cast<std::int64_t>(whole));
}

std::optional<VeskTime> VeskTime::parse_iso(std::string_view text) {
  // Accepts HH:MM and HH:MM:SS. The length has to be checked before the characters are indexed.
  if (text.size() != 5 && text.size() != 8) return std::nullopt;
  if (text[2] != ':' || (text.size() == 8 && text[5] != ':')) return std::nullopt;
  const auto hour = read_digits(text.substr(0, 2));
  const auto minute = read_digits(text.substr(3, 2));
  const auto second =
      text.size() == 8 ? read_digits(text.substr(6, 2)) : std::optional<std::uint32_t>(0);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return VeskTime{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute),
                  static_cast<std::uint8_t>(*second)};
}

VeskTime VeskTime::from_seconds_of_day(std::int64_t seconds) {
  // The remainder keeps the sign of its operand: -1 becomes 86399, which is 23:59:59.
  std::int64_t s = seconds % 86400;
  if (s < 0) s += 86400;
  return VeskTime{static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>((s / 60) % 60),
                  static_cast<std::uint8_t>(s % 60)};
}

VeskTime VeskTime::now_utc() {
  return from_seconds_of_day(now_epoch_secs());
}

VeskTime VeskTime::now_local() {
  return local_at(now_epoch_secs()).time;
}

std::int64_t now_epoch_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 reads as 0.
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

std::int64_t now_epoch_secs() {
  return now_epoch_millis() / 1000;
}

LocalDateTime utc_at(std::int64_t seconds) {
  return LocalDateTime{civil_from_days(floor_div(seconds, 86400)),
                       VeskTime::from_seconds_of_day(seconds)};
}

LocalDateTime local_at(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // Fails when the year does not fit the C structure, for example; UTC is used then.
  if (localtime_r(&when, &parts) == nullptr) return utc_at(seconds);
  LocalDateTime result;
  // Widened before adding 1900, so the sum cannot overflow int.
  result.date = VeskDate{static_cast<std::int32_t>(static_cast<std::int64_t>(parts.tm_year) + 1900),
                         static_cast<std::uint8_t>(parts.tm_mon + 1),
                         static_cast<std::uint8_t>(parts.tm_mday)};
  // A leap second, reported as 60, is shown as 59, the highest second parse_iso accepts.
  result.time =
      VeskTime{static_cast<std::uint8_t>(parts.tm_hour), static_cast<std::uint8_t>(parts.tm_min),
               static_cast<std::uint8_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec)};
  return result;
}

std::string to_string(const VeskDate& date) {
  // Years outside 0 to 9999 are printed too, but parse_iso does not read them back.
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string to_string(const VeskTime& time) {
  if (time.second == 0) return fmt::format("{:02}:{:02}", time.hour, time.minute);
  return fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
}

}  // namespace vesk_spec::controls::datetime
