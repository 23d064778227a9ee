// Markdown reader and writer of styled text. The format is line based: every line is one
// paragraph (block quotes, bullet and numbered items nested by indentation, ATX headings), and
// the inline markup of a line is read by `vesk_spec::markdown::parse`.
#pragma once

#include <string>
#include <string_view>

#include "vesk_spec/font.hpp"
#include "vesk_spec/styled/styled_text.hpp"

namespace vesk_spec::styled_codec {

// Never fails. Numbered items are numbered as the block parser numbers them: the first item
// of a run at a level takes its written number, the next ones count on.
styled::StyledText markdown_to_styled(std::string_view markdown, const Font& base_font,
                                      double base_size);

// One line per paragraph. Text that would read back as markup (emphasis characters, brackets,
// and a line start that looks like a list item, heading or quote) is escaped.
std::string styled_to_markdown(const styled::StyledText& styled, const Font& base_font,
                               double base_size);

}  // namespace vesk_spec::styled_codec
