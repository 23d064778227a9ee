// The text a stepper control shows for its value: fixed-point with a set number of decimals.
#pragma once

#include <cstdint>
#include <string>

namespace vesk_spec::controls::stepper {

// The value in fixed-point notation with exactly `decimals` digits after the point and no point
// when `decimals` is 0 ("1.00", "2"); not-a-number is "NaN", the infinities "inf" and "-inf".
// A `decimals` above 65535 is a fatal programming error ("Formatting argument out of range").
std::string fmt_value(std::uint64_t decimals, double value);

}  // namespace vesk_spec::controls::stepper
