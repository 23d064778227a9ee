#include "vesk_spec/renderer.hpp"

#include <fmt/core.h>

#include <vesk_log/log.hpp>

namespace vesk_spec {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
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
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace detail {

void warn_duplicate_renderer(std::string_view kind) {
  vesk_log::warn("vesk_spec", "duplicate renderer for piece kind {} — later registration wins",
                 debug_quoted(kind));
}

}  // namespace detail

}  // namespace vesk_spec
