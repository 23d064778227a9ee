/*
 * Exercises the styled text model, in which character runs and paragraph runs are byte ranges over
 * one UTF-8 string. The tests fill a StyledText through the small run builders, then edit, clamp,
 * validate or query it and compare the resulting ranges. Offsets must stay within the text, on
 * character boundaries and in ascending order, and several tests call validate() after an edit to
 * show that it kept those rules. Character runs and paragraph runs treat an insertion at a shared
 * boundary differently, which the splice tests pin down.
 */
#include "vesk_spec/styled/styled_text.hpp"

#include <gtest/gtest.h>

namespace vesk_spec::styled {
namespace {

// Stands for the style of text that no run covers; a run that resolves to exactly this counts as
// plain.
const Font kStyledBase(Font::Kind::Body);

TextRun bold(std::size_t start, std::size_t end) {
  TextRun r;
  r.font.weight = FontWeight::Bold;
  r.start = start;
  r.end = end;
  return r;
}

TextRun italic(std::size_t start, std::size_t end) {
  TextRun r;
  r.font.italic = true;
  r.start = start;
  r.end = end;
  return r;
}

ParagraphRun centred(std::size_t start, std::size_t end) {
  ParagraphStyle style;
  style.alignment = ParagraphAlign::Center;
  return ParagraphRun(style, start, end);
}

// Drops the styles so that a comparison covers offsets alone; style checks need their own
// expectations.
std::vector<TextRange> ranges(const std::vector<TextRun>& runs) {
  std::vector<TextRange> out;
  for (const TextRun& r : runs) out.push_back({r.start, r.end});
  return out;
}

TEST(StyledTextTest, ParagraphBounds) {
  EXPECT_TRUE(paragraph_bounds("").empty());
  // A newline belongs to the paragraph it ends, so in "a\nb" the first paragraph is bytes 0..2,
  // and "b" is 2..3.
  EXPECT_EQ(paragraph_bounds("a\nb"), (std::vector<TextRange>{{0, 2}, {2, 3}}));
  // A final newline opens an empty paragraph at the end of the text, here 2..2. Empty text, by
  // contrast, has no paragraphs.
  EXPECT_EQ(paragraph_bounds("a\n"), (std::vector<TextRange>{{0, 2}, {2, 2}}));
  EXPECT_EQ(paragraph_bounds("\n\n"), (std::vector<TextRange>{{0, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(to_string(TextRange{3, 7}), "3..7");
}

TEST(StyledTextTest, ValidateChecksRunsThenParagraphs) {
  StyledText s("abcdef");
  s.paragraphs = {centred(0, 3), centred(2, 6)};
  EXPECT_EQ(s.validate().error(),
            "paragraph 1 starts at 2 but the previous ends at 3 — paragraph runs must be ascending "
            "and non-overlapping");
  // The overlapping paragraphs are still in place, so getting the run's message shows that runs
  // are checked first.
  s.runs = {bold(0, 9)};
  EXPECT_EQ(s.validate().error(), "run 0 ends at 9 but the text is 6 bytes");
  // The bad run has to go, or its error would hide the paragraph errors expected below.
  s.runs.clear();
  s.paragraphs = {centred(0, 7)};
  EXPECT_EQ(s.validate().error(), "paragraph 0 ends at 7 but the text is 6 bytes");
  s.paragraphs = {centred(5, 4)};
  EXPECT_EQ(s.validate().error(), "paragraph 0 has an inverted range 5..4");
  StyledText e("\xC3\xA9");
  // Offset 1 lies between the two bytes of one letter; the range is in order and within the text,
  // so only the boundary rule is broken.
  e.paragraphs = {centred(1, 2)};
  EXPECT_EQ(e.validate().error(), "paragraph 0's range 1..2 splits a multi-byte character");
}

TEST(StyledTextTest, ClampLimitsToTextAndBoundariesAndDropsEmptyRuns) {
  StyledText s("abcd\xC3\xA9");  // six bytes, the last two one letter
  // The empty run is dropped, 1..2 is kept as it is, and 4..9 is cut to the text's six bytes,
  // giving 4..6.
  s.runs = {bold(0, 0), bold(1, 2), bold(4, 9)};
  s.paragraphs = {centred(3, 5)};
  s.clamp();
  EXPECT_EQ(ranges(s.runs), (std::vector<TextRange>{{1, 2}, {4, 6}}));
  ASSERT_EQ(s.paragraphs.size(), 1u);
  EXPECT_EQ(s.paragraphs[0].end, 4u);  // moved down off the continuation byte
}

TEST(StyledTextTest, SpliceMovesRunsWithTheText) {
  // One splice of [start, end) applied to a single run: before is its range, after the expected
  // one. An after that ends at 0 means that the run must be gone.
  struct Case {
    std::size_t start, end;
    std::string replacement;
    TextRange before, after;
  };
  // In the fourth case bytes 2 and 3 go, of which only byte 3 lay in the run 3..8. Four of its
  // five bytes remain and now begin at 2, hence 2..6.
  const Case cases[] = {
      {3, 3, "xy", {0, 5}, {0, 7}},  // inside the run
      {5, 5, "xy", {0, 5}, {0, 7}},  // at its end: typed text takes its style
      {0, 0, "xy", {0, 5}, {0, 7}},  // at its start, which does not move
      {2, 4, "", {3, 8}, {2, 6}},    // deleting across its start
      {1, 9, "", {3, 8}, {0, 0}},    // deleting all of it drops it
  };
  for (const Case& c : cases) {
    StyledText s("0123456789");
    s.runs = {bold(c.before.start, c.before.end)};
    s.splice(c.start, c.end, c.replacement);
    if (c.after.end == 0) {
      EXPECT_TRUE(s.runs.empty());
    } else {
      EXPECT_EQ(ranges(s.runs), (std::vector<TextRange>{c.after})) << c.start << " " << c.end;
    }
  }
}

TEST(StyledTextTest, TypingBetweenTwoRunsKeepsThemApart) {
  StyledText s("boldital");
  s.runs = {bold(0, 4), italic(4, 8)};
  // Offset 4 is both the end of the first run and the start of the second. The first grows to 0..6
  // and the second shifts to 6..10; if both took in the new bytes they would overlap and
  // validate() would fail.
  s.splice(4, 4, "XY");
  EXPECT_EQ(s.text, "boldXYital");
  EXPECT_EQ(ranges(s.runs), (std::vector<TextRange>{{0, 6}, {6, 10}}));
  EXPECT_TRUE(s.validate().has_value());

  // Replacing exactly the second run's text: the typed text continues the first run.
  s.splice(6, 10, "z");
  // The italic run loses its whole text and disappears, while the bold run ending at 6 takes in
  // the one new byte.
  EXPECT_EQ(ranges(s.runs), (std::vector<TextRange>{{0, 7}}));
  EXPECT_TRUE(s.validate().has_value());

  // The same at the boundary reached through reflow by a caller that edited the text itself.
  StyledText t("aabb");
  t.runs = {bold(0, 2), italic(2, 4)};
  t.paragraphs = {centred(0, 2)};
  // Editing the text directly leaves the run offsets stale until reflow is told about the change.
  t.text.insert(2, "\xC3\xA9");
  // The numbers describe the edit just made: at byte 2, 0 bytes removed and 2 inserted, the byte
  // length of one accented letter.
  t.reflow(2, 0, 2);
  EXPECT_EQ(ranges(t.runs), (std::vector<TextRange>{{0, 4}, {4, 6}}));
  EXPECT_TRUE(t.validate().has_value());
}

TEST(StyledTextTest, TypingAtTheStartOfAParagraphKeepsItsParagraphStyle) {
  StyledText s("one\ntwo");
  ParagraphStyle list;
  list.list = ListMarker::bullet();
  s.paragraphs = {centred(0, 4), ParagraphRun(list, 4, 7)};
  // Unlike a character run, the earlier paragraph does not grow here: what is typed after the
  // newline belongs to the line it starts. The second paragraph keeps its start at 4 and gains
  // four bytes, ending at 11.
  s.splice(4, 4, "new ");
  EXPECT_EQ(s.paragraphs[0].end, 4u);
  EXPECT_EQ(s.paragraphs[1].start, 4u);
  EXPECT_EQ(s.paragraphs[1].end, 11u);
  EXPECT_EQ(s.paragraph_at(5).list, ListMarker::bullet());
  EXPECT_TRUE(s.validate().has_value());
}

TEST(StyledTextTest, SpliceInsideACharacterDoesNothingAndOffsetsAreClamped) {
  StyledText s("a\xC3\xA9z");
  s.runs = {bold(0, 4)};
  // Offset 2 is between the two bytes of the accented letter, so the whole edit is ignored instead
  // of being moved to a boundary.
  s.splice(2, 2, "x");
  EXPECT_EQ(s.text, "a\xC3\xA9z");
  // Both offsets come down to the text length, 4, which turns the call into an append; the bold
  // run ending there grows to 5.
  s.splice(10, 20, "!");
  EXPECT_EQ(s.text, "a\xC3\xA9z!");
  EXPECT_EQ(ranges(s.runs), (std::vector<TextRange>{{0, 5}}));
}

TEST(StyledTextTest, CoalesceMergesEqualNeighboursAndDropsPlainRuns) {
  // The first two runs touch and merge into 0..4, the gap at 4 keeps 5..6 separate, and the plain
  // and empty runs vanish.
  std::vector<TextRun> runs = {bold(0, 2), bold(2, 4), bold(5, 6), TextRun{}, bold(7, 7)};
  runs[3].start = 6;
  runs[3].end = 7;
  const auto out = coalesce_runs(runs, kStyledBase);
  EXPECT_EQ(ranges(out), (std::vector<TextRange>{{0, 4}, {5, 6}}));

  // Different inks that resolve to the same colour merge.
  TextRun a = bold(0, 1);
  TextRun b = bold(1, 2);
  a.color = ink::Ink(vesk_geometry::Color{1, 0, 0, 1});
  // Light and dark are the same red, so the result does not depend on the current palette.
  b.color = ink::Ink(ink::LightDark{{1, 0, 0, 1}, {1, 0, 0, 1}});
  EXPECT_EQ(coalesce_runs({a, b}, kStyledBase).size(), 1u);

  // A run in another base font is not plain.
  TextRun sized;
  sized.font.font = Font::system(12);
  sized.start = 0;
  sized.end = 1;
  // The same run is kept or dropped depending on the base font it is compared with.
  EXPECT_EQ(coalesce_runs({sized}, kStyledBase).size(), 1u);
  EXPECT_TRUE(coalesce_runs({sized}, Font::system(12)).empty());
}

TEST(StyledTextTest, SegmentsCoverTheText) {
  StyledText s("abcdef");
  s.runs = {bold(2, 4)};
  const auto segs = s.segments(kStyledBase);
  // The gaps before and after the run become segments in the base style, so the three ranges join
  // up without holes from 0 to 6.
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].range, (TextRange{0, 2}));
  EXPECT_EQ(segs[0].style, RunStyle::plain(kStyledBase));
  EXPECT_EQ(segs[1].range, (TextRange{2, 4}));
  EXPECT_TRUE(segs[1].style.is_bold());
  EXPECT_EQ(segs[2].range, (TextRange{4, 6}));
  EXPECT_TRUE(StyledText("").segments(kStyledBase).empty());
}

TEST(StyledTextTest, StyleOfCaretAndRange) {
  StyledText s("boldplain");
  s.runs = {bold(0, 4)};
  EXPECT_TRUE(s.style_of(4, 4, kStyledBase).is_bold());  // the character before the caret
  EXPECT_TRUE(s.style_of(0, 0, kStyledBase).is_bold());  // at the start: the segment there
  EXPECT_FALSE(s.style_of(5, 5, kStyledBase).is_bold());

  StyledText half("italplain");
  half.runs = {italic(0, 4)};
  // Bytes 2..6 are half italic and half plain, and a trait is reported only if the whole range has
  // it.
  EXPECT_FALSE(half.style_of(2, 6, kStyledBase).font.italic);
  EXPECT_TRUE(half.style_of(1, 3, kStyledBase).font.italic);

  StyledText fonts("abcd");
  TextRun a = bold(0, 2);
  TextRun b = bold(2, 4);
  a.font.font = Font::system(12);
  b.font.font = Font::named(12, "Menlo");
  fonts.runs = {a, b};
  const RunStyle merged = fonts.style_of(0, 4, kStyledBase);
  // The two fonts disagree, so the result falls back to the base font, while the bold weight they
  // share survives.
  EXPECT_EQ(merged.font.font, Font(Font::Kind::Body));
  EXPECT_TRUE(merged.is_bold());
}

TEST(StyledTextTest, ParagraphStyleQueries) {
  StyledText s("one\ntwo\nthree");
  s.paragraphs = {centred(0, 4)};
  EXPECT_EQ(s.paragraph_at(2).alignment, ParagraphAlign::Center);
  // Offset 4 is the first byte after "one\n", outside the centred run, so the default alignment
  // applies.
  EXPECT_EQ(s.paragraph_at(4).alignment, ParagraphAlign::Start);
  EXPECT_EQ(s.paragraph_style_of(1, 2).alignment, ParagraphAlign::Center);
  // A caret at the start of the second paragraph touches both, whose styles differ.
  EXPECT_EQ(s.paragraph_style_of(4, 4), ParagraphStyle{});
  // With mixed paragraphs the answer is the default style as a whole, not the style of the first
  // paragraph.
  EXPECT_EQ(s.paragraph_style_of(0, 6), ParagraphStyle{});

  // The run now covers "one\n" and "two\n", so a range that crosses from one into the other still
  // has a single style.
  s.paragraphs = {centred(0, 8)};
  EXPECT_EQ(s.paragraph_style_of(1, 6).alignment, ParagraphAlign::Center);
  EXPECT_EQ(s.paragraph_style_of(100, 100), ParagraphStyle{});
}

}  // namespace
}  // namespace vesk_spec::styled
