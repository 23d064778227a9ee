// The fixed error texts of decoding and the descriptions of the values they name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_script_protocol::errors {

// "floating point `2.0`" style rendering: the shortest decimal that reads back as the same
// double, in plain notation, whole numbers ending in ".0".
std::string float_text(double value);
// A text quoted with backslash escapes for the quote, the backslash and control characters.
std::string quoted(std::string_view text);

std::string describe_null();
std::string describe_boolean(bool value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view value);
inline std::string describe_sequence() {
  return "sequence";
}
inline std::string describe_map() {
  return "map";
}

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view name, std::string_view expected);

// "{} elements in sequence", with "1 element in sequence" for one.
std::string elements_in_sequence(std::size_t count);

}  // namespace vesk_script_protocol::errors
