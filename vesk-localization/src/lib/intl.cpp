// Numbers and dates inside messages: the per-bundle memo, the bundle number formatter, NUMBER,
// DATETIME and the FluentDateTime value.
#include <vesk_localization/decimal.hpp>
#include <vesk_localization/intl.hpp>

#include "../decimal/decimal_value.hpp"
#include "civil.hpp"
#include "icu_support.hpp"
#include "intl_memo.hpp"

#include <fmt/core.h>

#include <unicode/formattedvalue.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vesk_localization::fluent {

namespace {
// Numbers and dates in messages become locale text here. register_intl hooks format_value, NUMBER
// and DATETIME into a bundle; the two functions only build values carrying options or styles, and
// the text is made later, when format_value or FluentDateTime::as_string runs with an IntlMemo.
// The memo holds the ICU formatters and plural rules for one locale and creates them on first use.
// Digits are rounded and padded on a decimal value before ICU sees them, so ICU adds just the
// locale's digits and separators. Dates that cannot be formatted fall back to ISO-like text.
icu::Locale bundle_locale(const std::string& tag) {
  if (auto locale = detail::parse_locale(tag)) return *locale;
  return icu::Locale("en");
}
}  // namespace

IntlMemo::IntlMemo(const std::string& locale)
    : locale_(bundle_locale(locale)), name_(detail::language_tag(locale_)) {}

// The same minimum and maximum fraction makes the formatter write exactly that many fraction
// digits, zeros included. The memo owns the result. One with a large layout sits in scratch_ and
// is replaced by the next such request, so callers use the pointer at once and do not keep it.
const icu::number::LocalizedNumberFormatter* IntlMemo::decimal_formatter(bool grouping,
                                                                         int fraction, int width) {
  const auto key = std::make_tuple(grouping, fraction, width);
  if (auto found = decimal_.find(key); found != decimal_.end()) return &found->second;
  using namespace icu::number;
  LocalizedNumberFormatter formatter =
      NumberFormatter::withLocale(locale_)
          .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
          .precision(Precision::minMaxFraction(fraction, fraction))
          .integerWidth(IntegerWidth::zeroFillTo(width))
          .roundingMode(UNUM_ROUND_HALFEVEN);
  // Small layouts are the common ones and are kept; others are made for the one use.
  if (fraction <= 20 && width <= 21) {
    return &decimal_.emplace(key, std::move(formatter)).first->second;
  }
  scratch_ = std::make_unique<LocalizedNumberFormatter>(std::move(formatter));
  return scratch_.get();
}

