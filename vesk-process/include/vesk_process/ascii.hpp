// ASCII-only character helpers for protocol texts (schemes, tags, keywords), where Unicode case
// rules must not apply.
#pragma once

#include <string>
#include <string_view>

namespace vesk_process::ascii {

inline bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A–Z lowered; every other byte kept.
inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace vesk_process::ascii
