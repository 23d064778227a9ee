// Text helpers of the HTTP client's sources: ASCII case, Unicode white-space trimming.
#pragma once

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
// over the text (a search for any of a set looks each byte up in the set).
inline bool has_line_break_or_nul(std::string_view text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
  }
  return false;
}

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

}  // namespace vesk_part_http::text
