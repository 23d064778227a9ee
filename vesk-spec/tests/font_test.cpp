/*
 * Checks the font types, the font catalogue parser, face selection and the approximate text
 * metrics. Most parser cases go through one helper that joins nested lists into a single string,
 * while a few feed raw bytes to reach separators and malformed text directly. Parsed families are
 * then compared with faces built by hand, so equality of fonts and faces is itself something the
 * later tests lean on. The face selection and style query tests skip the parser and build their
 * families in place. No state is shared between the tests.
 */
#include "vesk_spec/font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vesk_spec/text_metrics.hpp"

using namespace vesk_spec;

namespace {

// Builds catalogue text from records of fields.
std::string catalogue(std::initializer_list<std::initializer_list<std::string>> records) {
  // Separators go between items and not after the last one, so a trailing empty record or field
  // appears only if a test writes one. For example, {{"A", "B"}, {"C"}} becomes A, field
  // separator, B, record separator, C.
  std::string text;
  bool first_record = true;
  for (const auto& record : records) {
    if (!first_record) text += kFontRecordSeparator;
    first_record = false;
    bool first_field = true;
    for (const auto& field : record) {
      if (!first_field) text += kFontFieldSeparator;
      first_field = false;
      text += field;
    }
  }
  return text;
}

TEST(FontTest, FontsCompareByKindAndOnlyTheirOwnPayload) {
  EXPECT_EQ(Font(Font::Body), Font());
  EXPECT_NE(Font(Font::Title), Font(Font::Title2));
  Font headline(Font::Headline);
  headline.size = 30;  // not read for a text style
  EXPECT_EQ(headline, Font(Font::Headline));
  // From here the payload counts: size for a system font, size and name for a named one. An empty
  // name does not turn a named font into a system font of the same size.
  EXPECT_EQ(Font::system(12), Font::system(12));
  EXPECT_NE(Font::system(12), Font::system(13));
  EXPECT_NE(Font::system(12), Font::named(12, ""));
  EXPECT_EQ(Font::named(12, "Menlo"), Font::named(12, "Menlo"));
  EXPECT_NE(Font::named(12, "Menlo"), Font::named(12, "Monaco"));
  // NaN differs from itself under floating-point rules, so two fonts with a NaN size are unequal.
  // Code that looks for changes by comparing such fonts would see one every time.
  EXPECT_NE(Font::system(std::nan("")), Font::system(std::nan("")));
  EXPECT_TRUE(Font(Font::Caption2).is_text_style());
  EXPECT_FALSE(Font::system(1).is_text_style());
  // Pins the numeric value of the enumerator, so inserting a kind ahead of it or reordering the
  // list fails here.
  EXPECT_EQ(static_cast<int>(Font::Named), 12);
}

TEST(FontTest, FeatureTagsFollowTheFlagsInFixedOrder) {
  FontSpec spec;
  EXPECT_TRUE(spec.feature_tags().empty());
  EXPECT_EQ(spec.scale, 1.0);
  // The flags are set in the reverse of the tag order to show that assignment order has no effect.
  // Monospace and italic add no tag, and small caps later lands between the two existing tags.
  spec.old_style_figures = true;
  spec.tabular_figures = true;
  spec.monospace = true;
  spec.italic = true;
  EXPECT_EQ(spec.feature_tags(), (std::vector<std::string_view>{"tnum", "onum"}));
  spec.small_caps = true;
  EXPECT_EQ(spec.feature_tags(), (std::vector<std::string_view>{"tnum", "smcp", "onum"}));
}

TEST(FontTest, CssWeightsAndSynthesizedNames) {
  EXPECT_EQ((CanvasFont{{}, false, FontWeight::Regular}).css_weight(), 400u);
  // A default CanvasFont reports weight 0, which keeps it distinct from an explicit Regular at
  // 400.
  EXPECT_EQ(CanvasFont{}.css_weight(), 0u);
  EXPECT_EQ(FontFace::synthesized_name(FontWeight::UltraLight, false), "Ultra Light");
  EXPECT_EQ(FontFace::synthesized_name(FontWeight::Bold, true), "Bold Italic");
  // CSS numbers snap to the nearest named weight, with the halfway point going up: 149 falls to
  // the 100 step and 150 rises to the 200 step. Numbers above the heaviest step clamp to Black.
  EXPECT_EQ(FontWeight::from_css(149), FontWeight::UltraLight);
  EXPECT_EQ(FontWeight::from_css(150), FontWeight::Thin);
  EXPECT_EQ(FontWeight::from_css(1000), FontWeight::Black);
}

TEST(FontListTest, EmptyAndBlankRecordsGiveNoFamilies) {
  EXPECT_TRUE(parse_font_list("").empty());
  // The second record carries a complete face, yet its empty family name is enough to drop the
  // whole record.
  EXPECT_TRUE(parse_font_list(catalogue({{"  \t"}, {"", "Bold", "700", "0"}})).empty());
  // A trailing separator adds an empty record, which is skipped.
  const auto families = parse_font_list("Menlo\x1e");
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].name, "Menlo");
  EXPECT_TRUE(families[0].faces.empty());
  // Non-breaking and ideographic spaces are white space too.
  EXPECT_TRUE(parse_font_list("\xc2\xa0\xe3\x80\x80").empty());
}

