// Locale tags and pseudo-localisation.
#include <vesk_localization/tags.hpp>

namespace vesk_localization {

// Cuts and rewrites locale tags as plain text, without checking that they name a real locale, and
// pseudo-localises or cleans UTF-8 text. The functions that cut tags look for hyphens, so a tag
// with underscores has to pass through normalize first.
std::string normalize(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

std::string base_locale(std::string_view tag) {
  // When "-u-" is absent, find gives npos and substr keeps the whole tag.
  return std::string(tag.substr(0, tag.find("-u-")));
}

std::string language_of(std::string_view tag) {
  return std::string(tag.substr(0, tag.find('-')));
}

bool is_pseudo(std::string_view tag) {
  return tag.size() > 2 && tag.ends_with("-XA");
}

std::string pseudolocalize(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 16);
  // Going byte by byte is enough: bytes of multi-byte UTF-8 characters do not equal an ASCII
  // letter and are copied unchanged.
  for (char c : text) {
    switch (c) {
      case 'A':
        out += "\u00C1";
        break;
      case 'E':
        out += "\u00C9";
        break;
      case 'I':
        out += "\u00CD";
        break;
      case 'O':
        out += "\u00D3";
        break;
      case 'U':
        out += "\u00DA";
        break;
      case 'Y':
        out += "\u00DD";
        break;
      case 'a':
        out += "\u00E1";
        break;
      case 'e':
        out += "\u00E9";
        break;
      case 'i':
        out += "\u00ED";
        break;
      case 'o':
        out += "\u00F3";
        break;
      case 'u':
        out += "\u00FA";
        break;
      case 'y':
        out += "\u00FD";
        break;
      default:
        out += c;
    }
  }
  // The tail lengthens even an empty text and adds characters outside Latin script.
  out += " \u30FB\u30ED\u30F3\u30B0";
  return out;
}

std::string strip_isolates(std::string_view text) {
  static constexpr std::string_view kFirst = "\u2068";
  static constexpr std::string_view kPop = "\u2069";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kFirst) || rest.starts_with(kPop)) {
      // Both marks take three bytes in UTF-8.
      i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace vesk_localization
