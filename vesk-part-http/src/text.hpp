// Text helpers of the HTTP client's sources: ASCII case, Unicode white-space trimming.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk_part_http::text {

inline char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// The text without white space (the Unicode White_Space characters) at either end.
std::string_view trim(std::string_view text);

// True for a header name or value that could split a request: CR, LF or NUL inside. One pass
// over the text, eight bytes at a time: a word has a zero byte exactly when
// (w - 0x01…01) & ~w & 0x80…80 is not zero, and a byte equal to CR or LF is a zero byte of the
// word XORed with that byte repeated.
inline bool has_line_break_or_nul(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const auto has_zero_byte = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    if (has_zero_byte(w) || has_zero_byte(w ^ (kOnes * '\r')) || has_zero_byte(w ^ (kOnes * '\n'))) {
      return true;
    }
  }
  for (; left > 0; ++at, --left) {
    if (*at == '\r' || *at == '\n' || *at == '\0') return true;
  }
  return false;
}

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

}  // namespace vesk_part_http::text
