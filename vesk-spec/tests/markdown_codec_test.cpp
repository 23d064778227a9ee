/*
 * Checks both directions between Markdown text and StyledText: the reader, which turns lines into
 * text, font runs and paragraph runs, and the writer, which turns those back into Markdown. Every
 * call goes through one shared base font, so a run appears only where the text differs from that
 * font. Reader tests pin offsets and list numbers, writer tests pin exact output, and the last two
 * tests write a value, read it again and expect it back unchanged.
 */
#include "vesk_spec/styled_codec/markdown.hpp"

#include <gtest/gtest.h>

namespace vesk_spec::styled_codec {
namespace {

using styled::ListMarker;
using styled::ParagraphRun;
using styled::ParagraphStyle;
using styled::StyledText;

const Font kBase(Font::Kind::Body);

StyledText read(std::string_view md) {
  return StyledText::markdown(md, kBase);
}

// Collects the list marker of each stored paragraph run. Lines without paragraph styling store no
// run, so the result can be shorter than the number of lines.
std::vector<ListMarker> markers(const StyledText& s) {
  std::vector<ListMarker> out;
  for (const ParagraphRun& p : s.paragraphs) out.push_back(p.list);
  return out;
}

TEST(MarkdownCodecTest, LinesAreParagraphs) {
  const StyledText s = read("a\nb");
  EXPECT_EQ(s.text, "a\nb");
  EXPECT_TRUE(s.runs.empty());
  EXPECT_EQ(read("a\r\nb\n").text, "a\nb\n");
  EXPECT_EQ(read("").text, "");
  EXPECT_EQ(read("\n").text, "\n");
}

TEST(MarkdownCodecTest, Headings) {
  const StyledText title = read("# Title");
  EXPECT_EQ(title.text, "Title");
  ASSERT_EQ(title.runs.size(), 1u);
  EXPECT_EQ(title.runs[0].font.scale, 2.0);
  EXPECT_EQ(title.runs[0].font.weight, FontWeight(FontWeight::Bold));
  EXPECT_EQ(title.runs[0].end, 5u);

  // The italic word splits the heading into three runs, "a ", "b" and " c", and each must still
  // carry the heading's scale and weight.
  const StyledText mixed = read("## a *b* c");
  EXPECT_EQ(mixed.text, "a b c");
  ASSERT_EQ(mixed.runs.size(), 3u);
  for (const TextRun& r : mixed.runs) {
    EXPECT_EQ(r.font.scale, 1.5);
    EXPECT_TRUE(r.font.weight.has_value());
  }
  EXPECT_TRUE(mixed.runs[1].font.italic);

  // Seven hashes, or a hash with no space after it, leave the line as plain text without runs.
  EXPECT_TRUE(read("####### x").runs.empty());
  EXPECT_TRUE(read("#x").runs.empty());
}

TEST(MarkdownCodecTest, ListsAndQuotes) {
  const StyledText numbered = read("3. a\n7. b");
  EXPECT_EQ(numbered.text, "a\nb");
  // The first item takes its written number and the next one counts on, as in the block parser.
  EXPECT_EQ(markers(numbered), (std::vector{ListMarker::numbered(3), ListMarker::numbered(4)}));

  // A bullet breaks the count but not the list, so the written 5 is ignored and numbering starts
  // again at 1.
  EXPECT_EQ(markers(read("1. a\n- b\n5. c")),
            (std::vector{ListMarker::numbered(1), ListMarker::bullet(), ListMarker::numbered(1)}));
  // A plain line ends the list, so the next item takes its written 5. The plain line itself adds
  // no marker.
  EXPECT_EQ(markers(read("1. a\ntext\n5. c")),
            (std::vector{ListMarker::numbered(1), ListMarker::numbered(5)}));
  // A blank line does not end the list, so the second item counts on to 2 although it is written
  // as 1.
  EXPECT_EQ(markers(read("1. a\n\n1. b")),
            (std::vector{ListMarker::numbered(1), ListMarker::numbered(2)}));
  // The nested item has a count of its own, and the outer list then resumes at 2.
  EXPECT_EQ(
      markers(read("1. a\n  1. b\n1. c")),
      (std::vector{ListMarker::numbered(1), ListMarker::numbered(1), ListMarker::numbered(2)}));

  // Two and three leading spaces both give level 1, so an odd space does not deepen an item.
  const StyledText nested = read("  - x\n   - y");
  ASSERT_EQ(nested.paragraphs.size(), 2u);
  EXPECT_EQ(nested.paragraphs[0].level, 1);
  EXPECT_EQ(nested.paragraphs[1].level, 1);
  EXPECT_EQ(nested.paragraphs[0].list, ListMarker::bullet());

  // Each quote marker adds 24 to the indent, so two give 48. The writer has only that indent from
  // which to rebuild both markers.
  const StyledText quote = read("> > q");
  EXPECT_EQ(quote.text, "q");
  ASSERT_EQ(quote.paragraphs.size(), 1u);
  EXPECT_EQ(quote.paragraphs[0].indent, 48);
  EXPECT_EQ(quote.paragraphs[0].list, ListMarker::none());
  EXPECT_EQ(quote.to_markdown(kBase), "> > q");

  EXPECT_EQ(read("-x\n1.x").text, "-x\n1.x");
  EXPECT_TRUE(read("-x\n1.x").paragraphs.empty());
}

TEST(MarkdownCodecTest, WriterExamples) {
  StyledText s("Hi\nx");
  TextRun bold;
  bold.font.weight = FontWeight::Bold;
  bold.end = 2;
  s.runs = {bold};
  EXPECT_EQ(s.to_markdown(kBase), "**Hi**\nx");

  // Level 1 becomes two leading spaces, and the marker comes before the italic asterisks, which
  // wrap the item's text alone.
  StyledText item("a");
  ParagraphStyle numbered;
  numbered.list = ListMarker::numbered(3);
  numbered.level = 1;
  item.paragraphs = {ParagraphRun(numbered, 0, 1)};
  TextRun italic;
  italic.font.italic = true;
  italic.end = 1;
  item.runs = {italic};
  EXPECT_EQ(item.to_markdown(kBase), "  3. *a*");

  EXPECT_EQ(StyledText("a*b_c").to_markdown(kBase), "a\\*b\\_c");
  EXPECT_EQ(StyledText("x\n").to_markdown(kBase), "x\n");
  EXPECT_EQ(StyledText("").to_markdown(kBase), "");

  // Bold at scale 1.0 is written as strong text, while bold at 1.17 becomes a level 3 heading. The
  // run is assigned again after the change because the vector holds a copy.
  StyledText h4("T");
  TextRun heading;
  heading.font.weight = FontWeight::Bold;
  heading.font.scale = 1.0;
  heading.end = 1;
  h4.runs = {heading};
  EXPECT_EQ(h4.to_markdown(kBase), "**T**");
  heading.font.scale = 1.17;
  h4.runs = {heading};
  EXPECT_EQ(h4.to_markdown(kBase), "### T");
}

TEST(MarkdownCodecTest, PlainLinesThatLookLikeMarkupAreEscaped) {
  const std::string_view lines[] = {
      "- not a list", "+ plus", "1. not numbered", "# not a heading", "> not a quote", ">x",
      "  - indented", "---",    "123456789. x",    "1234567890. x",   "#hash",         "-"};
  for (std::string_view line : lines) {
    const StyledText plain{std::string(line)};
    const std::string md = plain.to_markdown(kBase);
    const StyledText back = read(md);
    EXPECT_EQ(back, plain) << line << " was written as " << md;
  }
  // Italic text opening a line with a space would look like a "* " item.
  StyledText spaced(" x");
  TextRun italic;
  italic.font.italic = true;
  italic.end = 2;
  spaced.runs = {italic};
  EXPECT_EQ(read(spaced.to_markdown(kBase)), spaced);
}

TEST(MarkdownCodecTest, LinksWithBracketsAndParenthesesReadBack) {
  StyledText s("see [x] (y)");
  TextRun link;
  link.link = "https://e.org/a_(b)\\c";
  // The reader gives links this colour and a default underline, so the run must have both to equal
  // what is read back.
  link.color = ink::Ink(ink::System{ink::SystemColor::Link, std::nullopt});
  link.underline = TextDecoration{};
  link.start = 4;
  link.end = 11;
  s.runs = {link};
  const std::string md = s.to_markdown(kBase);
  // The label escapes its square brackets but not its parentheses. The target escapes the closing
  // parenthesis and the backslash, while an opening parenthesis stays as it is.
  EXPECT_EQ(md, "see [\\[x\\] (y)](https://e.org/a_(b\\)\\\\c)");
  EXPECT_EQ(read(md), s);
}

}  // namespace
}  // namespace vesk_spec::styled_codec
