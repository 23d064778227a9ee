// Numbers written for people outside messages: decimals and percentages with a fixed count of
// fraction digits, in the current locale or an explicit one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vesk_localization::decimal {

// `number` with exactly min(fraction_digits, 20) fraction digits (half-even rounding) and the
// locale's grouping, digits and separators; "NaN", "inf", "-inf" for values that are not
// finite; plain ASCII without grouping when the tag does not parse or has no data. The first
// form reads the current locale (tracked).
std::string format_decimal(std::uint32_t fraction_digits, double number);
std::string format_decimal_in(std::string_view locale, std::uint32_t fraction_digits,
                              double number);

// `number` is a fraction (0.25 is 25 percent): number × 100 written as format_decimal_in does,
// with the locale's percent sign around it (see percent_affixes).
std::string format_percent(std::uint32_t fraction_digits, double number);
std::string format_percent_in(std::string_view locale, std::uint32_t fraction_digits,
                              double number);

// The text written before and after a formatted percentage in `locale` (language before the
// first "_" or "-", region the next part when it has two characters).
std::pair<std::string, std::string> percent_affixes(std::string_view locale,
                                                    std::string_view formatted_number);

}  // namespace vesk_localization::decimal
