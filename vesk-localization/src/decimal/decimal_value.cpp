// Exact decimal values for number formatting.
#include "decimal_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vesk_localization::detail {

// Keeps a finite double as a sign, a string of decimal digits and a power of ten, so that rounding
// and padding work on digits and not on binary fractions. The value is the digits times ten to the
// exponent: 1234.5 is "12345" with exponent -1. Zero is an empty digit string, which the other
// steps test for. Callers build the value, round, trim and pad it in place, and then write it as
// plain ASCII; rounding to zero leaves the sign as it was.
std::optional<DecimalValue> DecimalValue::from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 0.1 gives "1e-01".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  DecimalValue decimal;
  if (!text.empty() && text[0] == '-') {
    decimal.negative_ = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // mantissa d.ddd × 10^exponent: the last digit sits at exponent - (count - 1).
  decimal.exponent_ = exponent - static_cast<int>(digits.size()) + 1;
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    decimal.digits_.clear();
    decimal.exponent_ = 0;
  } else {
    decimal.digits_ = digits.substr(first);
  }
  // Drop trailing zeros of the significand: they carry no precision.
  while (!decimal.digits_.empty() && decimal.digits_.back() == '0') {
    decimal.digits_.pop_back();
    ++decimal.exponent_;
  }
  return decimal;
}

// For 1234.5 this is -1 + 5 - 1 = 3, the thousands; zero reports 0.
int DecimalValue::most_significant_position() const {
  if (digits_.empty()) return 0;
  return exponent_ + static_cast<int>(digits_.size()) - 1;
}

void DecimalValue::round_at(int position) {
  // A number that already ends at or above the position stays as it is; no zeros are added here.
  if (digits_.empty() || exponent_ >= position) return;
  const int drop = position - exponent_;  // digits to remove from the end
  const int count = static_cast<int>(digits_.size());
  if (drop > count) {
    // Everything lies below the position: rounds to zero (the first dropped digit is an
    // implicit 0 when drop > count).
    digits_.clear();
    exponent_ = position;
    return;
  }
  // May be 0, when all digits go but the first dropped one still decides: 0.6 rounded at 0 keeps
  // nothing, rounds up and becomes 1.
  const int keep = count - drop;
  const char first_dropped = digits_[static_cast<std::size_t>(keep)];
  bool rest_nonzero = false;
  for (int i = keep + 1; i < count; ++i) {
    if (digits_[static_cast<std::size_t>(i)] != '0') rest_nonzero = true;
  }
  std::string kept = digits_.substr(0, static_cast<std::size_t>(keep));
  bool round_up = false;
  if (first_dropped > '5' || (first_dropped == '5' && rest_nonzero)) {
    round_up = true;
  } else if (first_dropped == '5') {
    // With nothing kept the preceding digit counts as an even 0, so 0.5 gives 0, while 1.5 and 2.5
    // both give 2.
    const char last = kept.empty() ? '0' : kept.back();
    round_up = ((last - '0') % 2) == 1;
  }
  if (round_up) {
    // Carries through trailing nines: 9.96 rounded at -1 keeps "99", turns it into "00" and then
    // into "100", which reads 10.0.
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
      kept[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  const auto first = kept.find_first_not_of('0');
  if (first == std::string::npos) {
    digits_.clear();
    exponent_ = position;
    return;
  }
  digits_ = kept.substr(first);
  exponent_ = position;
}

void DecimalValue::trim_fraction_zeros() {
  // Stops at exponent 0, so the zeros of an integer such as 100 stay.
  while (exponent_ < 0 && !digits_.empty() && digits_.back() == '0') {
    digits_.pop_back();
    ++exponent_;
  }
  if (digits_.empty() && exponent_ < 0) exponent_ = 0;
}

void DecimalValue::pad_fraction(int count) {
  if (count <= 0) return;
  pad_to_position(-count);
}

void DecimalValue::pad_to_position(int position) {
  if (position > 0) position = 0;
  if (digits_.empty()) {
    // Zero has no digits to extend, so its exponent alone records how far the fraction reaches.
    if (exponent_ > position) exponent_ = position;
    return;
  }
  // Each added zero is balanced by a lower exponent, which keeps the value: "15" with -1 becomes
  // "150" with -2.
  while (exponent_ > position) {
    digits_.push_back('0');
    --exponent_;
  }
}

std::string DecimalValue::to_string() const {
  std::string out;
  if (negative_) out += '-';
  const int fraction = fraction_digits();
  // Integer digits: those of digits_ at positions >= 0, plus zeros for a positive exponent.
  std::string integer;
  std::string fraction_text;
  const int count = static_cast<int>(digits_.size());
  // The position of each digit decides its side of the point: "12345" with exponent -1 has
  // positions 3 to -1, giving "1234" and "5".
  for (int i = 0; i < count; ++i) {
    const int position = exponent_ + (count - 1 - i);
    if (position >= 0) {
      integer += digits_[static_cast<std::size_t>(i)];
    }
  }
  if (exponent_ > 0 && !digits_.empty()) integer.append(static_cast<std::size_t>(exponent_), '0');
  if (fraction > 0) {
    // Positions -1 .. -fraction.
    fraction_text.assign(static_cast<std::size_t>(fraction), '0');
    // Digits overwrite the prefilled zeros, so gaps after the point stay filled: for 0.05 the 5 is
    // at position -2, index 1, giving "05".
    for (int i = 0; i < count; ++i) {
      const int position = exponent_ + (count - 1 - i);
      if (position < 0)
        fraction_text[static_cast<std::size_t>(-position - 1)] =
            digits_[static_cast<std::size_t>(i)];
    }
  }
  // The integer part is still empty for values below one, so their leading zero comes from this
  // step.
  if (static_cast<int>(integer.size()) < integer_width_) {
    integer.insert(0, static_cast<std::size_t>(integer_width_) - integer.size(), '0');
  }
  out += integer;
  if (fraction > 0) {
    out += '.';
    out += fraction_text;
  }
  return out;
}

}  // namespace vesk_localization::detail
