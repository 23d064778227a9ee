/*
 * Builds the wording of decoding errors from small pieces. The describe functions turn a value
 * into a phrase, and that phrase is what invalid_type and invalid_value take as `found` before
 * adding what was expected. Floating-point values pass through float_text and strings through
 * quoted on the way. The functions share no state, so they can be called in any order.
 */
#include "errors.hpp"

#include <vesk_log/debug_text.hpp>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace vesk_script_protocol::errors {

std::string float_text(double value) {
  // NaN and the infinities must leave here: the digit loop below would take their letters for
  // digits.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt gives the shortest digits that read back as the same double, sometimes in scientific
  // form; lay them out in plain notation.
  std::string shortest = fmt::format("{}", value);
  std::string_view text = shortest;
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int exponent = 0;
  if (auto e = text.find('e'); e != std::string_view::npos) {
    // atoi reads the signed exponent, so "1e-07" gives -7 and "1.5e+20" gives 20.
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    text = text.substr(0, e);
  }
  std::string digits;
  int point = static_cast<int>(text.size());  // digits before the decimal point
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      point = static_cast<int>(i);
    } else {
      digits.push_back(text[i]);
    }
  }
  // From here the value is 0.DIGITS times ten to the power `point`: "1.5e+20" has digits "15" and
  // point 1 + 20 = 21.
  point += exponent;
  // Each leading zero dropped moves the point left: "0.05" starts as digits "005" with point 1 and
  // ends as "5" with point -1, which prints as "0.05".
  while (digits.size() > 1 && digits.front() == '0') {
    digits.erase(0, 1);
    --point;
  }
  // Only zeros after the decimal point may go; the zeros of "1500" are part of the number, and
  // point 4 keeps them.
  while (digits.size() > 1 && digits.back() == '0' && static_cast<int>(digits.size()) > point) {
    digits.pop_back();
  }
  std::string plain;
  if (digits == "0") {
    plain = "0.0";
  } else if (point <= 0) {
    plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    plain = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    plain = digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + plain : plain;
}

std::string quoted(std::string_view text) {
  return vesk_log::debug_quoted(text);
}

std::string describe_null() {
  return "null";
}
std::string describe_boolean(bool value) {
  return fmt::format("boolean `{}`", value);
}
std::string describe_unsigned(std::uint64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string describe_signed(std::int64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string describe_float(double value) {
  return fmt::format("floating point `{}`", float_text(value));
}
std::string describe_string(std::string_view value) {
  return "string " + quoted(value);
}

// With describe_unsigned(3) as `found` and "a string" as `expected`, this gives "invalid type:
// integer `3`, expected a string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}
std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}
std::string unknown_variant(std::string_view name, std::string_view expected) {
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

std::string elements_in_sequence(std::size_t count) {
  return count == 1 ? std::string("1 element in sequence")
                    : fmt::format("{} elements in sequence", count);
}

}  // namespace vesk_script_protocol::errors
