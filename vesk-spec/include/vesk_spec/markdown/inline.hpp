// Inline Markdown: turns the text of a paragraph or line into display text plus styled runs
// (bold, italic, strikethrough, code, links), honouring backslash escapes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/font.hpp"
#include "vesk_spec/text_run.hpp"

namespace vesk_spec::markdown {

// Display text with its runs, ranges relative to the display text, ascending and disjoint.
struct InlineText {
  std::string text;
  std::vector<TextRun> runs;

  bool operator==(const InlineText&) const = default;
};

// Never fails: unclosed markers are literal text. Runs use `base_font`; links are underlined
// in the system link colour. Nesting is limited to a fixed depth and the work spent on markers
// that never close is bounded by the input's length, so any input parses in near linear time.
// Invalid UTF-8 is read with U+FFFD in place of each bad sequence.
InlineText parse(std::string_view text, const Font& base_font);

}  // namespace vesk_spec::markdown
