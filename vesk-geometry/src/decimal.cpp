/*
 * Writes doubles as exponent-free decimal text and reads such text back. Writing lets to_chars
 * choose the shortest digits and spells the non-finite values itself. Reading strips the sign,
 * matches the words, checks the grammar by hand and only then calls from_chars; counts gathered
 * during the check settle whether an out-of-range result is infinity or zero.
 */
#include "vesk_geometry/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vesk_geometry {

namespace {

// Only `text` is folded, and only its ASCII letters, so `lower_word` must be passed in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void append_decimal(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The longest fixed form of a double is the smallest subnormal: "-0." and 324 digits.
  std::array<char, 400> buffer;
  // Without a precision argument to_chars gives the shortest digits that read back exactly. It
  // writes no terminator, so `result.ptr` marks the end.
  auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  out.append(buffer.data(), result.ptr);
}

std::string format_decimal(double value) {
  std::string out;
  append_decimal(out, value);
  return out;
}

// The sign is taken off first because from_chars does not accept a leading "+". A second sign, as
// in "+-5", then fails the digit check.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the grammar ourselves: from_chars would also take "nan(...)" and a partial text.
  std::size_t i = 0;
  std::size_t integer_digits = 0;
  std::size_t first_significant = std::string_view::npos;  // index among mantissa digits
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) {
    if (first_significant == std::string_view::npos && text[i] != '0') {
      first_significant = mantissa_digits;
    }
    ++mantissa_digits;
    ++integer_digits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (first_significant == std::string_view::npos && text[i] != '0') {
        first_significant = mantissa_digits;
      }
      ++mantissa_digits;
      ++i;
    }
  }
  // At least one digit is needed on either side of the point, so "." and "e5" are refused.
  if (mantissa_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      // Stops growing once it reaches a thousand million, so a long run of digits cannot overflow;
      // later digits are still consumed as part of the syntax.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++exponent_digits;
      ++i;
    }
    if (exponent_digits == 0) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // The magnitude is beyond the doubles: decide between overflow and underflow by the decimal
    // exponent of the first significant digit.
    long long magnitude = first_significant == std::string_view::npos
                              ? -1
                              : static_cast<long long>(integer_digits) -
                                    static_cast<long long>(first_significant) - 1 + exponent;
    // from_chars reports overflow and underflow with the same code. For "1e400" the magnitude is 1
    // - 0 - 1 + 400 = 400, an infinity; for "0.001e-400" it is 1 - 3 - 1 - 400 = -403, a zero.
    value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  // Multiplying keeps the sign of zero, so "-0" reads back as negative zero.
  return sign * value;
}

}  // namespace vesk_geometry