TEST(FontListTest, FacesReadInOrderWithTrimmedFields) {
  const auto families = parse_font_list(
      catalogue({{" Avenir ", " Book ", " 400 ", " false ", "Heavy", "800", "1", "Lone", "500"},
                 {"Courier", "Regular", "400", "TRUE"}}));
  // After the family name, fields are read in groups of three: face name, weight, italic flag.
  // "Lone" and "500" have no third field, so that group yields no face, while the groups before it
  // are kept.
  ASSERT_EQ(families.size(), 2u);
  EXPECT_EQ(families[0].name, "Avenir");
  EXPECT_EQ(families[0].faces,
            (std::vector<FontFace>{{"Book", false, FontWeight::Regular},
                                   {"Heavy", true, FontWeight::Heavy}}));  // "Lone" is cut off
  // Only "true" and "1" mean italic.
  EXPECT_EQ(families[1].faces, (std::vector<FontFace>{{"Regular", false, FontWeight::Regular}}));
}

TEST(FontListTest, DuplicateFaceKeepsTheFirstAndSynthesizesNames) {
  // The two groups spell italic differently, but both read as an italic 700 face, so the second
  // counts as a duplicate. With the name field empty, the name is built from the weight and slant.
  const auto families = parse_font_list(catalogue({{"Family", "", "700", "1", "", "700", "true"}}));
  ASSERT_EQ(families.size(), 1u);
  ASSERT_EQ(families[0].faces.size(), 1u);
  EXPECT_EQ(families[0].faces[0], (FontFace{"Bold Italic", true, FontWeight::Bold}));

  const auto named = parse_font_list(catalogue({{"F", "First", "400", "0", "Second", "450", "0"}}));
  // 450 reads as Medium, a different weight: both stay.
  ASSERT_EQ(named[0].faces.size(), 2u);
  // 449 snaps down to 400, so both faces are upright Regular and the second is dropped even though
  // its name differs. Duplicates are judged by weight and slant, not by name.
  const auto same = parse_font_list(catalogue({{"F", "First", "400", "0", "Second", "449", "0"}}));
  ASSERT_EQ(same[0].faces.size(), 1u);
  EXPECT_EQ(same[0].faces[0].name, "First");
}

TEST(FontListTest, WeightFieldRules) {
  struct Case {
    std::string weight;
    std::optional<FontWeight> expected;  // none: the group is skipped
  };
  // A valid field is trimmed, may have one leading plus sign and may have leading zeros. Empty
  // text reads as 0, which clamps up to the lightest weight. The value must fit in 16 bits: 65535
  // is accepted and clamps to Black, while 65536 is rejected outright instead of being clamped.
  const Case cases[] = {
      {"+500", FontWeight::Medium},
      {"-500", std::nullopt},
      {"70000", std::nullopt},
      {"65535", FontWeight::Black},
      {"65536", std::nullopt},
      {"50", FontWeight::UltraLight},
      {"", FontWeight::UltraLight},
      {" 0 ", FontWeight::UltraLight},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++5", std::nullopt},
      {"5x", std::nullopt},
      {"1e3", std::nullopt},
      {"0700", FontWeight::Bold},
      {"149", FontWeight::UltraLight},
      {"150", FontWeight::Thin},
      {"+ 5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("weight field \"" + c.weight + "\"");
    // The face name is left empty so that the resulting name also shows which weight was read.
    const auto families = parse_font_list(catalogue({{"F", "", c.weight, "0"}}));
    // A rejected weight costs only its face; the family itself stays in the result with an empty
    // face list.
    ASSERT_EQ(families.size(), 1u);
    if (!c.expected) {
      EXPECT_TRUE(families[0].faces.empty());
    } else {
      ASSERT_EQ(families[0].faces.size(), 1u);
      EXPECT_EQ(families[0].faces[0].weight, *c.expected);
      EXPECT_EQ(families[0].faces[0].name, c.expected->name());
    }
  }
}

