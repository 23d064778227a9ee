// The keychain's error: fourteen kinds, each with its display text; `Platform` also carries the
// store's own words.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vesk_part_keychain {

// The largest secret `set` stores.
inline constexpr std::size_t kMaxSecretBytes = 65536;

struct KeychainError {
  // The kinds keep this order.
  enum Kind : std::uint8_t {
    BadKey,
    EmptyReason,
    TooLarge,
    NotFound,
    NeedsPresence,
    Dismissed,
    VerificationFailed,
    BiometryLockout,
    NoPasscode,
    Unreadable,
    Locked,
    Unreachable,
    Unsupported,
    Platform,
  };

  KeychainError(Kind kind) : kind(kind) {}  // NOLINT: a kind is an error
  static KeychainError platform(std::string text) {
    KeychainError error(Platform);
    error.text = std::move(text);
    return error;
  }

  Kind kind;
  std::string text;  // Platform only

  friend bool operator==(const KeychainError&, const KeychainError&) = default;
};

// The kind's name ("NotFound").
std::string_view kind_name(KeychainError::Kind kind);

// The display text: "no item with this key", "the secret is larger than 65536 bytes",
// "platform error: …".
std::string to_string(const KeychainError& error);
std::ostream& operator<<(std::ostream& out, const KeychainError& error);

}  // namespace vesk_part_keychain

template <>
struct fmt::formatter<vesk_part_keychain::KeychainError> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const vesk_part_keychain::KeychainError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(vesk_part_keychain::to_string(error), context);
  }
};
