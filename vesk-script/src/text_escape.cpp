/*
 * Walks UTF-8 text one code point at a time to escape it or reduce it to its words. decode_at
 * drives both loops: it yields a code point and the number of bytes to advance, which is at least
 * 1, so broken input cannot stall them. append_escaped serves the quoted and the unquoted form,
 * which differ only in how they treat quotes and backslashes.
 */
#include "text_escape.hpp"

#include <fmt/core.h>

#include <cstdint>

namespace vesk_script {

namespace {

// The code point at `at` and its length in bytes; a byte that starts no valid sequence reads as
// U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs this many bytes; anything lower is an overlong form. C3 A9 gives
  // (3 << 6) | 0x29 = 0xE9 and passes, while C0 80 gives 0, below 0x80, and is refused.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Also refuses surrogates and values beyond the Unicode range. Length 1 makes the caller try
  // again at the very next byte.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {0xFFFD, 1};
  }
  return {value, length};
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Characters that show nothing or move text around: controls, format and separator marks.
bool is_non_printing(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

void append_escaped(std::string& out, std::string_view text, bool quotes) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode_at(text, at);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (quotes && c == '"') {
      out += "\\\"";
    } else if (quotes && c == '\\') {
      out += "\\\\";
    } else if (is_non_printing(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (c == 0xFFFD && length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) {
      // Only a broken byte gets here. A genuine U+FFFD in the text is three bytes long and is
      // copied as it stands.
      out += "\\u{fffd}";
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  append_escaped(out, text, false);
  return out;
}

std::string label_words(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode_at(text, at);
    if (is_whitespace(c)) {
      // Remembers a blank only once a word has been written, and it is added only before the next
      // word. So "  Save \n all " becomes "Save all", with nothing at either end.
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out += ' ';
      pending_blank = false;
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace vesk_script
