/*
 * Edits, checks and queries text whose styling lives beside it as byte ranges: character runs and
 * paragraph runs over one UTF-8 string. An edit goes through splice, which changes the string
 * first, and then reflow, which moves both lists and ends in clamp, so that the ranges are fitted
 * to the new text. Queries build on segments, which fills the gaps between runs with the plain
 * style, and on paragraph_bounds, which cuts the text at line feeds. Conversion to and from RTF,
 * HTML and Markdown is handed to the codecs with one shared base size.
 */
#include "vesk_spec/styled/styled_text.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "vesk_spec/styled_codec/html.hpp"
#include "vesk_spec/styled_codec/markdown.hpp"
#include "vesk_spec/styled_codec/rtf.hpp"

namespace vesk_spec::styled {

namespace {

constexpr double kBaseSize = 16.0;

// The largest character boundary at or below `offset`, which is first limited to the text.
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && !is_char_boundary(text, offset)) --offset;
  return offset;
}

// Both ends round down, so a range inside one character collapses and is dropped, while one that
// starts mid-character and ends after it grows to take the character whole. With a two-byte
// character at 0, the range 0..1 becomes 0..0 and goes, and 1..2 becomes 0..2.
template <typename Range>
void clamp_ranges(std::string_view text, std::vector<Range>& ranges) {
  for (Range& range : ranges) {
    range.start = floor_boundary(text, range.start);
    range.end = floor_boundary(text, range.end);
  }
  std::erase_if(ranges, [](const Range& range) { return range.start >= range.end; });
}

// `extend_at_end` is false when text typed at the end of a range must not join it: a paragraph
// run that ends with its line feed does not take the start of the next paragraph.
template <typename Range>
void reflow_ranges(std::vector<Range>& ranges, std::size_t s, std::size_t removed,
                   std::size_t inserted, bool extend_at_end) {
  const std::size_t e = s + removed;
  // Positions up to the edit stay, those inside the removed bytes fall back to its start, and
  // later ones shift by the change in length. With s 5, removed 3 and inserted 1, position 4
  // stays, 7 becomes 5, 8 becomes 6 and 10 becomes 8.
  const auto move = [&](std::size_t x) {
    if (x <= s) return x;
    if (x < e) return s;
    return x - removed + inserted;
  };
  for (Range& range : ranges) {
    range.start = move(range.start);
    range.end = move(range.end);
  }
  if (inserted == 0 || !extend_at_end) return;
  // Text typed at the end of a range takes that range's style. A range that began where the
  // text was typed (the next one, at a boundary between two) then begins after it, so that the
  // two do not overlap.
  bool extended = false;
  // With ranges 0..5 and 5..9 and three bytes inserted at 5, the move gives 0..5 and 5..12, and
  // this loop turns them into 0..8 and 8..12. It relies on ascending order, as the left range must
  // be met before the right one.
  for (Range& range : ranges) {
    if (range.end == s && range.start < s) {
      range.end = s + inserted;
      extended = true;
    } else if (extended && range.start == s && range.end > s) {
      // A range whose text was replaced from its start to its end comes out empty here and is
      // erased by the clamp in reflow.
      range.start = std::min(s + inserted, range.end);
    }
  }
}

// Reports the first range that breaks a rule, with its index. Neighbours may touch and an empty
// range passes. The length and inversion tests come before the character test, which then sees
// only offsets within the text.
template <typename Range>
std::expected<void, std::string> check_ranges(std::string_view text,
                                              std::span<const Range> ranges) {
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Range& range = ranges[i];
    if (range.start < previous_end) {
      return std::unexpected(fmt::format(
          "paragraph {} starts at {} but the previous ends at {} — paragraph runs must be "
          "ascending and non-overlapping",
          i, range.start, previous_end));
    }
    if (range.end > text.size()) {
      return std::unexpected(fmt::format("paragraph {} ends at {} but the text is {} bytes", i,
                                         range.end, text.size()));
    }
    if (range.end < range.start) {
      return std::unexpected(
          fmt::format("paragraph {} has an inverted range {}..{}", i, range.start, range.end));
    }
    if (!is_char_boundary(text, range.start) || !is_char_boundary(text, range.end)) {
      return std::unexpected(fmt::format(
          "paragraph {}'s range {}..{} splits a multi-byte character", i, range.start, range.end));
    }
    previous_end = range.end;
  }
  return {};
}

