/*
 * Checks the inline parser, which strips emphasis, code, strikethrough and link markers from a
 * string and returns the remaining text with runs that style it. Run offsets count bytes of the
 * stripped text, not of the Markdown source. Most tests flatten the runs into a small comparable
 * struct, so one expected list covers ranges and styles together.
 */
#include "vesk_spec/markdown/inline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vesk_spec::markdown {
namespace {

const Font kBase(Font::Kind::Body);

// Holds the parts of a run that these tests compare, over the half-open range from start to end.
// Its defaulted equality lets whole vectors be checked at once.
struct Span {
  std::size_t start, end;
  bool strong, emphasis, code, strike;
  std::string link;
  bool operator==(const Span&) const = default;
};

// Lets GoogleTest print readable ranges and flags when a comparison of spans fails.
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "[" << s.start << "," << s.end << ") strong=" << s.strong << " em=" << s.emphasis
            << " code=" << s.code << " strike=" << s.strike << " link=" << s.link;
}

// Reduces each run to flags: a weight of any value counts as strong, and a run without a link gets
// an empty string.
std::vector<Span> spans(const InlineText& parsed) {
  std::vector<Span> out;
  for (const TextRun& r : parsed.runs) {
    out.push_back({r.start, r.end, r.font.weight.has_value(), r.font.italic, r.font.monospace,
                   r.strikethrough.has_value(), r.link.value_or("")});
  }
  return out;
}

TEST(MarkdownInlineTest, NestedEmphasis) {
  const InlineText p = parse("one **two *three* four** five", kBase);
  EXPECT_EQ(p.text, "one two three four five");
  // With the markers gone, "two " covers 4 to 8, "three" 8 to 13 and " four" 13 to 18. The middle
  // run keeps strong from the outer pair, and the unstyled ends get no run.
  EXPECT_EQ(spans(p), (std::vector<Span>{{4, 8, true, false, false, false, ""},
                                         {8, 13, true, true, false, false, ""},
                                         {13, 18, true, false, false, false, ""}}));
  EXPECT_TRUE(runs_are_valid(p.text, p.runs));
}

TEST(MarkdownInlineTest, MarkersAndEscapes) {
  // Underscores inside a word also mark emphasis, so "case" becomes italic at 5 to 9 and both
  // underscores vanish.
  const InlineText snake = parse("snake_case_name", kBase);
  EXPECT_EQ(snake.text, "snakecasename");
  EXPECT_EQ(spans(snake), (std::vector<Span>{{5, 9, false, true, false, false, ""}}));

  // An opening marker that is never closed stays in the text as written.
  EXPECT_EQ(parse("**a", kBase).text, "**a");
  EXPECT_TRUE(parse("**a", kBase).runs.empty());
  const InlineText escaped = parse("\\*a\\*", kBase);
  EXPECT_EQ(escaped.text, "*a*");
  EXPECT_TRUE(escaped.runs.empty());

  // A backslash also escapes a backtick inside a code span, so the span ends at the last backtick.
  // Other markers in code, such as asterisks, stay literal.
  const InlineText code = parse("`a\\`b`", kBase);
  EXPECT_EQ(code.text, "a`b");
  EXPECT_EQ(spans(code), (std::vector<Span>{{0, 3, false, false, true, false, ""}}));
  EXPECT_EQ(parse("`*x*`", kBase).text, "*x*");

  const InlineText strike = parse("~~gone~~ ~x", kBase);
  EXPECT_EQ(strike.text, "gone ~x");
  EXPECT_EQ(spans(strike), (std::vector<Span>{{0, 4, false, false, false, true, ""}}));
  EXPECT_EQ(parse("a\\b", kBase).text, "a\\b");  // not punctuation: the backslash stays
}

TEST(MarkdownInlineTest, Links) {
  // Spaces around the target are trimmed. Emphasis splits the label into two runs, and each
  // carries the full target.
  const InlineText link = parse("see [the *site*]( https://x.org ) now", kBase);
  EXPECT_EQ(link.text, "see the site now");
  EXPECT_EQ(spans(link), (std::vector<Span>{{4, 8, false, false, false, false, "https://x.org"},
                                            {8, 12, false, true, false, false, "https://x.org"}}));
  EXPECT_EQ(link.runs[0].color, ink::Ink(ink::System{ink::SystemColor::Link, std::nullopt}));
  EXPECT_EQ(link.runs[0].underline, TextDecoration{});

  // The parenthesis must follow the bracket directly; a space between them leaves everything as
  // text.
  EXPECT_EQ(parse("[a] (b)", kBase).text, "[a] (b)");
  // Image syntax has no meaning of its own here: the exclamation mark stays as text and the rest
  // reads as a link, which therefore starts at 1.
  const InlineText image = parse("![alt](img.png)", kBase);
  EXPECT_EQ(image.text, "!alt");
  EXPECT_EQ(spans(image), (std::vector<Span>{{1, 4, false, false, false, false, "img.png"}}));
  EXPECT_EQ(parse("[open", kBase).text, "[open");
  EXPECT_EQ(parse("[a](b", kBase).text, "[a](b");
  // A label whose bracket is taken by a code span is no link.
  EXPECT_EQ(parse("[`a](x)` b](y)", kBase).text, "[a](x) b](y)");
  // Escaped brackets and parentheses stay inside the label and the target.
  const InlineText escaped = parse("[a\\]b](u\\)v)", kBase);
  EXPECT_EQ(escaped.text, "a]b");
  EXPECT_EQ(spans(escaped), (std::vector<Span>{{0, 3, false, false, false, false, "u)v"}}));
}

TEST(MarkdownInlineTest, InvalidUtf8IsRepaired) {
  // The byte FF cannot occur in UTF-8. It is replaced by the three bytes of U+FFFD, and the italic
  // run must still end on a character boundary of the repaired text.
  const InlineText p = parse("*a\xFF*", kBase);
  EXPECT_EQ(p.text, "a\xEF\xBF\xBD");
  EXPECT_TRUE(runs_are_valid(p.text, p.runs));
}

// Markers that never close and deep nesting stay cheap. This checks the result only; the speed
// is watched by the benchmarks, but a quadratic or exponential parser would not finish here.
TEST(MarkdownInlineTest, AdversarialInputStaysBounded) {
  // The inputs are long runs of one marker, alternating markers, deeply nested brackets, links
  // that never close, and mixed openers.
  const std::string patterns[] = {
      std::string(50000, '*'),
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "_*";
        return s;
      }(),
      [] {
        std::string s(20000, '[');
        return s + "](x)";
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 10000; ++i) s += "[a](";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 10000; ++i) s += "**_~~`[";
        return s;
      }(),
  };
  for (const std::string& text : patterns) {
    const InlineText p = parse(text, kBase);
    EXPECT_TRUE(runs_are_valid(p.text, p.runs)) << text.substr(0, 20);
    // Parsing these ASCII inputs can only drop markers, so the text never grows. Repairing invalid
    // bytes could lengthen it, but none occur here.
    EXPECT_LE(p.text.size(), text.size());
  }
}

}  // namespace
}  // namespace vesk_spec::markdown
