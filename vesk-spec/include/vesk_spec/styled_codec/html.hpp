// HTML reader and writer of styled text: a tolerant tag scanner for a fixed set of block and
// inline elements, a few CSS properties and character entities, and a writer of p and li
// paragraphs with inline elements and styled spans.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk_geometry/color.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/styled/styled_text.hpp"

namespace vesk_spec::styled_codec {

// Never fails; markup it does not know changes no style.
styled::StyledText html_to_styled(std::string_view html, const Font& base_font, double base_size);

// One p (or li for list items) per paragraph; the writer cannot fail.
std::string styled_to_html(const styled::StyledText& styled, const Font& base_font,
                           double base_size);

// Whether an element name (compared ASCII case-insensitively) is one of the block elements p,
// li, ul, ol, h1 to h6, div, pre and blockquote.
bool is_block(std::string_view name);

// The value of the attribute `name` in the text of a tag (everything between "<" and ">"):
// attribute names are matched whole and case-insensitively, the value is quoted or runs to the
// next white space, and its character entities are decoded. Nothing when the attribute is
// absent or its value is missing or unterminated.
std::optional<std::string> attr(std::string_view tag, std::string_view name);

// "rgb(r, g, b)" with components 0..255, or any text `vesk_geometry::Color::parse` reads.
std::optional<vesk_geometry::Color> parse_css_color(std::string_view value);

// Appends `text` with "&", "<", ">" and the double quote written as entities.
void escape_html(std::string_view text, std::string& out);

}  // namespace vesk_spec::styled_codec