std::optional<std::string> IntlMemo::format_decimal(const std::string& decimal, int fraction_digits,
                                                    int integer_width, bool grouping) {
  // ICU number settings take at most 999 digits on either side of the decimal separator.
  if (fraction_digits > 999 || integer_width > 999) return std::nullopt;
  const auto* formatter = decimal_formatter(grouping, fraction_digits, integer_width);
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = formatter->formatDecimal(
      icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return std::nullopt;
  return detail::to_utf8(text);
}

// The category depends on the visible digits and not on the value alone: in English "1" is "one",
// but with one fraction digit it becomes "1.0" and is "other". That is why the number is formatted
// first and the rules select on the formatted result. Every failure gives "other".
std::string IntlMemo::plural_category(const std::string& decimal, int fraction_digits) {
  UErrorCode status = U_ZERO_ERROR;
  if (!plural_rules_) {
    plural_rules_.reset(icu::PluralRules::forLocale(locale_, UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status)) {
      // Cleared so that the next call tries to load the rules again.
      plural_rules_.reset();
      return "other";
    }
  }
  if (fraction_digits > 999) return "other";
  const auto* formatter = decimal_formatter(false, fraction_digits, 1);
  const auto formatted = formatter->formatDecimal(
      icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  if (U_FAILURE(status)) return "other";
  const icu::UnicodeString category = plural_rules_->select(formatted, status);
  if (U_FAILURE(status)) return "other";
  return detail::to_utf8(category);
}

// At least one style must be set, since time_style is dereferenced when date_style is absent;
// as_string checks this before calling. The memo keeps ownership of the returned format. An absent
// style is -1 in the key, which keeps date-only, time-only and combined formats apart.
icu::DateFormat* IntlMemo::date_time(std::optional<intl::Length> date_style,
                                     std::optional<intl::Length> time_style) {
  const auto code = [](std::optional<intl::Length> length) {
    return length ? static_cast<int>(*length) : -1;
  };
  const auto key = std::make_pair(code(date_style), code(time_style));
  if (auto found = date_time_.find(key); found != date_time_.end()) return found->second.get();
  const intl::Length length = date_style ? *date_style : *time_style;
  std::string skeleton;
  if (date_style) {
    skeleton = length == intl::Length::Long     ? "yMMMMd"
               : length == intl::Length::Medium ? "yMMMd"
                                                : "yMd";
  }
  // "j" lets the locale choose between a 12-hour and a 24-hour clock. A Medium date with a Short
  // time gives "yMMMdjm"; a Medium or Long time adds seconds.
  if (time_style) skeleton += *time_style == intl::Length::Short ? "jm" : "jms";
  auto format = detail::make_date_format(locale_, skeleton.c_str());
  if (!format) return nullptr;  // not kept: tried again at the next use
  return date_time_.emplace(key, std::move(format)).first->second.get();
}

}  // namespace vesk_localization::fluent

namespace vesk_localization::intl {

using fluent::CustomValue;
using fluent::FluentArgs;
using fluent::FluentError;
using fluent::FluentNone;
using fluent::FluentNumber;
using fluent::FluentValue;
using fluent::NumberOptions;
using fluent::NumberStyle;

void register_intl(fluent::FluentBundle& bundle) {
  bundle.set_formatter(&format_value);
  bundle.add_function("NUMBER", &number_fn);
  bundle.add_function("DATETIME", &datetime_fn);
}

// Gives nothing for a value that is not a number or has no decimal form. Otherwise the steps run
// in a fixed order: percent scaling, rounding, padding, then localized text.
std::optional<std::string> format_value(const FluentValue& value, fluent::IntlMemo& memo) {
  const auto* number = std::get_if<FluentNumber>(&value);
  if (!number) return std::nullopt;
  auto decimal = detail::DecimalValue::from_double(number->value);
  if (!decimal) return std::nullopt;
  const NumberOptions& o = number->options;
  const bool percent = o.style == NumberStyle::Percent;
  // Scaling comes before rounding so that the digit options apply to the percent figure: 0.256
  // becomes 25.6 and, with no options, rounds to 26.
  if (percent) decimal->multiply_by_power_of_ten(2);
  // Either significant-digit option makes the fraction options irrelevant. For 1234.5 the leading
  // digit is at position 3, so a maximum of 2 rounds at 3 - 2 + 1 = 2 and leaves 1200. An option
  // of 0 counts as 1.
  if (o.minimum_significant_digits || o.maximum_significant_digits) {
    const int m = decimal->most_significant_position();
    if (o.maximum_significant_digits) {
      decimal->round_at(m - std::max<int>(static_cast<int>(*o.maximum_significant_digits), 1) + 1);
    }
    if (o.minimum_significant_digits) {
      decimal->pad_to_position(
          m - std::max<int>(static_cast<int>(*o.minimum_significant_digits), 1) + 1);
    }
  } else {
    const int n = static_cast<int>(o.minimum_fraction_digits.value_or(0));
    // Without a maximum, a plain number keeps up to three fraction digits, or more if the minimum
    // asks for more, while a percent keeps just the minimum.
    const int x = o.maximum_fraction_digits ? static_cast<int>(*o.maximum_fraction_digits)
                  : percent                 ? n
                                            : std::max(3, n);
    decimal->round_at(-std::min(x, 20));
    // Trimming before padding leaves only the zeros that the minimum demands: 1.5 with a minimum
    // of 2 ends as 1.50.
    decimal->trim_fraction_zeros();
    decimal->pad_fraction(std::min(n, 20));
  }
  if (o.minimum_integer_digits && *o.minimum_integer_digits > 0) {
    decimal->pad_integer(static_cast<int>(std::min<std::uint32_t>(*o.minimum_integer_digits, 21)));
  }
  // The decimal's own digit counts are passed on, so the formatter neither rounds again nor drops
  // the padding.
  auto text = memo.format_decimal(decimal->to_string(), decimal->fraction_digits(),
                                  decimal->integer_width(), o.use_grouping);
  if (!text) return std::nullopt;
  if (percent) {
    // The memo's formatter writes no percent sign; the sign and any spacing come from these
    // affixes.
    auto [prefix, suffix] = decimal::percent_affixes(memo.locale_name(), *text);
    return prefix + *text + suffix;
  }
  return text;
}

namespace {
std::optional<double> parse_float_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading "+".
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::string lower;
  for (char c : body) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "inf" || lower == "infinity") {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (lower == "nan") return std::nan("");
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // The whole text must be a number, so "12px" is refused.
  if (end != body.data() + body.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double.
    const auto e = lower.find('e');
    // from_chars leaves value unchanged when out of range, so the exponent's sign decides: "1e400"
    // becomes infinity and "1e-400" becomes zero.
    const bool large = e != std::string::npos && lower.size() > e + 1 && lower[e + 1] != '-';
    value = large ? HUGE_VAL : 0.0;
  } else if (error != std::errc()) {
    // A lone sign ends here: its empty body passes the end check, but from_chars reports an
    // invalid argument.
    return std::nullopt;
  }
  return negative ? -value : value;
}
}  // namespace

// Accepts a number or text that reads as one; other values give an error. A missing value stays
// missing but is labelled with the call, so text "x" becomes "NUMBER(x)".
FluentValue number_fn(std::span<const FluentValue> positional, const FluentArgs& named) {
  if (positional.empty()) return FluentError{};
  const FluentValue& argument = positional.front();
  if (const auto* none = std::get_if<FluentNone>(&argument)) {
    return FluentNone{"NUMBER(" + none->text + ")"};
  }
  FluentNumber number;
  if (const auto* given = std::get_if<FluentNumber>(&argument)) {
    // The copy keeps options the number already carries, and the named arguments are merged into
    // those.
    number = *given;
  } else if (const auto* text = std::get_if<std::string>(&argument)) {
    const auto parsed = parse_float_text(*text);
    if (!parsed) return FluentError{};
    number.value = *parsed;
  } else {
    return FluentError{};
  }
  fluent::merge_number_options(number.options, named);
  return number;
}

namespace {
// An empty result has two meanings, told apart by the none flag: "none" was asked for, or the
// option is absent or unknown and the caller applies its default. "full" is treated as "long".
std::optional<Length> style_option(const FluentArgs& named, std::string_view name, bool& none) {
  none = false;
  const FluentValue* value = named.get(name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  if (!text) return std::nullopt;
  if (*text == "full" || *text == "long") return Length::Long;
  if (*text == "medium") return Length::Medium;
  if (*text == "short") return Length::Short;
  if (*text == "none") none = true;
  return std::nullopt;
}

std::string_view trim_white(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Seconds beyond this magnitude are not cut to an integer: the cast would overflow.
constexpr double kMaxEpochSeconds = 4.0e18;
}  // namespace

// Text or epoch seconds become a FluentDateTime. An argument that cannot be read is returned
// unchanged, so the message shows the original value and not an error. "2024-03-05 14:30" sets
// both parts, with default styles Medium for the date and Short for the time.
FluentValue datetime_fn(std::span<const FluentValue> positional, const FluentArgs& named) {
  if (positional.empty()) return FluentError{};
  const FluentValue& argument = positional.front();
  if (const auto* none = std::get_if<FluentNone>(&argument)) {
    return FluentNone{"DATETIME(" + none->text + ")"};
  }
  auto value = std::make_unique<FluentDateTime>();
  if (const auto* given = std::get_if<std::string>(&argument)) {
    const std::string_view text = trim_white(*given);
    const auto split = text.find_first_of("T ");
    if (split != std::string_view::npos) {
      value->date = parse_date(text.substr(0, split));
      value->time = parse_time(text.substr(split + 1));
      // One good half is not enough; a half-read value would silently lose the other part.
      if (!value->date || !value->time) return argument;
    } else if (text.find('-') != std::string_view::npos) {
      // Without a separator, a hyphen marks the text as a date; anything else is tried as a time.
      value->date = parse_date(text);
      if (!value->date) return argument;
    } else {
      value->time = parse_time(text);
      if (!value->time) return argument;
    }
  } else if (const auto* number = std::get_if<FluentNumber>(&argument)) {
    // NaN compares false with the limit, so finiteness needs its own test.
    if (!std::isfinite(number->value) || std::fabs(number->value) > kMaxEpochSeconds) {
      return argument;
    }
    // Fractions are cut toward zero: -1.5 becomes -1, which is 1969-12-31 23:59:59.
    const auto seconds = static_cast<std::int64_t>(std::trunc(number->value));
    const auto converted = from_epoch_seconds(seconds);
    if (!converted) return argument;
    value->date = converted->first;
    value->time = converted->second;
  } else {
    return argument;
  }
  bool date_none = false;
  bool time_none = false;
  const auto date_style = style_option(named, "dateStyle", date_none);
  const auto time_style = style_option(named, "timeStyle", time_none);
  // A style is set only for a part that exists, so dateStyle on a bare time has no effect. If both
  // end up unset, as_string writes the ISO form.
  if (value->date && !date_none) value->date_style = date_style.value_or(Length::Medium);
  if (value->time && !time_none) value->time_style = time_style.value_or(Length::Short);
  return CustomValue(std::move(value));
}

namespace {
// Accepts exactly count ASCII digits, so signs, spaces and unpadded numbers such as "7" are
// refused.
std::optional<int> two_or_four_digits(std::string_view text, std::size_t count) {
  if (text.size() != count) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}
}  // namespace

// Needs exactly two hyphens, so a negative year does not parse. The day is checked against 31 and
// not the month's length: "2023-02-31" is accepted here, and as_string later writes it in ISO
// form.
std::optional<Date> parse_date(std::string_view text) {
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos || text.find('-', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto year = two_or_four_digits(text.substr(0, first), 4);
  const auto month = two_or_four_digits(text.substr(first + 1, second - first - 1), 2);
  const auto day = two_or_four_digits(text.substr(second + 1), 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
    return std::nullopt;
  }
  return Date{*year, static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day)};
}

std::optional<Time> parse_time(std::string_view text) {
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const auto colon = text.find(':', start);
    // Tested before the store, since a fourth part would be written past the end of parts.
    if (count == 3) return std::nullopt;
    parts[count++] = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count < 2) return std::nullopt;
  const auto hour = two_or_four_digits(parts[0], 2);
  const auto minute = two_or_four_digits(parts[1], 2);
  // Missing seconds count as zero, so "14:30" equals "14:30:00".
  const auto second = count == 3 ? two_or_four_digits(parts[2], 2) : std::optional<int>(0);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  return Time{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute),
              static_cast<std::uint8_t>(*second)};
}

std::optional<std::pair<Date, Time>> from_epoch_seconds(std::int64_t seconds) {
  // Days are rounded down, so times before 1970 stay within a day: -1 gives day -1 and second
  // 86399, that is 1969-12-31 23:59:59. Dividing by 86400 also keeps the day count within the
  // range civil_from_days can handle.
  const auto [days, of_day] = detail::split_days(seconds);
  const auto civil = detail::civil_from_days(days);
  // Date stores the year in 32 bits, and a larger one would be cut by the cast.
  if (civil.year < INT32_MIN || civil.year > INT32_MAX) return std::nullopt;
  return std::make_pair(
      Date{static_cast<std::int32_t>(civil.year), static_cast<std::uint8_t>(civil.month),
           static_cast<std::uint8_t>(civil.day)},
      Time{static_cast<std::uint8_t>(of_day / 3600), static_cast<std::uint8_t>(of_day / 60 % 60),
           static_cast<std::uint8_t>(of_day % 60)});
}

namespace {
// The minus sign counts toward the width of four: -44 becomes "-044" and 44 becomes "0044".
std::string iso_year(long long year) {
  return year < 0 ? fmt::format("-{:03}", -year) : fmt::format("{:04}", year);
}
}  // namespace

// Zero seconds are left out, and a value with neither part gives an empty string.
std::string FluentDateTime::iso() const {
  std::string out;
  if (date) out = fmt::format("{}-{:02}-{:02}", iso_year(date->year), date->month, date->day);
  if (time) {
    if (date) out += ' ';
    out += fmt::format("{:02}:{:02}", time->hour, time->minute);
    if (time->second != 0) out += fmt::format(":{:02}", time->second);
  }
  return out;
}

std::string FluentDateTime::as_string(fluent::IntlMemo& memo) const {
  // This check must come before date_time, which needs at least one style.
  if (!date_style && !time_style) return iso();
  icu::DateFormat* format = memo.date_time(date_style, time_style);
  if (!format) return iso();
  // A missing part gets its default value only to complete the timestamp; the pattern has fields
  // just for the styles that are set.
  const Date day = date.value_or(Date{});
  const Time clock = time.value_or(Time{});
  // The month is tested first because days_in_month uses it as an array index. A second of 60
  // passes and rolls into the next minute in the millisecond sum.
  if (day.month < 1 || day.month > 12 || day.day < 1 ||
      day.day > detail::days_in_month(day.year, day.month) ||
      !detail::calendar_year_in_range(day.year) || clock.hour > 23 || clock.minute > 59 ||
      clock.second > 60) {
    return iso();
  }
  const double millis =
      detail::epoch_millis(day.year, day.month, day.day, clock.hour, clock.minute, clock.second);
  icu::UnicodeString text;
  format->format(millis, text);
  return detail::to_utf8(text);
}

std::unique_ptr<fluent::FluentType> FluentDateTime::duplicate() const {
  return std::make_unique<FluentDateTime>(*this);
}

// Styles count as well, so the same date with another style is not equal. A different FluentType
// makes the cast null and the result false.
bool FluentDateTime::equals(const fluent::FluentType& other) const {
  const auto* that = dynamic_cast<const FluentDateTime*>(&other);
  return that && that->date == date && that->time == time && that->date_style == date_style &&
         that->time_style == time_style;
}

// Fields are printed as plain unpadded numbers: 5 March 2024 without a time gives "date:
// Some((2024, 3, 5)), time: None".
std::string FluentDateTime::debug_string() const {
  const auto length = [](std::optional<Length> l) -> std::string {
    if (!l) return "None";
    return *l == Length::Long     ? "Some(Long)"
           : *l == Length::Medium ? "Some(Medium)"
                                  : "Some(Short)";
  };
  const std::string d =
      date ? fmt::format("Some(({}, {}, {}))", date->year, date->month, date->day) : "None";
  const std::string t =
      time ? fmt::format("Some(({}, {}, {}))", time->hour, time->minute, time->second) : "None";
  return fmt::format("FluentDateTime {{ date: {}, time: {}, date_style: {}, time_style: {} }}", d,
                     t, length(date_style), length(time_style));
}

}  // namespace vesk_localization::intl
