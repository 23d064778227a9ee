/*
 * Feeds short RTF strings to StyledText::rtf and compares the text, character runs and paragraph
 * runs that come back, then checks the writer's output as strings and by reading it again. Reading
 * goes through one helper, so the cases share one base font, and a run is expected only where the
 * formatting differs from that base. Run and paragraph ranges are half-open byte offsets into the
 * UTF-8 text.
 */
#include "vesk_spec/styled_codec/rtf.hpp"

#include <gtest/gtest.h>

namespace vesk_spec::styled_codec {
namespace {

using styled::ParagraphAlign;
using styled::StyledText;

// Its size acts as 16 points: \fs32, counted in half-points, gives no run against it. The cases
// that expect no runs depend on this.
const Font kRtfBase(Font::Kind::Body);

StyledText rtf_read(std::string_view rtf) {
  return StyledText::rtf(rtf, kRtfBase);
}

TEST(RtfCodecTest, ReadsPlainTextAndGroups) {
  const StyledText hello = rtf_read("{\\rtf1 Hello}");
  EXPECT_EQ(hello.text, "Hello");
  EXPECT_TRUE(hello.runs.empty());
  EXPECT_TRUE(hello.paragraphs.empty());

  // Closing the group already ends the bold, so the \b0 after it changes nothing and "plain" gets
  // no run.
  const StyledText s = rtf_read("{\\b bold}\\b0 plain");
  EXPECT_EQ(s.text, "boldplain");
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0].start, 0u);
  EXPECT_EQ(s.runs[0].end, 4u);
  EXPECT_EQ(s.runs[0].font.weight, FontWeight(FontWeight::Bold));

  EXPECT_EQ(rtf_read("a\\{b\\}c\\\\d").text, "a{b}c\\d");
  // The \* group and \info vanish together with the groups nested in them; only text outside them
  // is kept.
  EXPECT_EQ(rtf_read("{\\*\\generator x;}{\\info{\\title t}}body").text, "body");
  EXPECT_EQ(rtf_read("}}a{{b").text, "ab");  // unbalanced braces are tolerated
}

TEST(RtfCodecTest, UnicodeEscapesAndTheirFallbackText) {
  struct Case {
    std::string_view rtf;
    std::string_view text;
  };
  const Case cases[] = {
      {"\\u8217?s", "\xE2\x80\x99s"},
      {"\\u8217's", "\xE2\x80\x99's"},  // without \uc only "?" or one \'XX is fallback
      {"\\u8217\\'92s", "\xE2\x80\x99s"},
      {"\\u-10179?\\u-8704?", "\xF0\x9F\x98\x80"},
      {"\\u-10179?x", "\xEF\xBF\xBDx"},  // a lone surrogate
      {"\\uc1\\u8217's", "\xE2\x80\x99s"},
      {"\\uc2\\u8217\\'92\\'92s", "\xE2\x80\x99s"},
      {"\\uc2\\u8217 ab c", "\xE2\x80\x99 c"},
      {"\\uc0\\u8217 s", "\xE2\x80\x99s"},
      {"{\\uc3\\u8217}x", "\xE2\x80\x99x"},  // a brace ends the fallback
      {"{\\uc0 a}\\u8217?b",
       "a\xE2\x80\x99"
       "b"},                                     // \uc belongs to its group
      {"\\uc1\\u8217\\par x", "\xE2\x80\x99x"},  // a control word counts as one
  };
  for (const Case& c : cases) EXPECT_EQ(rtf_read(c.rtf).text, c.text) << c.rtf;
}

TEST(RtfCodecTest, HexEscapesUseTheCodePage) {
  EXPECT_EQ(rtf_read("\\'e9").text, "\xC3\xA9");
  // A malformed escape is dropped with the two characters in its digit places, and the text after
  // it goes on.
  EXPECT_EQ(rtf_read("a\\'zzb").text, "ab");
  // Here the input ends after one digit; the incomplete escape yields nothing.
  EXPECT_EQ(rtf_read("a\\'9").text, "a");
  // Windows-1252 unless the document names another code page.
  EXPECT_EQ(rtf_read("\\'93q\\'94 \\'80").text, "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC");
  EXPECT_EQ(rtf_read("{\\rtf1\\ansi\\ansicpg1252 \\'92}").text, "\xE2\x80\x99");
  // The same bytes would be accented Latin letters in Windows-1252; here they must become two
  // Cyrillic ones.
  EXPECT_EQ(rtf_read("{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}").text, "\xD0\x90\xD0\xB1");
  // Double-byte code pages pair a lead byte with the next byte.
  EXPECT_EQ(rtf_read("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0x}").text, "\xE3\x81\x82x");
  // The control word leaves the lead byte without a partner, so it becomes U+FFFD. The closing
  // \par adds no line break.
  EXPECT_EQ(rtf_read("{\\rtf1\\ansi\\ansicpg932 \\'82\\par}").text, "\xEF\xBF\xBD");
  // A code page the system does not know leaves Windows-1252.
  EXPECT_EQ(rtf_read("\\ansicpg99999 \\'80").text, "\xE2\x82\xAC");
}

