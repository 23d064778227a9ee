// Helpers shared by the rich-text readers and writers: heading scales, number rounding, colour
// bytes, and the paragraph style a writer gives a paragraph.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <vesk_process/ascii.hpp>
#include "vesk_geometry/color.hpp"
#include "vesk_spec/styled/run_style.hpp"
#include "vesk_spec/styled/styled_text.hpp"

namespace vesk_spec::styled_codec::detail {

// Scales of headings of levels 1 to 6.
inline constexpr double kHeadingScales[6] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};

// Rounded half away from zero, limited to what a 64-bit integer holds; not-a-number gives 0.
inline std::int64_t round_to_integer(double value) {
  if (!(value == value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9.2e18) return static_cast<std::int64_t>(9.2e18);
  if (rounded <= -9.2e18) return static_cast<std::int64_t>(-9.2e18);
  return static_cast<std::int64_t>(rounded);
}

// A colour component clamped to 0..1 (not-a-number as 0), times 255, rounded half away from
// zero.
inline unsigned component_byte(double value) {
  const double unit = value >= 0 ? std::min(value, 1.0) : 0.0;
  return static_cast<unsigned>(std::round(unit * 255.0));
}

// The style a writer gives each paragraph [start, end) (its line feed excluded): the first
// paragraph run that starts at or before it and reaches its end, and at least one byte into it.
// Paragraphs must be asked for in text order; with valid paragraph runs the lookup walks them
// once, otherwise it searches them all.
class ParagraphStyles {
 public:
  explicit ParagraphStyles(const styled::StyledText& styled)
      : runs_(styled.paragraphs),
        sorted_(styled::paragraphs_are_valid(styled.text, styled.paragraphs).has_value()) {}

  styled::ParagraphStyle at(std::size_t start, std::size_t end) {
    const std::size_t reach = std::max(end, start + 1);
    if (!sorted_) {
      for (const styled::ParagraphRun& run : runs_) {
        if (run.start <= start && run.end >= reach) return run.style();
      }
      return {};
    }
    while (next_ < runs_.size() && runs_[next_].end <= start) ++next_;
    if (next_ < runs_.size() && runs_[next_].start <= start && runs_[next_].end >= reach) {
      return runs_[next_].style();
    }
    return {};
  }

 private:
  const std::vector<styled::ParagraphRun>& runs_;
  bool sorted_;
  std::size_t next_ = 0;
};

inline bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

inline constexpr auto& ascii_lower = vesk_process::ascii::lower;

// Appends the run [start, end) of a reader's output with the style, unless the range is empty
// or the style is the plain style of the base font.
inline void append_styled_run(styled::StyledText& out, const styled::RunStyle& style,
                              const Font& base_font, std::size_t start, std::size_t end) {
  if (start >= end || style == styled::RunStyle::plain(base_font)) return;
  TextRun run;
  run.font = style.font;
  run.link = style.link;
  if (style.color) run.color = ink::Ink(*style.color);
  if (style.background) run.background = ink::Ink(*style.background);
  run.underline = style.underline;
  run.strikethrough = style.strikethrough;
  run.start = start;
  run.end = end;
  out.runs.push_back(std::move(run));
}

}  // namespace vesk_spec::styled_codec::detail
