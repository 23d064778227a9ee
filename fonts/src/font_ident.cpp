/*
 * Maps a font name to an identifier in one pass over its decoded UTF-8 characters, then adds the
 * prefix if the first one needs it.
 */
#include <vesk_fonts/font_ident.hpp>
#include <vesk_process/utf8.hpp>

namespace vesk_fonts {

std::string font_ident(std::string_view name) {
  std::string ident;
  ident.reserve(name.size() + 1);
  for (std::size_t at = 0; at < name.size();) {
    const vesk_process::utf8::Decoded decoded = vesk_process::utf8::decode(name, at);
    const char32_t c = decoded.code;
    if (decoded.valid && c >= U'A' && c <= U'Z') {
      ident.push_back(static_cast<char>(c - U'A' + 'a'));
    } else if (decoded.valid && ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'))) {
      ident.push_back(static_cast<char>(c));
    } else {
      ident.push_back('_');
    }
    // Steps over the whole character, so the two bytes of "É" give one underscore: "Émile" becomes
    // "_mile", then "r_mile".
    at += decoded.length;
  }
  if (!ident.empty() && ident.front() >= 'a' && ident.front() <= 'z') return ident;
  std::string prefixed;
  prefixed.reserve(ident.size() + 1);
  prefixed.push_back('r');
  prefixed += ident;
  return prefixed;
}

}  // namespace vesk_fonts
