// Model keys and their 64-bit handles. An integer key below 2^63 is its own handle; every other
// key (a UUID, a text, a pair of numbers, or an integer of 2^63 and above) is interned once in
// the process-wide wide-key table, and its handle is its index there with the top bit set.
#pragma once

#include <fmt/core.h>

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesk_model {

// The top bit of a handle: set for interned (wide) keys, clear for small integer keys.
inline constexpr std::uint64_t kWideBit = std::uint64_t{1} << 63;

// The row key that stands for the structure of a store (its set and order of rows).
inline constexpr std::uint64_t kStructureKey = ~std::uint64_t{0};

// A 128-bit UUID, most significant half first.
struct Uuid {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// The key of a field: a 64-bit hash of the field name's bytes (start 0xcbf29ce484222325; per
// byte: xor, then multiply by 0x1000000001b3 modulo 2^64). Model persistence computes the same
// keys for its relation fields.
constexpr std::uint64_t field_key(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x1000000001b3ull;
  }
  return hash;
}

class WideKey;

class Key {
 public:
  enum class Kind : std::uint8_t { Int, Uuid, Text, Pair };

  static Key integer(std::uint64_t value) { return Key(Kind::Int, value, 0, nullptr); }
  static Key uuid(Uuid value) { return Key(Kind::Uuid, value.high, value.low, nullptr); }
  // A Text key holding a new shared copy of `text`.
  static Key text(std::string_view text);
  // A Text key sharing `text` (which must not be null).
  static Key text(std::shared_ptr<const std::string> text);
  static Key pair(std::uint64_t first, std::uint64_t second) {
    return Key(Kind::Pair, first, second, nullptr);
  }

  Kind kind() const { return kind_; }
  // The payload of each kind; asking for another kind's payload gives zeros or empty text.
  std::uint64_t int_value() const { return kind_ == Kind::Int ? a_ : 0; }
  Uuid uuid_value() const { return kind_ == Kind::Uuid ? Uuid{a_, b_} : Uuid{}; }
  std::string_view text_value() const {
    return text_ ? std::string_view(*text_) : std::string_view();
  }
  const std::shared_ptr<const std::string>& shared_text() const { return text_; }
  std::pair<std::uint64_t, std::uint64_t> pair_value() const {
    return kind_ == Kind::Pair ? std::pair{a_, b_} : std::pair<std::uint64_t, std::uint64_t>{};
  }

  // The key's handle. An Int below 2^63 is its own handle with no table access; any other key is
  // interned on first use. An Int of 2^63 and above is interned too, so that it never aliases the
  // handle of another key; of_handle gives it back as the same Int.
  std::uint64_t handle() const {
    if (kind_ == Kind::Int && a_ < kWideBit) return a_;
    return wide_handle();
  }

  // The key behind a handle: Int for a handle with the top bit clear; the interned key when the
  // index is in the wide-key table; nothing otherwise.
  static std::optional<Key> of_handle(std::uint64_t handle);

  // Texts compare by their bytes.
  friend bool operator==(const Key& a, const Key& b);

 private:
  friend class WideKey;
  Key(Kind kind, std::uint64_t a, std::uint64_t b, std::shared_ptr<const std::string> text)
      : kind_(kind), a_(a), b_(b), text_(std::move(text)) {}
  std::uint64_t wide_handle() const;

  Kind kind_ = Kind::Int;
  std::uint64_t a_ = 0;
  std::uint64_t b_ = 0;
  std::shared_ptr<const std::string> text_;
};

// The interned form of a key that is not a small integer. Two wide keys are equal when their
// kinds match and their payloads are equal (texts: the same bytes).
class WideKey {
 public:
  // Int holds integer keys of 2^63 and above.
  enum class Kind : std::uint8_t { Uuid, Text, Pair, Int };

  // The wide form of a key; a text is shared, not copied. An Int key below 2^63 has no wide form
  // and becomes nothing.
  static std::optional<WideKey> of(const Key& key);

  Kind kind() const { return kind_; }
  Key to_key() const;
  std::size_t hash() const;
  friend bool operator==(const WideKey& a, const WideKey& b);

 private:
  WideKey(Kind kind, std::uint64_t a, std::uint64_t b, std::shared_ptr<const std::string> text)
      : kind_(kind), a_(a), b_(b), text_(std::move(text)) {}
  Kind kind_;
  std::uint64_t a_ = 0;
  std::uint64_t b_ = 0;
  std::shared_ptr<const std::string> text_;
};

// The handle of a wide key, interning it if new. Callable from any thread. A poisoned table
// (a thread failed while changing it) stops the program with "key interner poisoned".
std::uint64_t intern_wide(const WideKey& key);

// The number of keys in the wide-key table.
std::size_t interned_keys();

// The display text of a key: an Int in decimal, a Uuid as 36 lower-case characters with hyphens
// after the 8th, 12th, 16th and 20th digit, a Text as itself, a Pair as "first:second".
std::string to_string(const Key& key);

// Conversion into a model key: texts become Text keys holding a new shared copy, a Key a copy.
inline Key as_key(std::string_view text) {
  return Key::text(text);
}
inline Key as_key(const std::string& text) {
  return Key::text(std::string_view(text));
}
inline Key as_key(const char* text) {
  return Key::text(std::string_view(text));
}
inline Key as_key(const Key& key) {
  return key;
}

template <typename T>
concept AsKey = requires(const T& value) {
  { as_key(value) } -> std::same_as<Key>;
};

}  // namespace vesk_model

template <>
struct fmt::formatter<vesk_model::Key> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const vesk_model::Key& key, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", vesk_model::to_string(key));
  }
};

template <>
struct std::hash<vesk_model::WideKey> {
  std::size_t operator()(const vesk_model::WideKey& key) const noexcept { return key.hash(); }
};
