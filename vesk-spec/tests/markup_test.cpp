/*
 * Checks how styled runs are written as markup in two dialects, one using span attributes such as
 * font_family and size, the other using HTML elements and CSS. The same text and runs go through
 * both, which shows where the dialects differ in line feeds, monospace, decorations and font
 * features. Two thin wrappers fix the dialect flag and a base size of 16, from which the expected
 * sizes follow.
 */
#include "vesk_spec/markup.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesk_spec {
namespace {

// Makes a run over the bytes from start up to but not including end, with no styling, so each test
// sets only what it checks.
TextRun run(std::size_t start, std::size_t end) {
  TextRun r;
  r.start = start;
  r.end = end;
  return r;
}

std::string attribute_form(std::string_view text, const std::vector<TextRun>& runs) {
  return runs_to_markup(text, runs, false, 16);
}
std::string style_form(std::string_view text, const std::vector<TextRun>& runs) {
  return runs_to_markup(text, runs, true, 16);
}

TEST(MarkupTest, EscapesPlainText) {
  EXPECT_EQ(attribute_form("a<b", {}), "a&lt;b");
  EXPECT_EQ(style_form("a<b", {}), "a&lt;b");
  EXPECT_EQ(attribute_form("it's \"&\"", {}), "it&#39;s &quot;&amp;&quot;");
  // A line feed stays as it is in the attribute form but becomes a br element in the style form.
  EXPECT_EQ(attribute_form("a\nb", {}), "a\nb");
  EXPECT_EQ(style_form("a\nb", {}), "a<br>b");
}

TEST(MarkupTest, ShortElementsAndSpans) {
  TextRun bold = run(0, 2);
  bold.font.weight = FontWeight::Bold;
  EXPECT_EQ(attribute_form("Hi there", {bold}), "<b>Hi</b> there");
  EXPECT_EQ(style_form("Hi there", {bold}), "<b>Hi</b> there");

  TextRun mono = run(0, 1);
  mono.font.monospace = true;
  EXPECT_EQ(attribute_form("x", {mono}), "<span font_family=\"monospace\">x</span>");
  EXPECT_EQ(style_form("x", {mono}), "<code>x</code>");

  TextRun big = run(0, 1);
  // The scale multiplies the base size: 1.5 times 16 is 24 points. The attribute form counts in
  // 1024ths of a point, hence 24576.
  big.font.scale = 1.5;
  EXPECT_EQ(attribute_form("x", {big}), "<span size=\"24576\">x</span>");
  EXPECT_EQ(style_form("x", {big}), "<span style=\"font-size:24pt;\">x</span>");
  // A font with its own size replaces the base of 16, so 10 times 1.5 gives 15 points.
  big.font.font = Font::system(10);
  EXPECT_EQ(style_form("x", {big}), "<span style=\"font-size:15pt;\">x</span>");

  TextRun wavy = run(0, 1);
  wavy.color = ink::Ink(vesk_geometry::Color{1, 0, 0, 1});
  wavy.underline =
      TextDecoration{DecorationStyle::Wavy, ink::Ink(vesk_geometry::Color{1, 0, 0, 1})};
  EXPECT_EQ(
      attribute_form("x", {wavy}),
      "<span foreground=\"#ff0000\" underline=\"error\" underline_color=\"#ff0000\">x</span>");
  // The style form keeps the underline and its colour but does not express the wavy shape.
  EXPECT_EQ(style_form("x", {wavy}),
            "<span style=\"color:#ff0000;text-decoration-color:#ff0000;\"><u>x</u></span>");
  // Colour channels are cut down, not rounded: 0.999 times 255 is 254.7, which is written as fe.
  wavy.color = ink::Ink(vesk_geometry::Color{0.999, 0, 0, 1});
  wavy.underline.reset();
  EXPECT_EQ(attribute_form("x", {wavy}), "<span foreground=\"#fe0000\">x</span>");

  TextRun features = run(0, 1);
  features.font.small_caps = true;
  features.font.tabular_figures = true;
  EXPECT_EQ(attribute_form("x", {features}), "<span font_features=\"tnum 1, smcp 1\">x</span>");
  // Only small caps reach the style form; tabular figures leave no trace in it.
  EXPECT_EQ(style_form("x", {features}), "<span style=\"font-variant:small-caps;\">x</span>");
}

// Fixes the nesting order, with the link outermost, then the span, then the short elements.
// Strikethrough is a span attribute in one form and an s element in the other. A line feed in the
// link target stays raw even where one in the text becomes br.
TEST(MarkupTest, LinksDecorationsAndLineFeeds) {
  TextRun linked = run(0, 3);
  linked.link = "a\"b\nc";
  linked.font.italic = true;
  linked.underline = TextDecoration{};
  linked.strikethrough = TextDecoration{DecorationStyle::Double, std::nullopt};
  EXPECT_EQ(attribute_form("x\ny", {linked}),
            "<a href=\"a&quot;b\nc\"><span strikethrough=\"true\"><i><u>x\ny</u></i></span></a>");
  EXPECT_EQ(style_form("x\ny", {linked}),
            "<a href=\"a&quot;b\nc\"><span style=\"\"><i><u><s>x<br>y</s></u></i></span></a>");
}

TEST(MarkupTest, RunsThatDoNotFitAreWrittenPlain) {
  // This run ends at 9 in a text of 4 bytes, so its styling is dropped while the text is still
  // escaped and written.
  TextRun bold = run(2, 9);
  bold.font.weight = FontWeight::Bold;
  EXPECT_EQ(attribute_form("a<cd", {bold}), "a&lt;cd");
  // The run ends between the two bytes of one character, where a tag would break the UTF-8.
  TextRun split = run(0, 1);
  split.font.weight = FontWeight::Bold;
  EXPECT_EQ(attribute_form("\xC3\xA9", {split}), "\xC3\xA9");
  TextRun second = run(1, 2);
  second.font.italic = true;
  // The bold run does not fit in three bytes and is skipped, which must not stop the italic run
  // after it from being written.
  EXPECT_EQ(attribute_form("abc", {bold, second}), "a<i>b</i>c");
}

TEST(MarkupTest, NeedsSpan) {
  TextRun plain = run(0, 1);
  EXPECT_FALSE(needs_span(plain, false));
  // A plain underline has its own short element, so it needs no span until its style changes to
  // dotted.
  plain.underline = TextDecoration{};
  EXPECT_FALSE(needs_span(plain, true));
  plain.underline->style = DecorationStyle::Dotted;
  EXPECT_TRUE(needs_span(plain, true));
  TextRun mono = run(0, 1);
  mono.font.monospace = true;
  // Monospace needs a span only in the attribute form, since the style form has the code element
  // for it.
  EXPECT_TRUE(needs_span(mono, false));
  EXPECT_FALSE(needs_span(mono, true));
}

}  // namespace
}  // namespace vesk_spec
