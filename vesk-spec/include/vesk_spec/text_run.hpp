// A styled byte range of a text, as labels, text builders and the rich-text codecs exchange it,
// and the check that a list of runs fits its text.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk_spec/boxed.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/styled/run_style.hpp"
#include "vesk_spec/text_decoration.hpp"

namespace vesk_spec {

// The range [start, end) counts bytes of the UTF-8 text. Absent colours and decorations mean the
// run sets none of its own. Links, colours and decorations are rare next to plain and emphasised
// runs, so each is held on the heap and costs a pointer while unset: a label keeps a few runs in
// every copy of its record, and a long document has many labels.
struct TextRun {
  FontSpec font;
  Boxed<std::string> link;
  Boxed<ink::Ink> color;
  Boxed<ink::Ink> background;
  Boxed<TextDecoration> underline;
  Boxed<TextDecoration> strikethrough;
  std::size_t start = 0;
  std::size_t end = 0;

  // The run's style with its text and background inks resolved against the calling thread's
  // current palette.
  styled::RunStyle style() const;

  bool operator==(const TextRun&) const = default;
};

// Success, or the first rule the runs break, as a message for logs: runs must lie inside the
// text on character boundaries, not be inverted, and ascend without overlapping.
std::expected<void, std::string> runs_are_valid(std::string_view text,
                                                std::span<const TextRun> runs);

// Whether `offset` is 0, the text's length or the offset of a byte that does not continue a
// UTF-8 sequence.
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace vesk_spec
