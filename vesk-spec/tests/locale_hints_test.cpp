/*
 * Tests how posix_locale_hints() turns LANGUAGE, LC_ALL, LC_MESSAGES and LANG, read in that order,
 * into language tags without repeats. Each case states all four variables through a LocaleEnv, so
 * the result does not depend on the locale of the machine running it.
 */
#include "vesk_spec/locale_hints.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scratch_support.hpp"

using testing::ElementsAre;
using testing::IsEmpty;
using vesk_spec::posix_locale_hints;
using vesk_spec_testing::ScopedEnv;

namespace {

// Sets the four locale variables for one case; unset ones are cleared.
struct LocaleEnv : ScopedEnv {
  LocaleEnv(std::optional<std::string> language, std::optional<std::string> all,
            std::optional<std::string> messages, std::optional<std::string> lang)
      : ScopedEnv{
            {"LANGUAGE", language}, {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}} {}
};

TEST(PosixLocaleHintsTest, ListThenSingleVariablesWithoutRepeats) {
  LocaleEnv env("de_DE:fr", std::nullopt, std::nullopt, "de_DE.UTF-8");
  // LANGUAGE is split at colons and "_" becomes "-". LANG loses its codeset and yields de-DE
  // again, which is already listed.
  EXPECT_THAT(posix_locale_hints(), ElementsAre("de-DE", "fr"));
}

TEST(PosixLocaleHintsTest, KeepsTheVariableOrder) {
  LocaleEnv env("fr", "en_US.ISO-8859-1", "de", "fr_FR");
  // Repeats are judged on the whole tag, so fr-FR stays beside fr.
  EXPECT_THAT(posix_locale_hints(), ElementsAre("fr", "en-US", "de", "fr-FR"));
}

TEST(PosixLocaleHintsTest, CAndPosixAndEmptyEntriesAreSkipped) {
  {
    LocaleEnv env(std::nullopt, "C", std::nullopt, std::nullopt);
    EXPECT_THAT(posix_locale_hints(), IsEmpty());
  }
  {
    LocaleEnv env("en_GB::fr:", "C.UTF-8", "POSIX", ".UTF-8");
    // The double and the trailing colon leave empty entries, "C.UTF-8" is plain C once its codeset
    // is cut, and ".UTF-8" has nothing before the dot.
    EXPECT_THAT(posix_locale_hints(), ElementsAre("en-GB", "fr"));
  }
  {
    LocaleEnv env(std::nullopt, "c", std::nullopt, std::nullopt);  // compared case-sensitively
    EXPECT_THAT(posix_locale_hints(), ElementsAre("c"));
  }
  {
    LocaleEnv env(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_THAT(posix_locale_hints(), IsEmpty());
  }
}

TEST(PosixLocaleHintsTest, ModifierStaysOnlyWithoutCodeset) {
  {
    LocaleEnv env(std::nullopt, std::nullopt, std::nullopt, "de_DE@euro");
    EXPECT_THAT(posix_locale_hints(), ElementsAre("de-DE@euro"));
  }
  {
    LocaleEnv env(std::nullopt, std::nullopt, std::nullopt, "de_DE.UTF-8@euro");
    // The cut runs from the dot to the end, so the modifier goes with the codeset.
    EXPECT_THAT(posix_locale_hints(), ElementsAre("de-DE"));
  }
}

TEST(PosixLocaleHintsTest, VariablesThatAreNotUtf8AreSkipped) {
  LocaleEnv env("fr\xff:de", std::nullopt, "sv_SE", std::nullopt);
  // One bad byte drops the whole variable: the valid "de" after the colon is lost too.
  EXPECT_THAT(posix_locale_hints(), ElementsAre("sv-SE"));
}

}  // namespace
