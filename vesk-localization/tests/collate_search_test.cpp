// Collation and word-start search matching with locale case folding.
#include <vesk_localization/collate.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/search.hpp>

#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vesk_localization {
namespace {

// Checks collation order, case folding with and without accents, word starts and search matching
// against fixed results. Apart from the collation test that reads the current locale, comparisons,
// folding and matching are given their locale as an argument. That one test runs on a fresh
// thread, because the localisation state belongs to a thread.
TEST(Collation, LocaleOrderOrByteOrder) {
  EXPECT_EQ(collate::compare_in("en", "a", "B"), std::weak_ordering::less);
  // A tag that names no locale falls back to byte order, where "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(collate::compare_in("not a locale", "a", "B"), std::weak_ordering::greater);
  EXPECT_EQ(collate::compare_in("not a locale", "ab", "abc"), std::weak_ordering::less);
  // The bytes must compare as unsigned: 0xC3 is above "z" (0x7A), but would be negative in a
  // signed char.
  EXPECT_EQ(collate::compare_in("not a locale", "\xC3\xA9", "z"), std::weak_ordering::greater);
  EXPECT_EQ(collate::compare_in("en", "same", "same"), std::weak_ordering::equivalent);
  // Swedish sorts ä after z; German beside a.
  EXPECT_EQ(collate::compare_in("sv", "\u00E4", "z"), std::weak_ordering::greater);
  EXPECT_EQ(collate::compare_in("de", "\u00E4", "z"), std::weak_ordering::less);
  // Byte order would give "Banana", "apple", "zebra", "Ärger", so the expected list shows that the
  // locale's rules are applied.
  std::vector<std::string> names{"zebra", "\u00C4rger", "apple", "Banana"};
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return collate::compare_in("de", a, b) < 0; });
  EXPECT_THAT(names, ::testing::ElementsAre("apple", "\u00C4rger", "Banana", "zebra"));
}

TEST(Collation, CurrentLocaleFormReadsTheLocale) {
  testing::ScopedEnv env("VESK_LOCALE", std::nullopt);
  testing::on_fresh_thread([] {
    set_locale("sv");
    EXPECT_EQ(collate::compare("\u00E4", "z"), std::weak_ordering::greater);
    // A second locale on the same thread shows that compare follows the change and does not hold
    // on to the first collator.
    set_locale("de");
    EXPECT_EQ(collate::compare("\u00E4", "z"), std::weak_ordering::less);
  });
}

TEST(Search, FoldingFollowsTheLanguage) {
  EXPECT_EQ(search::fold("de", "Stra\u00DFe"), "strasse");
  EXPECT_EQ(search::fold("tr", "\u0130stanbul"), "istanbul");
  // The tag has an underscore on purpose: fold finds the language before "_" as well as "-".
  EXPECT_EQ(search::fold("az_AZ", "I"), "\u0131");
  // The combining dot left here is why "istanbul" does not match "İstanbul" in English in the
  // query cases below.
  EXPECT_EQ(search::fold("en", "\u0130stanbul"), "i\u0307stanbul");
  EXPECT_EQ(search::fold("en", "I"), "i");
}

TEST(Search, FoldingMarksDropsAccentsAsWellAsCase) {
  struct Case {
    const char* locale;
    const char* text;
    const char* folded;
  };
  // The two "İstanbul" rows agree although case folding differs: English leaves a combining dot,
  // and removing marks takes it away.
  for (const Case& c : {
           Case{"en", "\u00C9clair", "eclair"},
           Case{"en", "E\u0301CLAIR", "eclair"},  // the accent as a mark of its own
           Case{"fr", "cr\u00E8me br\u00FBl\u00E9e", "creme brulee"},
           Case{"sv", "\u00C5sa", "asa"},
           Case{"es", "A\u00D1O", "ano"},
           Case{"de", "Stra\u00DFe", "strasse"},
           Case{"tr", "\u0130stanbul", "istanbul"},
           Case{"en", "\u0130stanbul", "istanbul"},
           Case{"en", "\u00C6ther \u00D8", "\u00E6ther \u00F8"},  // letters of their own
           Case{"ko", "\uD55C\uAE00", "\uD55C\uAE00"},            // syllables come back whole
           Case{"en", "", ""},
       }) {
    EXPECT_EQ(search::fold_marks(c.locale, c.text), c.folded) << c.text;
  }
  // 0xC3 opens a two-byte character that is cut off, and the whole text gives an empty result, not
  // "caf".
  EXPECT_EQ(search::fold_marks("en", "caf\xC3"), "") << "not UTF-8";
}

TEST(Search, WordStarts) {
  // Offset 0 is listed although the text begins with spaces; the words themselves start at 2 and
  // 8.
  EXPECT_THAT(search::word_starts("  hello world"), ::testing::ElementsAre(0, 2, 8));
  EXPECT_THAT(search::word_starts("hello"), ::testing::ElementsAre(0));
  EXPECT_THAT(search::word_starts(""), ::testing::ElementsAre(0));
  // The hyphen and the space are segments but not words, while the number counts as one.
  EXPECT_THAT(search::word_starts("a-b 12"), ::testing::ElementsAre(0, 2, 4));
  // Scripts without spaces are segmented by dictionary: more than one word here.
  EXPECT_GT(search::word_starts("\u6211\u559C\u6B22\u5317\u4EAC").size(), 1u);
}

struct MatchCase {
  const char* locale;
  const char* haystack;
  const char* query;
  bool expected;
};

TEST(Search, QueriesMatchAtWordStarts) {
  // The rows mark the limits of matching: "ork" and "strasse" sit inside a word, "new york"
  // crosses two words, and the run of spaces in "NEW   york" is not collapsed. White space around
  // the query is dropped, so " CAFÉ " matches, while "cafe" fails on the accent.
  const MatchCase cases[] = {
      {"en", "New York City", "york", true},        {"en", "New York City", "ork", false},
      {"en", "New York City", "new york", true},    {"en", "New York City", "NEW   york", false},
      {"en", "New York City", "   ", true},         {"en", "New York City", "", true},
      {"de", "Stra\u00DFe 5", "strasse", true},     {"de", "Hauptstra\u00DFe", "haupt", true},
      {"de", "Hauptstra\u00DFe", "strasse", false}, {"tr", "\u0130stanbul", "istanbul", true},
      {"en", "\u0130stanbul", "istanbul", false},   {"en", "caf\u00E9", "cafe", false},
      {"en", "caf\u00E9", " CAF\u00C9 ", true},
  };
  for (const auto& c : cases) {
    // The rows share this one expectation, so the message names the row that failed.
    EXPECT_EQ(search::matches_search_in(c.locale, c.haystack, c.query), c.expected)
        << c.locale << " '" << c.haystack << "' '" << c.query << "'";
  }
}

}  // namespace
}  // namespace vesk_localization
