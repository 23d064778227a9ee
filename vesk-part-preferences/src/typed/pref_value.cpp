/*
 * Converts preference values to text and back without depending on the locale, using to_chars and
 * from_chars. The integer types share one encoder and one decoder, which checks sign and digits
 * itself before from_chars judges the range. Doubles need more care, because from_chars reports
 * numbers that are too large and too small with the same error; the decoder then works out the
 * magnitude from the text. A decoder must consume the whole text or answer nothing.
 */
#include <vesk_part_preferences/typed/pref_value.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vesk_part_preferences::typed {

namespace {

bool all_digits(std::string_view text) {
  // Without this check a lone "+" or "-" would pass, since the loop has nothing to reject.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <typename T>
std::string encode_integer(T value) {
  // The longest results, "-9223372036854775808" and "18446744073709551615", have 20 characters, so
  // to_chars cannot run out of room for these types.
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return std::string(buffer, end);
}

// An optional single sign ("-" only for signed types), then at least one digit and nothing else.
template <typename T>
std::optional<T> decode_integer(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!all_digits(digits)) return std::nullopt;
  // This refuses "-0" as well for unsigned types, although its value would fit.
  if (negative && !std::is_signed_v<T>) return std::nullopt;
  // from_chars reads the "-" itself (so the most negative value fits) but not a "+".
  const std::string_view number = negative ? text : digits;
  T value{};
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The digits are already checked, so what can still fail is the range: "2147483648" for a 32-bit
  // signed type gives an error here.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// The power of ten of the leading digit of a finite decimal number that from_chars accepted
// ("123.4e5" gives 7, "0.001" gives -3), saturating far beyond any double.
long long decimal_magnitude(std::string_view number) {
  const std::size_t exponent_at = number.find_first_of("eE");
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = number.substr(exponent_at + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    // The cap is applied after each digit, so an exponent of any length stays within long long;
    // the largest intermediate value is 10'000'009.
    for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000);
    if (negative) exponent = -exponent;
    number = number.substr(0, exponent_at);
  }
  const std::size_t point = number.find('.');
  // Without a point, find gives npos and substr takes the whole number.
  const std::string_view whole = number.substr(0, point);
  const std::size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    // For "123.4e5" the whole part is "123" and its first non-zero digit is at 0, so the result is
    // 5 + 3 - 0 - 1 = 7. Leading zeros do not count: "007" gives 0.
    return exponent + static_cast<long long>(whole.size() - first) - 1;
  }
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  const std::size_t leading = fraction.find_first_not_of('0');
  if (leading == std::string_view::npos) return -1'000'000;  // zero is never out of range
  // For "0.001" the fraction "001" has two leading zeros, so the result is 0 - 2 - 1 = -3.
  return exponent - static_cast<long long>(leading) - 1;
}

}  // namespace

std::string PrefValue<bool>::encode(bool value) {
  return value ? "true" : "false";
}
std::optional<bool> PrefValue<bool>::decode(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::string PrefValue<std::int32_t>::encode(std::int32_t value) {
  return encode_integer(value);
}
std::optional<std::int32_t> PrefValue<std::int32_t>::decode(std::string_view text) {
  return decode_integer<std::int32_t>(text);
}
std::string PrefValue<std::int64_t>::encode(std::int64_t value) {
  return encode_integer(value);
}
std::optional<std::int64_t> PrefValue<std::int64_t>::decode(std::string_view text) {
  return decode_integer<std::int64_t>(text);
}
std::string PrefValue<std::uint32_t>::encode(std::uint32_t value) {
  return encode_integer(value);
}
std::optional<std::uint32_t> PrefValue<std::uint32_t>::decode(std::string_view text) {
  return decode_integer<std::uint32_t>(text);
}
std::string PrefValue<std::uint64_t>::encode(std::uint64_t value) {
  return encode_integer(value);
}
std::optional<std::uint64_t> PrefValue<std::uint64_t>::decode(std::string_view text) {
  return decode_integer<std::uint64_t>(text);
}

std::string PrefValue<double>::encode(double value) {
  // Handled before to_chars so that every not-a-number gets the same text, whatever its sign or
  // payload.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest form needs at most 24 characters: a sign, 17 digits, a point and an exponent such
  // as "e-308".
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return std::string(buffer, end);
}

std::optional<double> PrefValue<double>::decode(std::string_view text) {
  std::string_view number = text;
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    // from_chars does not read a "+", so it is removed above; it does read a "-", and without this
    // check "+-1" would decode as -1.
    if (!number.empty() && number.front() == '-') return std::nullopt;
  }
  if (number.empty()) return std::nullopt;
  // Only the standard forms: no "nan(...)" payloads.
  if (number.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  // Tested before the range error, because from_chars also reports where the number ended when it
  // is out of range. This is what refuses "1 " and "0x1p3", where reading stops after the "0".
  if (end != number.data() + number.size()) return std::nullopt;
  // Out of range: the standard reading gives infinity for a huge number and zero for a tiny one.
  if (error == std::errc::result_out_of_range) {
    const bool negative = number.front() == '-';
    // from_chars leaves value untouched on this error, so the result is chosen here: "1e400" has
    // magnitude 400 and gives infinity, "1e-400" has -400 and gives zero. The magnitude function
    // expects no sign, so a "-" is cut off first.
    value = decimal_magnitude(negative ? number.substr(1) : number) >= 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace vesk_part_preferences::typed
