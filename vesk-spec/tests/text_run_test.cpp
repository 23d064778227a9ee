/*
 * Checks text runs on their own: range validation against a UTF-8 string, font equality, OpenType
 * feature tags, and the step that turns a run's inks into concrete colours. That last step reads
 * the process-wide current palette, so its test swaps palettes between calls and restores the
 * saved one at the end.
 */
#include "vesk_spec/text_run.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesk_spec {
namespace {

TextRun run(std::size_t start, std::size_t end) {
  TextRun r;
  r.start = start;
  r.end = end;
  return r;
}

TEST(TextRunTest, ValidationReportsTheFirstBrokenRule) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
    std::string message;  // empty: valid
  };
  // Ranges count bytes: in the first case 1..3 takes in both bytes of the accented letter. The
  // last case shows that an empty run is valid and that a run may start exactly where the previous
  // one ends.
  const std::vector<Case> cases = {
      {"h\xC3\xA9llo", {run(1, 3)}, ""},
      {"\xC3\xA9", {run(0, 2)}, ""},
      {"\xC3\xA9", {run(0, 1)}, "run 0 range 0..1 splits a multi-byte character"},
      {"abcdef",
       {run(0, 3), run(2, 5)},
       "run 1 starts at 2 but the previous run ends at 3 — runs must be ascending and "
       "non-overlapping"},
      {"abcdef", {run(4, 9)}, "run 0 ends at 9 but the text is 6 bytes"},
      {"abcdef", {run(0, 1), run(4, 3)}, "run 1 has an inverted range 4..3"},
      {"abc", {}, ""},
      {"abc", {run(1, 1), run(1, 3)}, ""},
  };
  for (const Case& c : cases) {
    const auto result = runs_are_valid(c.text, c.runs);
    if (c.message.empty()) {
      // The streamed error() is evaluated only when the expectation fails, that is, when there is
      // an error to read.
      EXPECT_TRUE(result.has_value()) << c.text << ": " << result.error();
    } else {
      // This has to stop the test on a valid result, which has no error to compare.
      ASSERT_FALSE(result.has_value()) << c.message;
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

TEST(TextRunTest, FontEqualityLooksAtSizesOnlyForSizedFonts) {
  EXPECT_EQ(Font(Font::Kind::Title2), Font(Font::Kind::Title2));
  EXPECT_NE(Font(Font::Kind::Title2), Font(Font::Kind::Title3));
  EXPECT_EQ(Font::system(12), Font::system(12));
  EXPECT_NE(Font::system(12), Font::system(13));
  // Same size, but a named font with an empty name is still of another kind than the system font.
  EXPECT_NE(Font::system(12), Font::named(12, ""));
  EXPECT_EQ(Font::named(12, "Menlo"), Font::named(12, "Menlo"));
  EXPECT_NE(Font::named(12, "Menlo"), Font::named(12, "Monaco"));
  Font body;
  body.size = 3;  // ignored for a text style
  EXPECT_EQ(body, Font(Font::Kind::Body));
}

TEST(TextRunTest, FeatureTagsFollowTheFlagsInOrder) {
  FontSpec spec;
  EXPECT_TRUE(spec.feature_tags().empty());
  // The flags are set in a different order from the expected tags, so the result shows a fixed tag
  // order, not the order of assignment.
  spec.old_style_figures = true;
  spec.small_caps = true;
  spec.tabular_figures = true;
  EXPECT_EQ(spec.feature_tags(), (std::vector<std::string_view>{"tnum", "smcp", "onum"}));
  spec.tabular_figures = false;
  EXPECT_EQ(spec.feature_tags(), (std::vector<std::string_view>{"smcp", "onum"}));
}

TEST(TextRunTest, StyleResolvesInksAgainstTheCurrentPalette) {
  // The palette outlives this test, so it is saved here and put back below for whatever runs next
  // in the process.
  const ink::Palette saved = ink::Palette::current();
  TextRun r;
  r.color = ink::Ink(ink::LightDark{{1, 0, 0, 1}, {0, 0, 1, 1}});
  r.background = ink::Ink(ink::System{ink::SystemColor::Link, 0.5});
  r.link = "https://example.org";
  r.underline =
      TextDecoration{DecorationStyle::Wavy, ink::Ink(ink::System{ink::SystemColor::Red, {}})};

  ink::Palette::set_current(ink::Palette::fallback(true));
  styled::RunStyle dark = r.style();
  EXPECT_EQ(dark.color, (vesk_geometry::Color{0, 0, 1, 1}));
  vesk_geometry::Color link = ink::Palette::fallback(true)[ink::SystemColor::Link];
  // The ink's own 0.5 takes the place of the palette colour's alpha.
  link.a = 0.5;
  EXPECT_EQ(dark.background, link);
  EXPECT_EQ(dark.link, "https://example.org");
  EXPECT_EQ(dark.underline, r.underline);  // decoration inks stay unresolved

  ink::Palette::set_current(ink::Palette::fallback(false));
  // The run is unchanged; calling style() again after the palette switch is enough to get the
  // light colour.
  EXPECT_EQ(r.style().color, (vesk_geometry::Color{1, 0, 0, 1}));
  ink::Palette::set_current(saved);
}

}  // namespace
}  // namespace vesk_spec
