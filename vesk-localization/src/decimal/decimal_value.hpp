// An exact decimal number made from a double (its shortest round-tripping decimal form), with
// the few operations number formatting needs: half-even rounding at a digit position, and
// trimming and padding of fraction and integer digits.
#pragma once

#include <optional>
#include <string>

namespace vesk_localization::detail {

class DecimalValue {
 public:
  // Nothing for a value that is not finite.
  static std::optional<DecimalValue> from_double(double value);

  // Position of the most significant non-zero digit (0 = units); 0 for zero.
  int most_significant_position() const;
  bool is_zero() const { return digits_.empty(); }

  // Keeps the digits at positions >= `position`, rounding half to even.
  void round_at(int position);
  // Removes zero digits after the decimal point.
  void trim_fraction_zeros();
  // Adds zero digits so that at least `count` digits follow the decimal point.
  void pad_fraction(int count);
  // Adds trailing zero digits down to `position` (no change above position 0).
  void pad_to_position(int position);
  // Shows at least `count` integer digits (leading zeros).
  void pad_integer(int count) { integer_width_ = count > integer_width_ ? count : integer_width_; }
  void multiply_by_power_of_ten(int power) { exponent_ += power; }

  int fraction_digits() const { return exponent_ < 0 ? -exponent_ : 0; }
  int integer_width() const { return integer_width_; }
  bool negative() const { return negative_; }

  // Plain ASCII: optional "-", integer digits (no grouping), "." and fraction digits when any.
  std::string to_string() const;

 private:
  bool negative_ = false;
  std::string digits_;  // without leading zeros; empty for zero
  int exponent_ = 0;    // value = digits × 10^exponent
  int integer_width_ = 1;
};

}  // namespace vesk_localization::detail
