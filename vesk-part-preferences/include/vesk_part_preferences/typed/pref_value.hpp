// The text form of a typed preference's value: one encoding and one decoding per value type.
// Decoding answers nothing for a text it does not accept; nothing trims white space. Other
// libraries add value types by specialising PrefValue (the settings' appearance does).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_preferences::typed {

template <typename T>
struct PrefValue;

// A value type a preference can hold.
template <typename T>
concept Preferable = std::copy_constructible<T> && std::equality_comparable<T> &&
    requires(const T& value, std::string_view text) {
  { PrefValue<T>::encode(value) } -> std::same_as<std::string>;
  { PrefValue<T>::decode(text) } -> std::same_as<std::optional<T>>;
};

// "true" or "false"; only those two texts decode.
template <>
struct PrefValue<bool> {
  static std::string encode(bool value);
  static std::optional<bool> decode(std::string_view text);
};

// Decimal, "-" when negative; decodes an optional single "+" or "-" and then decimal digits only,
// within the type's range.
template <>
struct PrefValue<std::int32_t> {
  static std::string encode(std::int32_t value);
  static std::optional<std::int32_t> decode(std::string_view text);
};
template <>
struct PrefValue<std::int64_t> {
  static std::string encode(std::int64_t value);
  static std::optional<std::int64_t> decode(std::string_view text);
};

// Decimal; decodes an optional single "+" and then decimal digits only, within the type's range.
template <>
struct PrefValue<std::uint32_t> {
  static std::string encode(std::uint32_t value);
  static std::optional<std::uint32_t> decode(std::string_view text);
};
template <>
struct PrefValue<std::uint64_t> {
  static std::string encode(std::uint64_t value);
  static std::optional<std::uint64_t> decode(std::string_view text);
};

// The shortest decimal text that reads back to the same number ("1" for one, "inf", "-inf",
// "nan"); decodes the standard decimal floating-point syntax (an optional sign, digits with an
// optional point and exponent, or infinity and not-a-number in any case).
template <>
struct PrefValue<double> {
  static std::string encode(double value);
  static std::optional<double> decode(std::string_view text);
};

// The text itself, both ways.
template <>
struct PrefValue<std::string> {
  static std::string encode(const std::string& value) { return value; }
  static std::optional<std::string> decode(std::string_view text) { return std::string(text); }
};

}  // namespace vesk_part_preferences::typed
