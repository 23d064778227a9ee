// Layout direction of locale tags and of the thread.
#include <vesk_core/direction.hpp>

#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace vesk_core {
namespace {

using vesk_geometry::LayoutDirection;
using vesk_reactive::testing::on_fresh_thread;

// The language is compared without regard to case, with "-" or "_" as separator, and suffixes such
// as ".UTF-8" or "@calendar=persian" do not disturb it. An Arab script subtag makes "uz-Arab"
// right-to-left.
TEST(Direction, OfLocaleTags) {
  for (const char* tag : {"ar",      "ar-EG",      "AR_sa",       "he",
                          "he_IL",   "iw",         "fa-IR",       "ur",
                          "ps",      "sd",         "ug",          "yi",
                          "dv",      "ku",         "Ku-Arab",     "ckb",
                          "ckb-IQ",  "CKB_ir",     "arc",         "syr",
                          "ara",     "heb",        "fas",         "urd",
                          "uz-Arab", "az_Arab_IR", "he_IL.UTF-8", "fa_IR@calendar=persian",
                          "mzn",     "nqo"}) {
    EXPECT_EQ(direction_of_locale(tag), LayoutDirection::RightToLeft) << tag;
  }
  // The whole language subtag has to match: "arn" starts with "ar" yet stays left-to-right, and
  // "-ar" has an empty language. A script can also overrule the language, as "ku-Latn" does
  // against plain "ku". Empty, numeric and non-ASCII input falls back to left-to-right.
  for (const char* tag :
       {"", "en", "eng", "en-US", "arn", "a", "de-AR", "fr_CA", "-ar", "_he", "zh-Hant", "ku-Latn",
        "ckb-Latn", "sr-Cyrl", "xx", "zzz", "12", "h\xC3\xA9", "en_US.UTF-8"}) {
    EXPECT_EQ(direction_of_locale(tag), LayoutDirection::LeftToRight) << tag;
  }
}

TEST(Direction, IsKeptPerThread) {
  ::unsetenv("VESK_LOCALE");
  // A new thread has no direction decided yet, which the test's own thread could not promise.
  on_fresh_thread([] {
    EXPECT_EQ(layout_direction(), LayoutDirection::LeftToRight);
    set_layout_direction(LayoutDirection::RightToLeft);
    EXPECT_EQ(layout_direction(), LayoutDirection::RightToLeft);
    EXPECT_TRUE(is_rtl());
    // Started while the outer thread is right-to-left, which shows that the setting is not
    // inherited.
    on_fresh_thread([] { EXPECT_EQ(layout_direction(), LayoutDirection::LeftToRight); });
    set_layout_direction(LayoutDirection::LeftToRight);
    EXPECT_FALSE(is_rtl());
  });
}

TEST(Direction, IsDecidedOnceFromTheLocaleVariable) {
  struct Case {
    // nullopt stands for an unset variable, which is a different input from an empty one.
    std::optional<const char*> locale;
    LayoutDirection expected;
  };
  const Case cases[] = {
      {"he_IL", LayoutDirection::RightToLeft}, {"AR", LayoutDirection::RightToLeft},
      {"fa-IR", LayoutDirection::RightToLeft}, {"ku", LayoutDirection::RightToLeft},
      {"ckb", LayoutDirection::RightToLeft},   {"syr", LayoutDirection::RightToLeft},
      {"eng", LayoutDirection::LeftToRight},   {"en-US", LayoutDirection::LeftToRight},
      {"", LayoutDirection::LeftToRight},      {std::nullopt, LayoutDirection::LeftToRight},
  };
  for (const Case& c : cases) {
    // Has to be done in each round, because the previous thread body left the opposite locale in
    // the variable.
    if (c.locale) {
      ::setenv("VESK_LOCALE", *c.locale, 1);
    } else {
      ::unsetenv("VESK_LOCALE");
    }
    on_fresh_thread([&] {
      // This first call is the one that reads the variable and fixes the answer for the thread.
      EXPECT_EQ(layout_direction(), c.expected) << c.locale.value_or("(unset)");
      // Read at most once: a later change of the variable is not seen.
      ::setenv("VESK_LOCALE", c.expected == LayoutDirection::RightToLeft ? "en" : "ar", 1);
      EXPECT_EQ(layout_direction(), c.expected);
    });
  }
  ::setenv("VESK_LOCALE", "he_IL", 1);
  // With "he_IL" in the environment, an explicit choice made before the first read still wins.
  on_fresh_thread([] {
    set_layout_direction(LayoutDirection::LeftToRight);
    EXPECT_FALSE(is_rtl());
  });
  ::unsetenv("VESK_LOCALE");
}

}  // namespace
}  // namespace vesk_core
