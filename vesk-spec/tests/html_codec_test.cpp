/*
 * Exercises the conversion between HTML and styled text in both directions. Reading cases pass a
 * fragment through a small wrapper and inspect the plain text, the character runs and the
 * paragraph runs that come back. Writing cases build styled text by hand and compare the markup
 * exactly, so attribute order and tag nesting are part of what is checked. Attribute lookup is
 * also tested on its own, since links and inline styles depend on it. Many inputs are malformed on
 * purpose and show how the reader recovers from them.
 */
#include "vesk_spec/styled_codec/html.hpp"

#include <gtest/gtest.h>

namespace vesk_spec::styled_codec {
namespace {

using styled::ListMarker;
using styled::ParagraphAlign;
using styled::StyledText;
using vesk_geometry::Color;

// The same base font is given to the reader and the writer, so run fonts are expressed relative to
// one common default.
const Font kBase(Font::Kind::Body);

StyledText read(std::string_view html) {
  return StyledText::html(html, kBase);
}

TEST(HtmlCodecTest, ParagraphsAndWhitespace) {
  // The line break in the result comes from the paragraph boundary, not from the newline between
  // the tags. Paragraphs with default settings leave no paragraph run.
  const StyledText two = read("<p>a</p>\n<p>b</p>");
  EXPECT_EQ(two.text, "a\nb");
  EXPECT_TRUE(two.paragraphs.empty());
  EXPECT_EQ(read("a  \n  b").text, "a b");
  EXPECT_EQ(read("  <p>  a </p>  ").text, "a");
  // Non-breaking and ideographic spaces collapse like ordinary ones, so the whole mix becomes a
  // single space. The literal is split because "c" is a hex digit and would otherwise join the
  // escape before it.
  EXPECT_EQ(read("a&nbsp;&nbsp;b\xC2\xA0\xE3\x80\x80"
                 "c")
                .text,
            "a b c");
  EXPECT_EQ(read("a<br>b<br/>c").text, "a\nb\nc");
  // Preformatted text gets no special treatment: its newline and indentation collapse too.
  EXPECT_EQ(read("<pre>a\n   b</pre>").text, "a b");
}

TEST(HtmlCodecTest, InlineElements) {
  const StyledText s = read("<b>bold</b> plain");
  // Only text that differs from the base gets a run, so " plain" has none. The end offset is
  // exclusive: "bold" covers 0 to 4.
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0].end, 4u);
  EXPECT_TRUE(s.runs[0].font.weight.has_value());

  // The image pushes a style that the closing "b" removes instead of the bold one.
  const StyledText img = read("<b>x<img>y</b>z");
  EXPECT_EQ(img.text, "xyz");
  ASSERT_EQ(img.runs.size(), 1u);
  EXPECT_EQ(img.runs[0].start, 0u);
  EXPECT_EQ(img.runs[0].end, 3u);

  const StyledText all = read("<i>i</i><u>u</u><s>s</s><code>c</code><a href=\"https://x\">l</a>");
  // Touching elements with different styles stay separate, giving one run for each of the five
  // characters.
  ASSERT_EQ(all.runs.size(), 5u);
  EXPECT_TRUE(all.runs[0].font.italic);
  EXPECT_TRUE(all.runs[1].underline.has_value());
  EXPECT_TRUE(all.runs[2].strikethrough.has_value());
  EXPECT_TRUE(all.runs[3].font.monospace);
  EXPECT_EQ(all.runs[4].link, "https://x");
}

TEST(HtmlCodecTest, StyleAttribute) {
  const StyledText red = read("<span style=\"color: #ff0000; font-weight: 700\">x</span>");
  ASSERT_EQ(red.runs.size(), 1u);
  EXPECT_EQ(red.runs[0].color, ink::Ink(Color{1, 0, 0, 1}));
  EXPECT_EQ(red.runs[0].font.weight, FontWeight(FontWeight::Bold));
  // A numeric weight counts as bold from 600 up. 500 sets nothing, so no run is made at all, while
  // a plus sign and leading zeros are accepted.
  EXPECT_EQ(read("<span style=\"font-weight:600\">x</span>").runs.size(), 1u);
  EXPECT_TRUE(read("<span style=\"font-weight:500\">x</span>").runs.empty());
  EXPECT_EQ(read("<span style=\"font-weight:+0900\">x</span>").runs.size(), 1u);

  // EXPECT is used because gtest's ASSERT macros work only in functions returning void. The
  // fallback to a default FontSpec avoids indexing an empty vector after a failure.
  const auto font_of = [](std::string_view css) {
    const StyledText s = read("<span style=\"" + std::string(css) + "\">x</span>");
    EXPECT_EQ(s.runs.size(), 1u) << css;
    return s.runs.empty() ? FontSpec{} : s.runs[0].font;
  };
  EXPECT_EQ(font_of("font-size:24px").font, Font::system(24));
  // Points convert to pixels at 96 to 72, so 12pt becomes 16. Percent and em values set the
  // relative scale instead of a fixed size.
  EXPECT_EQ(font_of("font-size:12pt").font, Font::system(16));
  EXPECT_EQ(font_of("font-size:150%").scale, 1.5);
  EXPECT_EQ(font_of("font-size: 2em").scale, 2.0);
  EXPECT_TRUE(font_of("font-style:oblique").italic);
  EXPECT_TRUE(font_of("font-family: 'Courier New'").monospace);
  EXPECT_TRUE(font_of("font-family:x;font-family: monospace").monospace);

  const StyledText deco = read("<span style=\"text-decoration: underline line-through\">x</span>");
  ASSERT_EQ(deco.runs.size(), 1u);
  EXPECT_TRUE(deco.runs[0].underline && deco.runs[0].strikethrough);
  const StyledText bg = read("<span style='background:rgb(0, 255, 0)'>x</span>");
  ASSERT_EQ(bg.runs.size(), 1u);
  EXPECT_EQ(bg.runs[0].background, ink::Ink(Color{0, 1, 0, 1}));
}

