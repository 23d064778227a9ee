// Reading the family and PostScript names of a font straight from its name table (TrueType,
// OpenType and the first font of a collection), without any font library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk_fonts {

struct FontNames {
  std::string family;                     // the typographic family, else the family
  std::optional<std::string> postscript;  // the PostScript name, when present

  friend bool operator==(const FontNames&, const FontNames&) = default;
};

// The names of a font file given as its bytes; nothing when the bytes are not a font file this
// reader understands or carry no family name. Reads in place and never reads past the data.
std::optional<FontNames> parse_font_names(std::span<const std::uint8_t> bytes);

}  // namespace vesk_fonts