TEST(RtfCodecTest, FontsSizesAndColours) {
  // \f1 is monospace through its \fmodern family. \f0 returns to the base look, which is why
  // "text" has no run.
  const StyledText mono =
      rtf_read("{\\fonttbl{\\f0 Helvetica;}{\\f1\\fmodern Menlo;}}\\f1 code\\f0 text");
  EXPECT_EQ(mono.text, "codetext");
  ASSERT_EQ(mono.runs.size(), 1u);
  EXPECT_TRUE(mono.runs[0].font.monospace);
  EXPECT_EQ(mono.runs[0].end, 4u);

  // The family says \fswiss, so the monospace flag has to come from the font's name.
  const StyledText by_name = rtf_read("{\\fonttbl{\\f3\\fswiss\\fcharset0 Courier New;}}\\f3 x");
  ASSERT_EQ(by_name.runs.size(), 1u);
  EXPECT_TRUE(by_name.runs[0].font.monospace);

  EXPECT_TRUE(rtf_read("\\fs32 x").runs.empty());
  // 24 half-points are 12 points, which differs from the base and so needs a run.
  const StyledText small = rtf_read("\\fs24 x");
  ASSERT_EQ(small.runs.size(), 1u);
  EXPECT_EQ(small.runs[0].font.font, Font::system(12));

  // The table holds just the default entry 0, so index 1 is out of range and is ignored.
  EXPECT_TRUE(rtf_read("{\\colortbl;}\\cf1 x").runs.empty());
  // The empty entry before the first semicolon is index 0, the default colour, so red is index 1.
  // \cf0 ends the coloured run, leaving "x" plain between the two runs.
  const StyledText red =
      rtf_read("{\\colortbl;\\red255\\green0\\blue0;}\\cf1 r\\cf0 x\\highlight1 y");
  EXPECT_EQ(red.text, "rxy");
  ASSERT_EQ(red.runs.size(), 2u);
  EXPECT_EQ(red.runs[0].color, ink::Ink(vesk_geometry::Color{1, 0, 0, 1}));
  EXPECT_EQ(red.runs[1].background, ink::Ink(vesk_geometry::Color{1, 0, 0, 1}));
  EXPECT_EQ(red.runs[1].start, 2u);
}

TEST(RtfCodecTest, CharacterFormattingWords) {
  // Seven letters give six runs, in letter order: \plain cancels the \b before it, so "g" has
  // none.
  const StyledText s =
      rtf_read("{\\i a}{\\ul b}{\\uldb c}{\\uld d}{\\ulwave e}{\\strike f}{\\b\\plain g}");
  EXPECT_EQ(s.text, "abcdefg");
  ASSERT_EQ(s.runs.size(), 6u);
  EXPECT_TRUE(s.runs[0].font.italic);
  EXPECT_EQ(s.runs[1].underline->style, DecorationStyle::Single);
  EXPECT_EQ(s.runs[2].underline->style, DecorationStyle::Double);
  EXPECT_EQ(s.runs[3].underline->style, DecorationStyle::Dotted);
  EXPECT_EQ(s.runs[4].underline->style, DecorationStyle::Wavy);
  EXPECT_TRUE(s.runs[5].strikethrough.has_value());
  EXPECT_EQ(
      rtf_read("\\tab\\bullet\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote").text,
      "\t\xE2\x80\xA2\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D");
}

