// The error of operations that pass values between the framework and the platform runtime.
// Four cases, in this order; only Message carries a text of its own.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_bridge {

class Error {
 public:
  enum class Kind : std::uint8_t { Unsupported, Message, InvalidUtf8, Unavailable };

  static Error unsupported() { return Error(Kind::Unsupported, {}); }
  static Error message(std::string text) { return Error(Kind::Message, std::move(text)); }
  static Error invalid_utf8() { return Error(Kind::InvalidUtf8, {}); }
  static Error unavailable() { return Error(Kind::Unavailable, {}); }

  Kind kind() const noexcept { return kind_; }
  // The display text: "unsupported on this platform", the message itself, "invalid UTF-8 across
  // the bridge" or "platform runtime unavailable".
  std::string_view text() const noexcept;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace vesk_bridge

template <>
struct fmt::formatter<vesk_bridge::Error> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const vesk_bridge::Error& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(error.text(), context);
  }
};
