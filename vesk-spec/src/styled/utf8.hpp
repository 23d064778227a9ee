// UTF-8 helpers shared by the styled-text modules: decoding one character, encoding a code
// point, and repairing invalid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vesk_process/utf8.hpp>

namespace vesk_spec::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoded character: its code point and its length in bytes. An invalid sequence decodes
// as U+FFFD with the length of its maximal invalid prefix (at least one byte).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

inline Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t need = 0;
  char32_t code = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (at + i >= text.size() || (byte(at + i) & 0xC0) != 0x80) return {kReplacement, i};
    code = (code << 6) | (byte(at + i) & 0x3F);
    // Reject overlong forms, surrogates and values above U+10FFFF as early as the second byte
    // allows, so that the invalid prefix is as short as possible.
    if (i == 1 && need >= 2) {
      const char32_t top = code << (6 * (need - 1));
      if (top < min || (need == 2 && top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) {
        return {kReplacement, 1};
      }
    }
  }
  return {code, need + 1};
}

// Encoding is the process library's (surrogates and values past U+10FFFF become U+FFFD).
using vesk_process::utf8::append;

inline bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (d.code == kReplacement && !(d.length == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
    i += d.length;
  }
  return true;
}

// `text` itself when it is valid UTF-8, else a copy in `storage` with every invalid sequence
// replaced by U+FFFD.
inline std::string_view repaired(std::string_view text, std::string& storage) {
  if (is_valid(text)) return text;
  storage.clear();
  storage.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (d.code == kReplacement) {
      append(storage, kReplacement);
    } else {
      storage.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return storage;
}

// The length of the character starting at `at`, a lone invalid byte counting as one.
inline std::size_t char_length(std::string_view text, std::size_t at) {
  return decode(text, at).length;
}

}  // namespace vesk_spec::utf8
