/*
 * Hashes string and integer keys to 64-bit tokens with SipHash-1-3, and raises the fatal error for
 * a keyed source that is borrowed while already borrowed.
 */
#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/key_token.hpp>

#include <vesk_core/siphash.hpp>
#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

namespace vesk_pieces::structure {

namespace detail {

void fail_borrowed(const char* what) {
  vesk::fatal(fmt::format(
      "vesk-pieces: the {} of a keyed source is already borrowed (a key function refreshed "
      "the source it belongs to)",
      what));
}

}  // namespace detail

std::uint64_t siphash13(std::span<const std::uint8_t> message) {
  vesk_core::SipHasher13 hasher;
  hasher.write(message);
  return hasher.finish();
}

std::uint64_t key_token(std::string_view key) {
  static constexpr std::uint8_t kEnd[1] = {0xFF};
  vesk_core::SipHasher13 hasher;
  hasher.write(key);
  // UTF-8 text never holds 0xFF, so this byte marks the key's end.
  hasher.write(kEnd);
  return hasher.finish();
}

std::uint64_t key_token(std::uint64_t key) {
  std::uint8_t bytes[8];
  // Low byte first on any machine: 0x0102 is hashed as 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(key >> (8 * i));
  return siphash13(bytes);
}

}  // namespace vesk_pieces::structure
