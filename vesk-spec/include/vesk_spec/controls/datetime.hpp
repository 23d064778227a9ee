// Calendar dates and times of day as extension controls exchange them ("2024-03-07", "09:05:30"),
// with the clock and local-time helpers that the planner and the date pickers use.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_spec::controls::datetime {

// A date of the proleptic Gregorian calendar. Outside input goes through `make` or `parse_iso`,
// which validate; dates order by year, month, day.
struct VeskDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  // The date when 1 <= month <= 12 and 1 <= day <= the month's length; none otherwise.
  // (Named `make` because `new` is a keyword.)
  static std::optional<VeskDate> make(std::int32_t year, std::uint32_t month, std::uint32_t day);
  // Exactly four digits, "-", two digits, "-", two digits forming a valid date; none otherwise.
  static std::optional<VeskDate> parse_iso(std::string_view text);
  // The civil date of the current UTC day (1970-01-01 when the clock is before the epoch).
  static VeskDate today_utc();
  // The date of the current local day.
  static VeskDate today_local();
  // The civil date `days` after 1970-01-01, the fraction dropped toward zero (-0.5 is day 0);
  // none for a number that is not finite or whose date has a year beyond 32 bits.
  static std::optional<VeskDate> from_epoch_days(double days);

  friend auto operator<=>(const VeskDate&, const VeskDate&) = default;
};

// The creation record of a date picker node ("vesk.piece.datepicker"). `style` 2 asks for the
// graphical calendar, any other value for a text field with stepper arrows.
struct DateProps {
  std::optional<VeskDate> min;
  std::optional<VeskDate> max;
  VeskDate value;
  std::uint8_t style = 0;
  bool operator==(const DateProps&) const = default;
};

// The change record of a date picker node: the date to show.
struct DatePatch {
  VeskDate date;
  bool operator==(const DatePatch&) const = default;
};

inline constexpr std::string_view kDatePickerKind = "vesk.piece.datepicker";

// A time of day: hour 0-23, minute 0-59, second 0-59.
struct VeskTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  // "HH:MM" or "HH:MM:SS" with two digits each, in range; none otherwise.
  static std::optional<VeskTime> parse_iso(std::string_view text);
  // The seconds reduced into one day (negative values wrap backwards).
  static VeskTime from_seconds_of_day(std::int64_t seconds);
  static VeskTime now_utc();
  static VeskTime now_local();

  friend auto operator<=>(const VeskTime&, const VeskTime&) = default;
};

// The creation record of a time picker node ("vesk.piece.timepicker"): the time of day shown,
// with or without seconds; `style` as for dates.
struct TimeProps {
  bool seconds = false;
  std::uint8_t style = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  bool operator==(const TimeProps&) const = default;
};

// The change record of a time picker node: the time to show.
struct TimePatch {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  bool operator==(const TimePatch&) const = default;
};

inline constexpr std::string_view kTimePickerKind = "vesk.piece.timepicker";

// A local date and time, as `local_at` gives it.
struct LocalDateTime {
  VeskDate date;
  VeskTime time;

  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

// True for years divisible by 4 and not by 100, or divisible by 400.
bool is_leap_year(std::int32_t year);
// Days in the month (1-12) of the year; 0 for a month out of range.
std::uint8_t days_in_month(std::int32_t year, std::uint32_t month);

// Whole seconds since 1970-01-01 00:00:00 UTC, rounded down; 0 before the epoch.
std::int64_t now_epoch_secs();
// Milliseconds since the epoch; 0 before the epoch.
std::int64_t now_epoch_millis();

// The local date and time at `seconds` since the epoch; falls back to UTC when the platform
// cannot convert. A leap second reads as second 59.
LocalDateTime local_at(std::int64_t seconds);
// The UTC civil date and time at `seconds` since the epoch (any 64-bit value).
LocalDateTime utc_at(std::int64_t seconds);

// Display forms: "2024-03-07" (year at least four digits); "09:05", or "09:05:30" when the second
// is not zero.
std::string to_string(const VeskDate& date);
std::string to_string(const VeskTime& time);

}  // namespace vesk_spec::controls::datetime
