// What every catalog bundle carries for numbers and dates: the number formatter that writes
// numbers placed into messages in the bundle's locale, and the functions NUMBER and DATETIME.
#pragma once

#include <vesk_localization/fluent/bundle.hpp>
#include <vesk_localization/fluent/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vesk_localization::intl {

enum class Length : std::uint8_t { Long, Medium, Short };

struct Date {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // 1 to 31
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  friend bool operator==(const Time&, const Time&) = default;
};

// The value DATETIME makes: an optional date and time with the lengths to show them at.
class FluentDateTime final : public fluent::FluentType {
 public:
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<Length> date_style;
  std::optional<Length> time_style;

  // The localised form through the bundle's date-time formatter; the ISO form when both
  // styles are absent, no formatter can be made, or the date does not exist.
  std::string as_string(fluent::IntlMemo& memo) const override;
  std::string as_string_threadsafe() const override { return iso(); }
  std::unique_ptr<fluent::FluentType> duplicate() const override;
  bool equals(const fluent::FluentType& other) const override;
  // "FluentDateTime { date: ..., time: ..., date_style: ..., time_style: ... }".
  std::string debug_string() const override;

  // "2024-03-05", "2024-03-05 09:30", "09:30:15": the date, then the time (seconds only when
  // not 0), separated by a space.
  std::string iso() const;
};

// Sets the bundle's number formatter to format_value and adds NUMBER and DATETIME (a name that
// is taken is left alone). (The operation is named `register` elsewhere; that is a keyword here.)
void register_intl(fluent::FluentBundle& bundle);

// Writes a number placed into a message in the bundle's locale; nothing for other values and for
// numbers the locale data cannot write (the resolver then writes them itself).
std::optional<std::string> format_value(const fluent::FluentValue& value, fluent::IntlMemo& memo);

// NUMBER(value, options...): a number (or a text holding one) with the named options merged in.
fluent::FluentValue number_fn(std::span<const fluent::FluentValue> positional,
                              const fluent::FluentArgs& named);
// DATETIME(value, dateStyle:, timeStyle:): a FluentDateTime from a date/time text or a count of
// seconds since 1970-01-01T00:00:00 UTC; the argument unchanged when it cannot be read.
fluent::FluentValue datetime_fn(std::span<const fluent::FluentValue> positional,
                                const fluent::FluentArgs& named);

// "YYYY-MM-DD" (month 1-12, day 1-31; whether the day exists is not checked).
std::optional<Date> parse_date(std::string_view text);
// "HH:MM" or "HH:MM:SS".
std::optional<Time> parse_time(std::string_view text);

// The UTC calendar date and time of `seconds` after 1970-01-01T00:00:00 (proleptic
// Gregorian); nothing when the year does not fit in 32 bits.
std::optional<std::pair<Date, Time>> from_epoch_seconds(std::int64_t seconds);

}  // namespace vesk_localization::intl
