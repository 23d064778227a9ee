// Numbers written as text and read back: the shortest decimal form that reads back to the same
// double, without exponent, and the plain decimal syntax that colour texts and other small text
// formats of the framework accept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_geometry {

// The shortest decimal digits that read back to exactly `value`, never with an exponent and
// without a trailing ".0": 1 → "1", 0.5 → "0.5", 1e6 → "1000000", -0.0 → "-0". Not-a-number is
// "NaN" and the infinities are "inf" and "-inf".
std::string format_decimal(double value);

// Appends format_decimal(value) to `out`.
void append_decimal(std::string& out, double value);

// Reads a whole text as a decimal number: an optional "+" or "-", digits with an optional
// decimal point (".5" and "5." are valid), an optional exponent ("e" or "E", optional sign,
// digits), or one of the words "inf", "infinity" and "nan" in any letter case. Anything else,
// including surrounding whitespace, gives nothing. Too large a magnitude reads as an infinity,
// too small a one as zero.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vesk_geometry
