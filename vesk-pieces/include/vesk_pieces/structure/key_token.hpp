// Row identity of keyed sources: a 64-bit token hashed from a row's key. Equal tokens mean the
// same row, whatever the keys were; tokens are only ever compared for equality.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk_pieces::structure {

// SipHash-1-3 with both keys 0 over `message`: one compression round per 8-byte little-endian
// word, three finalisation rounds; the last word carries the length modulo 256 in its top byte.
std::uint64_t siphash13(std::span<const std::uint8_t> message);

// The token of a text key: the hash of its UTF-8 bytes followed by one byte 0xFF.
std::uint64_t key_token(std::string_view key);
inline std::uint64_t key_token(const std::string& key) {
  return key_token(std::string_view(key));
}
inline std::uint64_t key_token(const char* key) {
  return key_token(std::string_view(key));
}

// The token of an unsigned 64-bit key: the hash of its 8 little-endian bytes.
std::uint64_t key_token(std::uint64_t key);

}  // namespace vesk_pieces::structure
