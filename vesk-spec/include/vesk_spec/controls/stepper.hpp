// The text a stepper control shows for its value: fixed-point with a set number of decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_spec::controls::stepper {

// The value in fixed-point notation with exactly `decimals` digits after the point and no point
// when `decimals` is 0 ("1.00", "2"); not-a-number is "NaN", the infinities "inf" and "-inf".
// A `decimals` above 65535 is a fatal programming error ("Formatting argument out of range").
std::string fmt_value(std::uint64_t decimals, double value);

// The value as reported: the shortest decimal text that reads back as the same double, without
// exponent and without a fraction for whole numbers ("3", "2.5", "-0.125").
std::string value_text(double value);

inline constexpr std::string_view kKind = "vesk.piece.stepper";

// The creation record of a stepper node: a number field with arrows between `min` and `max`.
struct StepperProps {
  double value = 0;
  double min = 0;
  double max = 100;
  double step = 1;
  std::uint32_t decimals = 0;  // digits shown after the point
  bool operator==(const StepperProps&) const = default;
};

// The change record of a stepper node: the value to show.
struct StepperPatch {
  double value = 0;
  bool operator==(const StepperPatch&) const = default;
};

}  // namespace vesk_spec::controls::stepper
