// Secret: an owned byte buffer for passwords and tokens. Its debug form shows only its length,
// and its whole buffer is overwritten with zeros before the memory is released.
#pragma once

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk_part_keychain {

class Secret {
 public:
  // An empty secret.
  Secret() = default;
  // Copies the text's bytes.
  static Secret from(std::string_view text);
  // Copies the bytes.
  static Secret from_bytes(std::span<const std::uint8_t> bytes);

  // Cloning copies the bytes into a buffer of its own.
  Secret(const Secret& other);
  Secret& operator=(const Secret& other);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  // Clears the buffer over its whole capacity, then releases it.
  ~Secret();

  // The bytes viewed as text when they are valid UTF-8, else nothing.
  std::optional<std::string_view> as_str() const;
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Compares in time that depends only on the lengths.
  friend bool operator==(const Secret& a, const Secret& b);

 private:
  void release() noexcept;

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The debug form: "Secret(5 bytes)". Never the content.
std::string to_string(const Secret& secret);
// Writes the debug form (test output, diagnostics).
std::ostream& operator<<(std::ostream& out, const Secret& secret);

}  // namespace vesk_part_keychain

template <>
struct fmt::formatter<vesk_part_keychain::Secret> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const vesk_part_keychain::Secret& secret, Context& context) const {
    return fmt::formatter<std::string_view>::format(vesk_part_keychain::to_string(secret), context);
  }
};