TEST(HtmlCodecTest, AttributesMatchWholeNames) {
  // A name must match as a whole, so "data-href" does not answer for "href". Case and the spaces
  // around the equals sign are ignored.
  EXPECT_EQ(attr("a data-href=\"bad\" href=\"good\"", "href"), "good");
  EXPECT_EQ(attr("a HREF = 'x y'", "href"), "x y");
  EXPECT_EQ(attr("a href=plain title=t", "href"), "plain");
  // Text inside another attribute's quoted value is not searched for names.
  EXPECT_EQ(attr("a title=\"href=bad\"", "href"), std::nullopt);
  // A missing value, an empty unquoted value and an unclosed quote all give no result, not an
  // empty string.
  EXPECT_EQ(attr("a href", "href"), std::nullopt);
  EXPECT_EQ(attr("a href=", "href"), std::nullopt);
  EXPECT_EQ(attr("a href=\"open", "href"), std::nullopt);
  // Entities in the value are decoded, so a link target comes back with a plain ampersand.
  EXPECT_EQ(attr("a href=\"?a=1&amp;b=2\"", "href"), "?a=1&b=2");
  const StyledText s = read("<span data-style=\"color:red\" style=\"font-weight:bold\">x</span>");
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_FALSE(s.runs[0].color.has_value());
  EXPECT_TRUE(s.runs[0].font.weight.has_value());
}

TEST(HtmlCodecTest, Lists) {
  const StyledText ol = read("<ol><li>a</li><li>b</li></ol>");
  EXPECT_EQ(ol.text, "a\nb");
  ASSERT_EQ(ol.paragraphs.size(), 2u);
  EXPECT_EQ(ol.paragraphs[0].list, ListMarker::numbered(1));
  EXPECT_EQ(ol.paragraphs[1].list, ListMarker::numbered(2));
  EXPECT_EQ(ol.paragraphs[1].level, 0);

  const StyledText ul = read("<ul><li>x</li></ul>");
  ASSERT_EQ(ul.paragraphs.size(), 1u);
  EXPECT_EQ(ul.paragraphs[0].list, ListMarker::bullet());

  // The inner item starts its own paragraph while the outer item is still open. Level counts the
  // enclosing lists beyond the first, so the items get 0 and 1.
  const StyledText nested = read("<ul><li>a<ul><li>b</li></ul></li></ul>");
  ASSERT_EQ(nested.paragraphs.size(), 2u);
  EXPECT_EQ(nested.paragraphs[0].level, 0);
  EXPECT_EQ(nested.paragraphs[1].level, 1);
  EXPECT_EQ(nested.paragraphs[1].list, ListMarker::bullet());

  // An item outside any list still becomes a bullet.
  const StyledText loose = read("<li>x</li>");
  ASSERT_EQ(loose.paragraphs.size(), 1u);
  EXPECT_EQ(loose.paragraphs[0].list, ListMarker::bullet());
}

TEST(HtmlCodecTest, BlocksHeadingsAndBlockStyles) {
  const StyledText quote = read("<blockquote>q</blockquote>");
  ASSERT_EQ(quote.paragraphs.size(), 1u);
  EXPECT_EQ(quote.paragraphs[0].indent, 24);

  const StyledText h2 = read("<h2>T</h2>");
  ASSERT_EQ(h2.runs.size(), 1u);
  EXPECT_EQ(h2.runs[0].font.scale, 1.5);
  EXPECT_TRUE(h2.runs[0].font.weight.has_value());
  // A heading is expressed only through its run, as scale and weight; nothing marks the paragraph
  // as a heading.
  EXPECT_TRUE(h2.paragraphs.empty());

  // Lengths are read leniently: "2pxpx" still gives 2, while "bad" has no number and leaves the
  // indent at 0.
  const StyledText styled = read(
      "<p style=\"text-align:center; margin-top: 4px; margin-block-end:2pxpx; "
      "padding-inline-start:bad\">a</p>");
  ASSERT_EQ(styled.paragraphs.size(), 1u);
  EXPECT_EQ(styled.paragraphs[0].alignment, ParagraphAlign::Center);
  EXPECT_EQ(styled.paragraphs[0].space_before, 4);
  EXPECT_EQ(styled.paragraphs[0].space_after, 2);
  EXPECT_EQ(styled.paragraphs[0].indent, 0);
}