template <typename T>
void keep_if_equal(std::optional<T>& kept, const std::optional<T>& other) {
  // A field once reset stays reset, because an empty value that differs from the next one is reset
  // again.
  if (kept != other) kept.reset();
}

// Merges `other` into `merged` field by field, as the style common to both.
void merge_style(RunStyle& merged, const RunStyle& other) {
  keep_if_equal(merged.color, other.color);
  keep_if_equal(merged.background, other.background);
  keep_if_equal(merged.font.weight, other.font.weight);
  keep_if_equal(merged.link, other.link);
  keep_if_equal(merged.underline, other.underline);
  keep_if_equal(merged.strikethrough, other.strikethrough);
  FontSpec& f = merged.font;
  const FontSpec& g = other.font;
  f.italic = f.italic && g.italic;
  f.tabular_figures = f.tabular_figures && g.tabular_figures;
  f.monospace = f.monospace && g.monospace;
  f.small_caps = f.small_caps && g.small_caps;
  f.old_style_figures = f.old_style_figures && g.old_style_figures;
  // Scale and font have no unset state to show a difference, so they fall back to 1.0 and the body
  // font.
  if (f.scale != g.scale) f.scale = 1.0;
  if (!(f.font == g.font)) f.font = Font(Font::Kind::Body);
}

}  // namespace

std::string to_string(const TextRange& range) {
  return fmt::format("{}..{}", range.start, range.end);
}

StyledText StyledText::rtf(std::string_view rtf_text, const Font& base_font) {
  return styled_codec::rtf_to_styled(rtf_text, base_font, kBaseSize);
}
std::string StyledText::to_rtf(const Font& base_font) const {
  return styled_codec::styled_to_rtf(*this, base_font, kBaseSize);
}
StyledText StyledText::html(std::string_view html_text, const Font& base_font) {
  return styled_codec::html_to_styled(html_text, base_font, kBaseSize);
}
std::string StyledText::to_html(const Font& base_font) const {
  return styled_codec::styled_to_html(*this, base_font, kBaseSize);
}
StyledText StyledText::markdown(std::string_view markdown_text, const Font& base_font) {
  return styled_codec::markdown_to_styled(markdown_text, base_font, kBaseSize);
}
std::string StyledText::to_markdown(const Font& base_font) const {
  return styled_codec::styled_to_markdown(*this, base_font, kBaseSize);
}

std::expected<void, std::string> StyledText::validate() const {
  // The character runs come first, and an error in them hides one in the paragraph runs.
  if (auto checked = runs_are_valid(text, runs); !checked) return checked;
  return paragraphs_are_valid(text, paragraphs);
}

// Offsets past the end are limited to it, but one inside a character cancels the edit without a
// report, because cutting there would leave broken UTF-8.
void StyledText::splice(std::size_t start, std::size_t end, std::string_view replacement) {
  start = std::min(start, text.size());
  end = std::min(end, text.size());
  if (!is_char_boundary(text, start) || !is_char_boundary(text, end)) return;
  // An inverted range removes nothing and inserts at its start.
  const std::size_t removed = end > start ? end - start : 0;
  text.replace(start, removed, replacement);
  reflow(start, removed, replacement.size());
}

// Expects the text to hold the edit already; `offset` and `removed` describe the old text,
// `inserted` the new.
void StyledText::reflow(std::size_t offset, std::size_t removed, std::size_t inserted) {
  reflow_ranges(runs, offset, removed, inserted, true);
  // The byte before the edit is the same in the old and the new text, so it can be read after the
  // change. With a letter and a line feed styled 0..2 and a letter typed at 2, the paragraph range
  // stays 0..2 instead of growing to 0..3.
  const bool after_line_feed = offset > 0 && offset <= text.size() && text[offset - 1] == '\n';
  reflow_ranges(paragraphs, offset, removed, inserted, !after_line_feed);
  clamp();
}

void StyledText::clamp() {
  clamp_ranges(text, runs);
  clamp_ranges(text, paragraphs);
}

// Emits a plain segment for each gap, so ascending, non-overlapping runs give a gapless cover of
// the text. A run 2..4 in six bytes gives 0..2 plain, 2..4 styled and 4..6 plain. Empty text
// without runs gives no segments.
std::vector<Segment> StyledText::segments(const Font& base_font) const {
  std::vector<Segment> out;
  // Room for a gap before each run, the run itself and one plain tail.
  out.reserve(runs.size() * 2 + 1);
  std::size_t covered = 0;
  for (const TextRun& run : runs) {
    if (covered < run.start) out.push_back({{covered, run.start}, RunStyle::plain(base_font)});
    if (run.start < run.end) out.push_back({{run.start, run.end}, run.style()});
    covered = std::max(covered, run.end);
  }
  if (covered < text.size()) out.push_back({{covered, text.size()}, RunStyle::plain(base_font)});
  return out;
}

