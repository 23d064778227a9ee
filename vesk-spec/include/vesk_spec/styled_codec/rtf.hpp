// RTF reader and writer of styled text: character formatting, colour table, monospaced fonts,
// Unicode and code-page escapes, paragraph alignment, indent and spacing.
#pragma once

#include <string>
#include <string_view>

#include "vesk_spec/font.hpp"
#include "vesk_spec/styled/styled_text.hpp"

namespace vesk_spec::styled_codec {

// Never fails: destinations it does not know and malformed input degrade to dropped or literal
// text. `\'XX` escapes and 8-bit bytes are read in the document's `\ansicpg` code page
// (Windows-1252 when none is given), and `\ucN` sets how much fallback text follows `\uN`.
styled::StyledText rtf_to_styled(std::string_view rtf, const Font& base_font, double base_size);

// Seven-bit RTF: a header with the font and colour tables, then one `\pard` paragraph per
// paragraph of the text. Links, decoration colours and font families of runs are not written.
std::string styled_to_rtf(const styled::StyledText& styled, const Font& base_font,
                          double base_size);

}  // namespace vesk_spec::styled_codec
