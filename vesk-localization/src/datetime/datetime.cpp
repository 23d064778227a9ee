// Date formatting for code: seconds since the epoch shown with a set of fields at medium length.
#include <vesk_localization/datetime.hpp>
#include <vesk_localization/localization.hpp>

#include "../lib/civil.hpp"
#include "../lib/icu_support.hpp"
#include "../lib/root.hpp"

#include <fmt/core.h>

#include <cmath>

namespace vesk_localization::datetime {
namespace {

// Shows a count of seconds since the epoch as a chosen set of date or time fields, in the locale's
// form where possible and in an ISO-like form otherwise. The seconds are split into a UTC day and
// a time of day, and the day into a calendar date. A formatter built from the field set then
// writes them, and it is cached in the shared root by locale and fields. A missing formatter or
// one that returns nothing leads to the ISO text.
class IcuFormatter final : public Formatter {
 public:
  explicit IcuFormatter(std::unique_ptr<icu::DateFormat> format) : format_(std::move(format)) {}
  std::optional<std::string> format(const intl::Date& date, const intl::Time& time) const override {
    // Giving nothing here makes format_date_in write the ISO text instead.
    if (!detail::calendar_year_in_range(date.year)) return std::nullopt;
    const double millis =
        detail::epoch_millis(date.year, date.month, date.day, time.hour, time.minute, time.second);
    icu::UnicodeString text;
    format_->format(millis, text);
    return detail::to_utf8(text);
  }

 private:
  std::unique_ptr<icu::DateFormat> format_;
};

// A skeleton names only the wanted fields; ICU picks their order and punctuation for the locale.
// The "j" asks for the locale's own hour cycle, so 12-hour and 24-hour locales share one skeleton.
const char* skeleton_of(DateFields fields) {
  switch (fields) {
    case DateFields::Year:
      return "y";
    case DateFields::YearMonth:
      return "yMMM";
    case DateFields::Month:
      return "MMM";
    case DateFields::MonthDay:
      return "MMMd";
    case DateFields::YearMonthDay:
      return "yMMMd";
    case DateFields::HourMinute:
      return "jm";
    case DateFields::HourMinuteSecond:
      return "jms";
  }
  return "yMMMd";
}

// Pads to four characters with the sign counted: 5 gives "0005" and -5 gives "-005".
std::string iso_year(long long year) {
  return year < 0 ? fmt::format("-{:03}", -year) : fmt::format("{:04}", year);
}

std::string iso_of(DateFields fields, long long year, int month, int day, int hour, int minute,
                   int second) {
  switch (fields) {
    case DateFields::Year:
      return iso_year(year);
    case DateFields::YearMonth:
      return fmt::format("{}-{:02}", iso_year(year), month);
    case DateFields::Month:
      return fmt::format("{:02}", month);
    case DateFields::MonthDay:
      return fmt::format("{:02}-{:02}", month, day);
    case DateFields::YearMonthDay:
      return fmt::format("{}-{:02}-{:02}", iso_year(year), month, day);
    case DateFields::HourMinute:
      return fmt::format("{:02}:{:02}", hour, minute);
    case DateFields::HourMinuteSecond:
      return fmt::format("{:02}:{:02}:{:02}", hour, minute, second);
  }
  return {};
}

// Seconds beyond this magnitude have no 64-bit day count worth showing; they are written as the
// plain number instead of being cut to an integer (which would overflow).
constexpr double kMaxSeconds = 4.0e18;

}  // namespace

std::string iso(DateFields fields, const intl::Date& date, const intl::Time& time) {
  return iso_of(fields, date.year, date.month, date.day, time.hour, time.minute, time.second);
}

// Null means that the tag does not parse or that no date format could be made; format_date_in
// caches this result as well.
std::unique_ptr<Formatter> build(std::string_view locale, DateFields fields) {
  const auto parsed = detail::parse_locale(locale);
  if (!parsed) return nullptr;
  auto format = detail::make_date_format(*parsed, skeleton_of(fields));
  if (!format) return nullptr;
  return std::make_unique<IcuFormatter>(std::move(format));
}

std::string format_date_in(std::string_view locale, DateFields fields, double seconds) {
  // NaN, infinities and huge values must leave before the cast below, because converting them to
  // an integer is undefined.
  if (std::isnan(seconds)) return "NaN";
  if (std::isinf(seconds)) return seconds < 0 ? "-inf" : "inf";
  if (std::fabs(seconds) > kMaxSeconds) return fluent::plain_number(seconds);
  // Rounds down, not toward zero, so that -0.5 becomes -1, the last second before the epoch, and
  // not the epoch itself.
  const auto whole = static_cast<long long>(std::floor(seconds));
  const auto [days, of_day] = detail::split_days(whole);
  const auto civil = detail::civil_from_days(days);
  // For example, 34215 seconds into the day give 9 hours, 30 minutes and 15 seconds.
  const int hour = static_cast<int>(of_day / 3600);
  const int minute = static_cast<int>(of_day / 60 % 60);
  const int second = static_cast<int>(of_day % 60);
  // The year is tested while still wide, since the narrowing to 32 bits below could change it.
  // Years outside the range skip the formatter and its cache.
  if (civil.year < INT32_MIN || civil.year > INT32_MAX ||
      !detail::calendar_year_in_range(civil.year)) {
    return iso_of(fields, civil.year, civil.month, civil.day, hour, minute, second);
  }
  const intl::Date date{static_cast<std::int32_t>(civil.year),
                        static_cast<std::uint8_t>(civil.month),
                        static_cast<std::uint8_t>(civil.day)};
  const intl::Time time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                        static_cast<std::uint8_t>(second)};
  auto& cache = detail::root().datetime_formatters;
  auto key = std::make_pair(std::string(locale), static_cast<int>(fields));
  auto found = cache.find(key);
  // An entry is made even when build gives null, so the attempt is made once for each pair of
  // locale and fields.
  if (found == cache.end()) found = cache.emplace(std::move(key), build(locale, fields)).first;
  if (found->second) {
    if (auto text = found->second->format(date, time)) return std::move(*text);
  }
  return iso(fields, date, time);
}

std::string format_date(DateFields fields, double seconds) {
  return format_date_in(locale().get(), fields, seconds);
}

}  // namespace vesk_localization::datetime
