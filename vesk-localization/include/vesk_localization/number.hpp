// The format of a number field: writes a number the way the locale writes it and reads back
// what the user typed in that locale's conventions (its digits, separators and grouping, ASCII
// digits, signs and percent signs), refusing grouping that is not where the locale puts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_localization::number {

struct NumberFormat {
  std::uint32_t fraction_digits = 0;  // used when writing
  bool percent = false;               // the value is a fraction written as a percentage

  // Writes with the current locale (tracked) / an explicit locale.
  std::string format(double number) const;
  std::string format_in(std::string_view locale, double number) const;

  // Reads a typed text; nothing for malformed text. A percent format gives the fraction
  // ("25 %" reads 0.25). The first form reads the current locale (tracked).
  std::optional<double> parse(std::string_view text) const;
  std::optional<double> parse_in(std::string_view locale, std::string_view text) const;
};

}  // namespace vesk_localization::number