RunStyle StyledText::style_of(std::size_t start, std::size_t end, const Font& base_font) const {
  const std::vector<Segment> all = segments(base_font);
  // A caret takes the style of the segment to its left, the one that typed text would join. Only
  // where no segment begins before it, as at offset 0, does the segment to its right count. An
  // inverted range is treated as a caret at its start.
  if (start >= end) {
    const std::size_t caret = start;
    for (const Segment& s : all) {
      if (s.range.start < caret && s.range.end >= caret) return s.style;
    }
    for (const Segment& s : all) {
      if (s.range.start <= caret && caret < s.range.end) return s.style;
    }
    return RunStyle::plain(base_font);
  }
  std::optional<RunStyle> merged;
  for (const Segment& s : all) {
    // Segments that merely touch the selection are left out; gaps between runs take part with the
    // plain style.
    if (s.range.start >= end || s.range.end <= start) continue;
    if (!merged) {
      merged = s.style;
    } else {
      merge_style(*merged, s.style);
    }
  }
  return merged ? *merged : RunStyle::plain(base_font);
}

ParagraphStyle StyledText::paragraph_at(std::size_t offset) const {
  for (const ParagraphRun& run : paragraphs) {
    // The test is half-open, so the offset at which a run ends belongs to whatever follows it.
    if (run.start <= offset && offset < run.end) return run.style();
  }
  return {};
}

// Gives the style shared by the paragraphs the selection meets, or the default style when two of
// them differ. Paragraphs are found in the text and not in the runs, so an unstyled paragraph
// counts with the default style.
ParagraphStyle StyledText::paragraph_style_of(std::size_t start, std::size_t end) const {
  std::optional<ParagraphStyle> result;
  for (const TextRange& p : paragraph_bounds(text)) {
    const bool takes_part =
        start == end ? (p.start <= start && p.end >= start) : (p.start < end && p.end > start);
    if (!takes_part) continue;
    ParagraphStyle style;
    for (const ParagraphRun& run : paragraphs) {
      // The run has to cover the paragraph's first byte. The empty paragraph after a final line
      // feed has no byte and so finds no match among valid runs.
      if (run.start <= p.start && run.end >= p.start + 1) {
        style = run.style();
        break;
      }
    }
    if (!result) {
      result = style;
    } else if (!(style == *result)) {
      return {};
    }
  }
  return result.value_or(ParagraphStyle{});
}

std::expected<void, std::string> paragraphs_are_valid(std::string_view text,
                                                      std::span<const ParagraphRun> paragraphs) {
  return check_ranges(text, paragraphs);
}

// Expects runs in text order. Styles are compared after their colours are resolved, so touching
// runs whose inks give the same colour merge, and the first run's ink is kept.
std::vector<TextRun> coalesce_runs(std::vector<TextRun> runs, const Font& base_font) {
  std::vector<TextRun> out;
  out.reserve(runs.size());
  std::optional<RunStyle> last_style;
  for (TextRun& run : runs) {
    if (run.start >= run.end) continue;
    // Taken before the run is moved into the output.
    RunStyle style = run.style();
    if (!out.empty() && out.back().end == run.start && last_style && *last_style == style) {
      out.back().end = run.end;
      continue;
    }
    out.push_back(std::move(run));
    last_style = std::move(style);
  }
  const RunStyle plain = RunStyle::plain(base_font);
  // Plain runs say nothing that a gap would not say, since segments gives gaps the same style.
  std::erase_if(out, [&](const TextRun& run) { return run.style() == plain; });
  return out;
}

// A paragraph keeps its line feed, and what follows the last line feed is a paragraph even when
// empty. One letter and a line feed give 0..2 and 2..2; empty text gives no paragraphs at all.
std::vector<TextRange> paragraph_bounds(std::string_view text) {
  std::vector<TextRange> out;
  if (text.empty()) return out;
  std::size_t a = 0;
  for (std::size_t j = text.find('\n'); j != std::string_view::npos; j = text.find('\n', j + 1)) {
    out.push_back({a, j + 1});
    a = j + 1;
  }
  out.push_back({a, text.size()});
  return out;
}

}  // namespace vesk_spec::styled