TEST(RtfCodecTest, Paragraphs) {
  // \par ends a paragraph, so the last one adds no empty line to the text.
  EXPECT_EQ(rtf_read("a\\par b\\par").text, "a\nb");
  const StyledText centred = rtf_read("\\qc a\\par");
  EXPECT_EQ(centred.text, "a");
  ASSERT_EQ(centred.paragraphs.size(), 1u);
  EXPECT_EQ(centred.paragraphs[0].alignment, ParagraphAlign::Center);
  EXPECT_EQ(centred.paragraphs[0].start, 0u);
  EXPECT_EQ(centred.paragraphs[0].end, 1u);

  // Paragraph measures are in twentieths of a point: 480 / 20 = 24, 120 / 20 = 6 and 60 / 20 = 3.
  // \pard resets them, so "b" has no entry.
  const StyledText spaced = rtf_read("\\li480\\sb120\\sa60 a\\par\\pard b");
  ASSERT_EQ(spaced.paragraphs.size(), 1u);
  EXPECT_EQ(spaced.paragraphs[0].indent, 24);
  EXPECT_EQ(spaced.paragraphs[0].space_before, 6);
  EXPECT_EQ(spaced.paragraphs[0].space_after, 3);
  // The range takes in the line feed that ends the paragraph: "a" plus "\n" is two bytes.
  EXPECT_EQ(spaced.paragraphs[0].end, 2u);
  EXPECT_EQ(rtf_read("a\\line b").text, "a\nb");
  EXPECT_EQ(rtf_read("{\\*\\x a\\par}b").text, "b");  // no line breaks from dropped groups
}

TEST(RtfCodecTest, WritesTheHeaderAndBody) {
  StyledText s("Hi");
  TextRun bold;
  bold.font.weight = FontWeight::Bold;
  bold.end = 2;
  s.runs = {bold};
  EXPECT_EQ(
      s.to_rtf(kRtfBase),
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}{\\f1 Courier New;}}{\\colortbl;}\\fs32\n"
      "\\pard\\ql {\\b Hi}\\par\n}");
  // With no text there is no paragraph to write, so the header is followed directly by the closing
  // brace.
  EXPECT_EQ(
      StyledText("").to_rtf(kRtfBase),
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}{\\f1 Courier New;}}{\\colortbl;}\\fs32\n}");
  EXPECT_EQ(rtf_read(StyledText("").to_rtf(kRtfBase)).text, "");
}

TEST(RtfCodecTest, WriterDetails) {
  // Ten bytes: two for the accented letter, one each for the braces and the backslash, four for
  // the emoji and one for the line feed. The paragraph below covers 0 to 10 and the run covers the
  // letter alone.
  StyledText s("\xC3\xA9{}\\\xF0\x9F\x98\x80\n");
  s.paragraphs = {styled::ParagraphRun(
      {styled::ListMarker::numbered(3), 10, 6, 0, ParagraphAlign::End, 1}, 0, 10)};
  TextRun r;
  r.color = ink::Ink(vesk_geometry::Color{1, 0, 0, 1});
  r.font.font = Font::system(12);
  r.font.monospace = true;
  r.end = 2;
  s.runs = {r};
  // A semicolon or brace in the name would end the font table entry or its group early, so the
  // writer drops both.
  const std::string rtf = styled_codec::styled_to_rtf(s, Font::named(16, "My;Font}"), 16);
  EXPECT_NE(rtf.find("{\\f0 MyFont;}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\colortbl;\\red255\\green0\\blue0;}"), std::string::npos);
  // \li680 is 34 points: the indent of 10 plus 24 for the list item at level 1. The space before,
  // 6 points, becomes \sb120.
  EXPECT_NE(rtf.find("\\pard\\qr\\li680\\sb120 3.\\tab {\\fs24\\cf1\\f1 \\u233?}"),
            std::string::npos);
  // The final line feed opens an empty second paragraph, which is written as its own \pard line so
  // that the line feed survives reading.
  EXPECT_NE(rtf.find("{\\{\\}\\\\\\u-10179?\\u-8704?}\\par\n\\pard\\ql \\par\n}"),
            std::string::npos);
  const StyledText back = rtf_read(rtf);
  // The number of a list item is written as text and reads back as text.
  EXPECT_EQ(back.text, "3.\t\xC3\xA9{}\\\xF0\x9F\x98\x80\n");
  StyledText listed("x");
  listed.paragraphs = {styled::ParagraphRun({styled::ListMarker::bullet()}, 0, 1)};
  EXPECT_EQ(rtf_read(listed.to_rtf(kRtfBase)).text, "\xE2\x80\xA2\tx");

  // A raw carriage return in RTF source is not text, so the character survives only if the writer
  // encodes it.
  StyledText cr("a\rb");
  EXPECT_EQ(rtf_read(cr.to_rtf(kRtfBase)).text, "a\rb");
}

}  // namespace
}  // namespace vesk_spec::styled_codec
