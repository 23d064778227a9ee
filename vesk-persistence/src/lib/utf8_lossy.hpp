// UTF-8 text made well-formed: each ill-formed sequence (its longest valid prefix, at least one
// byte) becomes one U+FFFD.
#pragma once

#include <vesk_log/utf8.hpp>

#include <string>
#include <string_view>

namespace vesk_persistence::detail {

inline bool is_valid_utf8(std::string_view text);

inline std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    }
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t good = 1;
    while (good < length && i + good < n) {
      const unsigned char next = at(i + good);
      const unsigned char lo = good == 1 ? low : 0x80;
      const unsigned char hi = good == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++good;
    }
    if (good == length) {
      out.append(text.substr(i, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += good;
  }
  return out;
}

inline bool is_valid_utf8(std::string_view text) {
  return vesk_log::is_valid_utf8(text);
}

}  // namespace vesk_persistence::detail
