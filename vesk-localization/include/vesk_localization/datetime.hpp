// Dates and times written for people outside messages: a count of seconds since the epoch shown
// with a chosen set of fields at medium length in the current locale or an explicit one.
#pragma once

#include <vesk_localization/intl.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_localization::datetime {

// What format_date shows, in this order.
enum class DateFields : std::uint8_t {
  Year,
  YearMonth,
  Month,
  MonthDay,
  YearMonthDay,
  HourMinute,
  HourMinuteSecond
};

// `seconds` since 1970-01-01T00:00:00 UTC (rounded down) shown in UTC. "NaN", "inf", "-inf" for
// values that are not finite; the ISO form of the fields when the locale gives no formatter or
// the date is beyond the calendar; the plain number for values beyond 64-bit seconds. The first
// form reads the current locale (tracked).
std::string format_date(DateFields fields, double seconds);
std::string format_date_in(std::string_view locale, DateFields fields, double seconds);

// The ISO fallback form of `fields` ("2024-03", "09:30:05"; year at least four digits, other
// parts two).
std::string iso(DateFields fields, const intl::Date& date, const intl::Time& time);

// A formatter handle for (locale, fields); what `build` makes is opaque to callers.
class Formatter {
 public:
  virtual ~Formatter() = default;
  // Formats a UTC date and time.
  virtual std::optional<std::string> format(const intl::Date& date,
                                            const intl::Time& time) const = 0;
};

// The medium-length Gregorian formatter of `fields` for `locale`; nothing when the tag does not
// parse or the data is missing.
std::unique_ptr<Formatter> build(std::string_view locale, DateFields fields);

}  // namespace vesk_localization::datetime
