// The framework's rich-text value: a UTF-8 text with character runs and paragraph runs over byte
// ranges of it, the checks of their invariants, the edits that keep runs on the right text, the
// style queries of a rich-text editor, and conversion to and from RTF, HTML and Markdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/font.hpp"
#include "vesk_spec/styled/run_style.hpp"
#include "vesk_spec/text_run.hpp"

namespace vesk_spec::styled {

// A half-open byte range [start, end) of a text. Its debug form is "start..end".
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const TextRange&) const = default;
};

std::string to_string(const TextRange& range);

// The list marker of a paragraph: none, a bullet, or the number shown for this item.
struct ListMarker {
  enum class Kind : std::uint8_t { None, Bullet, Numbered };

  Kind kind = Kind::None;
  std::uint32_t number = 0;  // Numbered only

  static ListMarker none() { return {}; }
  static ListMarker bullet() { return {Kind::Bullet, 0}; }
  static ListMarker numbered(std::uint32_t n) { return {Kind::Numbered, n}; }

  friend bool operator==(const ListMarker& a, const ListMarker& b) {
    return a.kind == b.kind && (a.kind != Kind::Numbered || a.number == b.number);
  }
};

enum class ParagraphAlign : std::uint8_t { Start, Center, End, Justify };

// Lengths in points. The writers indent a paragraph by indent + level × 24 points.
struct ParagraphStyle {
  ListMarker list;
  double indent = 0;
  double space_before = 0;
  double space_after = 0;
  ParagraphAlign alignment = ParagraphAlign::Start;
  std::uint8_t level = 0;

  bool operator==(const ParagraphStyle&) const = default;
};

// A paragraph style over whole paragraphs, each with its terminating line feed.
struct ParagraphRun : ParagraphStyle {
  std::size_t start = 0;
  std::size_t end = 0;

  ParagraphRun() = default;
  ParagraphRun(const ParagraphStyle& style, std::size_t from, std::size_t to)
      : ParagraphStyle(style), start(from), end(to) {}

  const ParagraphStyle& style() const { return *this; }

  bool operator==(const ParagraphRun&) const = default;
};

// A stretch of text with its resolved style, as `StyledText::segments` covers a text.
struct Segment {
  TextRange range;
  RunStyle style;

  bool operator==(const Segment&) const = default;
};

// Text with character and paragraph runs. The invariants (checked by `validate`, not enforced)
// are those of `runs_are_valid` for both lists; gaps between runs mean the default style.
struct StyledText {
  std::string text;
  std::vector<TextRun> runs;
  std::vector<ParagraphRun> paragraphs;

  StyledText() = default;
  StyledText(std::string plain) : text(std::move(plain)) {}
  StyledText(const char* plain) : text(plain) {}

  // Readers and writers of the rich-text formats, with a base size of 16 points. The readers
  // accept any input.
  static StyledText rtf(std::string_view rtf_text, const Font& base_font);
  std::string to_rtf(const Font& base_font) const;
  static StyledText html(std::string_view html_text, const Font& base_font);
  std::string to_html(const Font& base_font) const;
  static StyledText markdown(std::string_view markdown_text, const Font& base_font);
  std::string to_markdown(const Font& base_font) const;

  // The runs first, then the paragraph runs; the first broken rule as a message.
  std::expected<void, std::string> validate() const;

  // Replaces the bytes [start, end) (clamped to the text) by `replacement` and moves the runs
  // along; does nothing when a clamped offset splits a character.
  void splice(std::size_t start, std::size_t end, std::string_view replacement);
  // Moves the runs after the caller replaced `removed` bytes at `offset` by `inserted` bytes.
  // Text typed at the end of a run takes that run's style; a run that started where the text
  // was typed then starts after it, so runs never come to overlap.
  void reflow(std::size_t offset, std::size_t removed, std::size_t inserted);
  // Limits every range to the text and to character boundaries, and drops empty ranges.
  void clamp();

  // The text covered by (range, style) pairs: run styles and the plain style in the gaps.
  std::vector<Segment> segments(const Font& base_font) const;
  // The style at a caret (start >= end: the character before it) or common to a range.
  RunStyle style_of(std::size_t start, std::size_t end, const Font& base_font) const;
  // The style of the paragraph run containing `offset`, else the default.
  ParagraphStyle paragraph_at(std::size_t offset) const;
  // The paragraph style at a caret or common to the paragraphs a range touches; the default
  // when they differ.
  ParagraphStyle paragraph_style_of(std::size_t start, std::size_t end) const;

  bool operator==(const StyledText&) const = default;
};

// `runs_are_valid` for paragraph runs, with the paragraph messages.
std::expected<void, std::string> paragraphs_are_valid(std::string_view text,
                                                      std::span<const ParagraphRun> paragraphs);

// Drops empty runs, merges neighbours whose resolved styles are equal, and drops runs whose
// style is the plain style of the base font.
std::vector<TextRun> coalesce_runs(std::vector<TextRun> runs, const Font& base_font);

// The paragraphs of a text: each line feed ends its paragraph and belongs to it; the last
// paragraph is empty when the text ends with a line feed. An empty text has none.
std::vector<TextRange> paragraph_bounds(std::string_view text);

}  // namespace vesk_spec::styled
