#include "vesk_spec/controls/stepper.hpp"

#include <charconv>
#include <cmath>

#include "vesk_log/fatal.hpp"

namespace vesk_spec::controls::stepper {

std::string fmt_value(std::uint64_t decimals, double value) {
  if (decimals > 65535) vesk::fatal("Formatting argument out of range");
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // to_chars gives exact digits at every precision and ignores the C locale (libfmt 9 drops a
  // digit past a few hundred decimals). Integer part of a double: at most 309 digits.
  std::string text(decimals + 312, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, static_cast<int>(decimals));
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

std::string value_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text(330, '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

}  // namespace vesk_spec::controls::stepper
