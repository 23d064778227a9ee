/*
 * Walks UTF-8 text one code point at a time to trim its ends and count its characters. Positions
 * are byte offsets, and trimming returns a view into the caller's bytes.
 */
#include "text_trim.hpp"

#include "utf8.hpp"

namespace vesk_spec::detail {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = 0;
    const auto c = decode_utf8(text, start, length);
    if (!c || !is_unicode_whitespace(*c)) break;
    start += length;
  }
  std::size_t end = text.size();
  while (end > start) {
    // The last character begins at most three continuation bytes before the end.
    std::size_t lead = end - 1;
    // For a final U+3000, bytes E3 80 80, this steps back twice and stops on E3.
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    std::size_t length = 0;
    const auto c = decode_utf8(text, lead, length);
    // The decoded character must end exactly at end; otherwise stray continuation bytes follow it,
    // and they are kept.
    if (!c || lead + length != end || !is_unicode_whitespace(*c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 1;
    // A failed decode still advances one byte, so the loop always ends.
    if (!decode_utf8(text, pos, length)) length = 1;
    pos += length;
    ++count;
  }
  return count;
}

}  // namespace vesk_spec::detail