TEST(HtmlCodecTest, EntitiesScriptsAndBrokenMarkup) {
  // Entities are decoded in one pass. The ampersand produced here does not combine with "lt;" to
  // form a second entity, which would turn escaped text into markup.
  EXPECT_EQ(read("&amp;lt;").text, "&lt;");
  // An unrecognised entity stays as written.
  EXPECT_EQ(read("&copy;").text, "&copy;");
  // D800 is a UTF-16 surrogate and not a character, so its reference is kept as literal text. The
  // other two decode to UTF-8.
  EXPECT_EQ(read("&#x1F600;&#65;&#xD800;").text,
            "\xF0\x9F\x98\x80"
            "A&#xD800;");
  EXPECT_EQ(read("&quot;&apos;&#39;&lt;&gt;").text, "\"''<>");
  // Script and style content is skipped up to the matching end tag, so the "<" inside it does not
  // open a tag. Without an end tag, the rest of the input is dropped.
  EXPECT_EQ(read("<script>if (a<b) x</script>after").text, "after");
  EXPECT_EQ(read("<STYLE>p{}</style >after").text, "after");
  EXPECT_EQ(read("before<script>x").text, "before");
  EXPECT_EQ(read("a<b").text, "a");
  EXPECT_EQ(read("a\xFF"
                 "b")
                .text,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(HtmlCodecTest, TrailingSpacesDoNotCarryARunOntoTheNextParagraph) {
  const StyledText s = read("<p><b>x </b></p><p>y</p>");
  EXPECT_EQ(s.text, "x\ny");
  // The bold element holds two characters, but the trailing space is trimmed from the text. The
  // run must shrink with it: an end of 2 would reach past "x" onto the line break.
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0].end, 1u);
}

TEST(HtmlCodecTest, Writer) {
  StyledText hi("Hi");
  TextRun bold;
  bold.font.weight = FontWeight::Bold;
  bold.end = 2;
  hi.runs = {bold};
  EXPECT_EQ(hi.to_html(kBase), "<p><b>Hi</b></p>\n");
  // Empty text writes nothing, not even an empty paragraph.
  EXPECT_EQ(StyledText("").to_html(kBase), "");

  StyledText centred("c");
  centred.paragraphs = {
      styled::ParagraphRun({ListMarker::none(), 0, 0, 0, ParagraphAlign::Center, 0}, 0, 1)};
  EXPECT_EQ(centred.to_html(kBase), "<p style=\"text-align:center;\">c</p>\n");

  // The first paragraph has five characters, and its paragraph run ends at 6, just after the
  // newline. The "b" that follows is therefore written as a plain paragraph.
  StyledText item("a<\"&'\nb");
  item.paragraphs = {
      styled::ParagraphRun({ListMarker::numbered(4), 1.5, 2, 3, ParagraphAlign::End, 1}, 0, 6)};
  TextRun r;
  r.link = "x\"y";
  r.color = ink::Ink(Color{1, 0.5, 0, 1});
  r.font.scale = 1.5;
  r.font.font = Font::system(12);
  r.font.italic = true;
  r.font.monospace = true;
  // The wavy style has no counterpart in the output: any such underline here is written as a plain
  // "u" element.
  r.underline = TextDecoration{DecorationStyle::Wavy, std::nullopt};
  r.end = 1;
  item.runs = {r};
  // The 25.5px margin is the indent of 1.5 plus 24 for one list level. The colour channel 0.5
  // becomes 127.5, rounded to 128, or hex 80. Scale and fixed size are both written, scale first.
  // Double quotes are escaped in text and attributes, while the apostrophe is left alone.
  EXPECT_EQ(item.to_html(kBase),
            "<li style=\"text-align:end;margin-inline-start:25.5px;margin-block-start:2px;"
            "margin-block-end:3px;\"><a href=\"x&quot;y\"><span style=\"color:#ff8000;"
            "font-size:1.5em;font-size:12px;\"><i><u><code>a</code></u></i></span></a>"
            "&lt;&quot;&amp;'</li>\n<p>b</p>\n");
}

}  // namespace
}  // namespace vesk_spec::styled_codec