TEST(FontListTest, ArbitraryBytesParseSafely) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1f"
  // directly before "0" would be read as one longer escape. The bytes form three records: a family
  // whose face has a bad weight, a family with one valid face, and a record of empty fields that
  // is skipped. Ill-formed UTF-8 in a name is kept byte for byte.
  const std::string bytes =
      "\xff\x1f\xc3\x1f\x80\x1f"
      "0\x1e\xe2\x80\x1f"
      "1\x1f"
      "1\x1f"
      "1\x1e\x1f\x1f";
  const auto families = parse_font_list(bytes);
  ASSERT_EQ(families.size(), 2u);
  EXPECT_EQ(families[0].name, "\xff");
  EXPECT_TRUE(families[0].faces.empty());  // the weight "\x80" is not a number
  EXPECT_EQ(families[1].name, "\xe2\x80");
  ASSERT_EQ(families[1].faces.size(), 1u);
  EXPECT_TRUE(families[1].faces[0].italic);
  EXPECT_EQ(families[1].faces[0].name, "1");
}

TEST(FontFamilyTest, FaceForPrefersItalicMatchThenDistanceThenHeavier) {
  // Slant outranks weight. Asking for bold italic gives the regular-weight italic face, and asking
  // for regular upright gives the bold one, although the other face has the exact weight in both
  // cases.
  FontFamilyInfo family{"F",
                        {{"Bold", false, FontWeight::Bold}, {"Italic", true, FontWeight::Regular}}};
  ASSERT_NE(family.face_for(FontWeight::Bold, true), nullptr);
  EXPECT_EQ(family.face_for(FontWeight::Bold, true)->name, "Italic");
  EXPECT_EQ(family.face_for(FontWeight::Regular, false)->name, "Bold");

  FontFamilyInfo between{
      "G", {{"Regular", false, FontWeight::Regular}, {"Semibold", false, FontWeight::Semibold}}};
  // Medium lies equally far from Regular and Semibold, so the heavier face wins. Thin is simply
  // nearer to Regular.
  EXPECT_EQ(between.face_for(FontWeight::Medium, false)->name, "Semibold");
  EXPECT_EQ(between.face_for(FontWeight::Thin, false)->name, "Regular");
  // With no italic face in the family, slant cannot separate the candidates and the nearest weight
  // decides.
  EXPECT_EQ(between.face_for(FontWeight::Black, true)->name, "Semibold");

  // A full tie keeps the earlier face.
  FontFamilyInfo twins{"H", {{"One", false, FontWeight::Bold}, {"Two", false, FontWeight::Bold}}};
  EXPECT_EQ(twins.face_for(FontWeight::Bold, false)->name, "One");
  // An empty family gives null, so callers must check the pointer before using it.
  EXPECT_EQ(FontFamilyInfo{}.face_for(FontWeight::Bold, false), nullptr);
}

TEST(FontFamilyTest, ItalicAndBoldQueries) {
  // Semibold is not heavy enough to count as bold, but Black is, so the single face added below
  // turns both answers to true.
  FontFamilyInfo family{"F", {{"Semibold", false, FontWeight::Semibold}}};
  EXPECT_FALSE(family.has_italic());
  EXPECT_FALSE(family.has_bold());
  family.faces.push_back({"Black Italic", true, FontWeight::Black});
  EXPECT_TRUE(family.has_italic());
  EXPECT_TRUE(family.has_bold());
}

TEST(TextMetricsTest, ApproximateCountsCharactersNotBytes) {
  // The text is six bytes but five characters, because the last one takes two bytes. Each
  // character advances 0.6 of the font size, so 5 x 0.6 x 10 gives 30. The vertical values depend
  // on size alone: 1.2 for line height, 0.9 for ascent and 0.7 for cap height.
  const TextMetrics metrics = TextMetrics::approximate("abcd\xc3\xa9", 10);
  EXPECT_DOUBLE_EQ(metrics.bounds.size.width, 30);
  EXPECT_DOUBLE_EQ(metrics.bounds.size.height, 12);
  EXPECT_EQ(metrics.bounds.origin, (vesk_geometry::Point{0, 0}));
  EXPECT_DOUBLE_EQ(metrics.advance, 30);
  EXPECT_DOUBLE_EQ(metrics.line_height, 12);
  EXPECT_DOUBLE_EQ(metrics.ascent, 9);
  EXPECT_DOUBLE_EQ(metrics.cap_height, 7);
  // A four-byte character still counts once: 1 x 0.6 x 10 is 6.
  EXPECT_DOUBLE_EQ(TextMetrics::approximate("\xf0\x9f\x98\x80", 10).advance, 6);
  EXPECT_DOUBLE_EQ(TextMetrics::approximate("", 10).advance, 0);
  // Each ill-formed byte counts as one character.
  EXPECT_DOUBLE_EQ(TextMetrics::approximate("\xff\xc3", 10).advance, 12);
}

}  // namespace
