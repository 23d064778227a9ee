// A JSON value as the automation protocol carries it: null, boolean, number (unsigned, signed or
// float, as classified when read), string, array or object. Objects hold each key once and keep
// their members in ascending byte order of the keys. The value owns its data.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_script_protocol {

class JsonValue {
 public:
  enum class Kind { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

  JsonValue() noexcept;
  JsonValue(std::nullptr_t) noexcept;
  JsonValue(bool value) noexcept;
  template <std::integral T>
  requires(!std::same_as<T, bool>) JsonValue(T value)
  noexcept {
    if constexpr (std::is_signed_v<T>) {
      init_signed(static_cast<std::int64_t>(value));
    } else {
      init_unsigned(static_cast<std::uint64_t>(value));
    }
  }
  template <std::floating_point T>
  JsonValue(T value) noexcept {
    init_float(static_cast<double>(value));
  }
  JsonValue(std::string value);
  JsonValue(std::string_view value);
  JsonValue(const char* value);

  // An array of the given elements, or an object of the given members.
  static JsonValue array(std::vector<JsonValue> elements);
  static JsonValue object(std::map<std::string, JsonValue> members);

  // Reads one JSON text; none when it is not exactly one well-formed value. Repeated keys keep
  // their last value.
  static std::optional<JsonValue> parse(std::string_view text);

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  Kind kind() const noexcept;
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_number() const noexcept {
    auto k = kind();
    return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float;
  }

  // Accessors of the held value; each gives its type's zero or empty value for another kind.
  bool as_boolean() const noexcept;
  std::uint64_t as_unsigned() const noexcept;
  std::int64_t as_signed() const noexcept;
  double as_double() const noexcept;  // any number, converted
  std::string_view as_string() const noexcept;
  std::vector<JsonValue> elements() const;
  std::vector<std::pair<std::string, JsonValue>> members() const;  // in key order

  // Compact JSON text, object keys in byte order, NaN and infinities written as null and text
  // that is not UTF-8 written with U+FFFD in place of the bad bytes.
  std::string dump() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b) noexcept;

 private:
  friend struct JsonAccess;
  void init_signed(std::int64_t value) noexcept;
  void init_unsigned(std::uint64_t value) noexcept;
  void init_float(double value) noexcept;

  // Holds the JSON library's value in place; its type stays out of this header.
  alignas(8) unsigned char storage_[16];
};

// Named arguments of a catalogue message: names in ascending order, values any JSON.
using ArgumentMap = std::map<std::string, JsonValue>;

}  // namespace vesk_script_protocol
