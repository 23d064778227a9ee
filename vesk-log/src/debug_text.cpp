/*
 * Copies a text byte by byte between double quotes, using short escapes where they exist and
 * hexadecimal ones for other control bytes.
 */
#include <vesk_log/debug_text.hpp>

#include <fmt/format.h>

namespace vesk_log {

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    // Where `char` is signed, UTF-8 bytes from 0x80 up would be negative and wrongly pass the `<
    // 0x20` test.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace vesk_log
