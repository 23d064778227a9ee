// The localisation state: choosing the locale at install, the fallback chain, component scopes,
// the pseudo-locale, launch locales, the core catalog, and catalog warnings.
#include <vesk_localization/bundles.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/tags.hpp>

#include "test_support.hpp"

#include <vesk_log/capture.hpp>
#include <vesk_reactive/reactive.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace vesk_localization {
namespace {

using testing::on_fresh_thread;
using testing::ScopedEnv;

// Clears VESK_LOCALE around each test of this fixture, since a value from the developer's shell
// would replace the launch locales. A test that needs the variable sets it with an inner
// ScopedEnv, which is undone first.
class Localization : public ::testing::Test {
 protected:
  ScopedEnv no_env_locale_{"VESK_LOCALE", std::nullopt};
};

constexpr CatalogEntry kEnglishApp[] = {{"en", "greeting = Hello\n    .title = Welcome\n"}};

// "fr-FR" is passed over because the application has no French, although the core catalog does.
// "en-GB" is served by the "en" catalog, yet the locale keeps the full requested tag. When no
// candidate fits, the source locale given to `install` is used.
TEST_F(Localization, InstallChoosesTheFirstLaunchLocaleTheCatalogsHave) {
  on_fresh_thread([] {
    const std::vector<std::string> tags{"fr-FR", "en-GB"};
    add_launch_locales(tags);
    install("en", kEnglishApp);
    EXPECT_EQ(locale().get_untracked(), "en-GB");
  });
  on_fresh_thread([] {
    set_launch_locale("fr-FR");
    install("en", kEnglishApp);
    EXPECT_EQ(locale().get_untracked(), "en");
  });
}

TEST_F(Localization, WithoutApplicationCatalogsTheCoreCatalogDecides) {
  on_fresh_thread([] {
    set_launch_locale("de_DE");
    EXPECT_EQ(locale().get_untracked(), "en");  // state creation ignores launch locales
    // With an empty application catalog the candidates are matched against the core languages:
    // "de_DE" is normalised to "de-DE" and served by "de".
    install("en", Catalog{});
    EXPECT_EQ(locale().get_untracked(), "de-DE");
    EXPECT_EQ(t("vesk_cancel"), "Abbrechen");
  });
}

TEST_F(Localization, TheEnvironmentLocaleIsTheOnlyCandidate) {
  // Set before the thread starts, because the first use of the state already takes its locale from
  // the variable, normalised to "pt-BR".
  ScopedEnv env("VESK_LOCALE", "pt_BR");
  on_fresh_thread([] {
    EXPECT_EQ(locale().get_untracked(), "pt-BR");
    set_launch_locale("en-GB");
    install("en", kEnglishApp);
    // "en-GB" would have matched but is not considered; "pt-BR" has no catalog here, so the source
    // locale is left.
    EXPECT_EQ(locale().get_untracked(), "en");
  });
}

TEST_F(Localization, PseudoLocalesAreAcceptedAndLookUpTheirLanguage) {
  on_fresh_thread([] {
    set_launch_locale("ar-XA");
    install("en", kEnglishApp);
    // "ar-XA" is accepted although the application has English only.
    EXPECT_EQ(locale().get_untracked(), "ar-XA");
    EXPECT_EQ(t("greeting"), "Hélló ・ロング");  // no Arabic text: the source locale's
    EXPECT_EQ(t("vesk_ok"), "\u0645\u0648\u0627\u0641\u0642 ・ロング");  // core Arabic text
    EXPECT_EQ(format_in("en-XA", "vesk_save"), "Sávé ・ロング");
    // The marker for a missing key is not pseudo-localised, so the key stays readable as written.
    EXPECT_EQ(format_in("en-XA", "nowhere"), "\u27E8nowhere\u27E9");
  });
}

TEST(Tags, PseudoLocalisationAndTagForms) {
  EXPECT_EQ(pseudolocalize("Save"), "Sávé ・ロング");
  // Only vowels and y get accents, in both cases; other letters pass through and the suffix is
  // added once at the end.
  EXPECT_EQ(pseudolocalize("AEIOUY aeiouy xyz"), "ÁÉÍÓÚÝ áéíóúý xýz ・ロング");
  EXPECT_EQ(normalize("zh_Hant_TW"), "zh-Hant-TW");
  // The Unicode extension is cut off while the region stays.
  EXPECT_EQ(base_locale("de-CH-u-co-phonebk"), "de-CH");
  EXPECT_EQ(base_locale("en"), "en");
  EXPECT_TRUE(is_pseudo("en-XA"));
  // A pseudo tag needs a language before the region, and the region must be in upper case.
  EXPECT_FALSE(is_pseudo("XA"));
  EXPECT_FALSE(is_pseudo("en-xa"));
  EXPECT_EQ(strip_isolates("About \u2068T\u2069!"), "About T!");
}

// Accents are applied to the argument's text too, so "Tarnwick" changes inside its marks, while
// the marks themselves come through unchanged.
TEST_F(Localization, ArgumentsKeepTheirIsolationMarksWhenPseudoLocalised) {
  on_fresh_thread([] {
    const ArgList args{{"app", into_farg("Tarnwick")}};
    EXPECT_EQ(format_in("en-XA", "vesk_about_app", args), "Ábóút \u2068Tárnwíck\u2069 ・ロング");
  });
}

// Each `m` names the catalog it came from, so a result shows which bundle was chosen. Fluent
// identifiers can't contain a dot, so the `.b.c` line defines no attribute.
constexpr CatalogEntry kChinese[] = {{"zh-CN", "m = simplified\n"},
                                     {"zh-TW", "m = traditional\n"},
                                     {"zh-HK", "m = hong kong\n"},
                                     {"en", "m = english\nattr =\n    .b.c = never\n"},
                                     {"fr", "only-fr = oui\n"}};

TEST(BundleChoice, ExactBaseLanguageAndChineseForms) {
  on_fresh_thread([] {
    const BundleMap map = build_bundles(kChinese);
    const fluent::FluentArgs none;
    // "zh-Hans" and "zh-SG" lead to "zh-CN", and "zh-Hant" to "zh-TW", but "zh-Hans-SG" and
    // "zh-MO" find nothing. "en-u-nu-arab" loses its extension and "en-GB" its region to reach
    // "en". "fr-CA" reaches "fr", which has no `m`; `message_from` does not go on to English by
    // itself.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"zh-Hans-CN", "simplified"},  {"zh-Hans", "simplified"},  {"zh-SG", "simplified"},
        {"zh-Hant-TW", "traditional"}, {"zh-Hant", "traditional"}, {"zh-HK", "hong kong"},
        {"zh-Hans-SG", std::nullopt},  {"zh-MO", std::nullopt},    {"en-u-nu-arab", "english"},
        {"en-GB", "english"},          {"de", std::nullopt},       {"fr-CA", std::nullopt},
    };
    for (const auto& [tag, expected] : cases) {
      EXPECT_EQ(message_from(map, tag, "m", none), expected) << tag;
    }
    // A bundle found exactly ends the search even without the message.
    EXPECT_EQ(message_from(map, "fr", "m", none), std::nullopt);
    EXPECT_EQ(message_from(map, "en", "attr.b.c", none), std::nullopt);
    EXPECT_EQ(message_from(BundleMap{}, "en", "m", none), std::nullopt);
  });
}

// The order is the application in the asked locale, the application in the source locale, the core
// in the asked locale, then core English. So "de" gets "Okay" from the application's English
// before the core's German is tried, and "pt" ends at the core's "Cancel".
TEST_F(Localization, KeysResolveValuesAttributesAndTheFallbackChain) {
  on_fresh_thread([] {
    constexpr CatalogEntry app[] = {
        {"en", "greeting = Hello\n    .title = Welcome\nvesk_ok = Okay\na =\n    .b = attr b\n"},
        {"fr", "greeting = Bonjour\n"}};
    install("en", app);
    EXPECT_EQ(format_in("en", "greeting.title"), "Welcome");
    EXPECT_EQ(format_in("fr", "greeting"), "Bonjour");
    EXPECT_EQ(format_in("fr", "greeting.title"), "Welcome");  // from the source locale
    EXPECT_EQ(format_in("en", "a.b"), "attr b");
    // A key names a message and at most one attribute, so a second dot finds nothing.
    EXPECT_EQ(format_in("en", "a.b.c"), "\u27E8a.b.c\u27E9");
    EXPECT_EQ(format_in("en", "a"), "\u27E8a\u27E9");  // a message with only attributes
    EXPECT_EQ(format_in("de", "vesk_ok"), "Okay");     // the application overrides the core
    EXPECT_EQ(format_in("de", "vesk_cancel"), "Abbrechen");
    EXPECT_EQ(format_in("pt", "vesk_cancel"), "Cancel");
    EXPECT_EQ(format_in("xx", "missing"), "\u27E8missing\u27E9");
  });
}

constexpr CatalogEntry kToolkitEntries[] = {{"en", "hide_app = Hide { $app }\n"},
                                            {"fr", "hide_app = Masquer { $app }\n"}};
inline constexpr CatalogScope kToolkitScope{"vesk_toolkit_appkit", "en", kToolkitEntries};
constexpr CatalogEntry kNestedEntries[] = {{"en", "c = nested scope\n"}};
inline constexpr CatalogScope kNestedScope{"a::b", "en", kNestedEntries};
// The twins share name and entries and differ only as objects, which lets the test show when the
// name alone is not enough.
inline constexpr CatalogScope kTwinA{"twin", "en", kNestedEntries};
inline constexpr CatalogScope kTwinB{"twin", "en", kNestedEntries};

TEST_F(Localization, ComponentScopesResolveOnlyInTheirOwnCatalog) {
  on_fresh_thread([] {
    // Before registration the scope is unknown, and the marker shows the whole key with its
    // prefix.
    EXPECT_EQ(format_in("en", "vesk_toolkit_appkit::hide_app"),
              "\u27E8vesk_toolkit_appkit::hide_app\u27E9");
    register_catalog(kToolkitScope);
    register_catalog(kToolkitScope);  // once is enough
    const ArgList args{{"app", into_farg(std::string("Tarnwick"))}};
    EXPECT_EQ(format_in("fr", "vesk_toolkit_appkit::hide_app", args),
              "Masquer \u2068Tarnwick\u2069");
    // The scope has no German, so its own source locale answers.
    EXPECT_EQ(format_in("de", "vesk_toolkit_appkit::hide_app", args), "Hide \u2068Tarnwick\u2069");
    // The core has `vesk_ok`, but a scoped key never falls back to it.
    EXPECT_EQ(format_in("en", "vesk_toolkit_appkit::vesk_ok"),
              "\u27E8vesk_toolkit_appkit::vesk_ok\u27E9");
    // This scope is never passed to `register_catalog`; formatting through the object is enough
    // for the key lookup on the next line to find it. That key splits at its last "::", into
    // "a::b" and "c".
    EXPECT_EQ(format_catalog(kNestedScope, "en", "c"), "nested scope");
    EXPECT_EQ(format_in("en", "a::b::c"), "nested scope");
    EXPECT_EQ(format_catalog(kToolkitScope, "en-XA", "hide_app", args),
              "Hídé \u2068Tárnwíck\u2069 ・ロング");
    register_catalog(kTwinA);
    register_catalog(kTwinB);
    // Two different scopes under one name make the key ambiguous, so neither is chosen. Passing
    // the scope object still works, as the next line shows.
    EXPECT_EQ(format_in("en", "twin::c"), "\u27E8twin::c\u27E9");
    EXPECT_EQ(format_catalog(kTwinB, "en", "c"), "nested scope");
  });
}

TEST(LaunchLocales, AddKeepsOrderAndDropsRepeats) {
  on_fresh_thread([] {
    add_launch_locales(std::vector<std::string>{"en-US", "fr"});
    add_launch_locales(std::vector<std::string>{"fr", "de_AT"});
    EXPECT_THAT(launch_locales(), ::testing::ElementsAre("en-US", "fr", "de-AT"));
    // Setting replaces the whole list and, unlike adding, keeps repeats.
    set_launch_locales(std::vector<std::string>{"a", "a"});
    EXPECT_THAT(launch_locales(), ::testing::ElementsAre("a", "a"));
  });
}

TEST_F(Localization, TextsFollowTheLocaleSignal) {
  on_fresh_thread([] {
    std::vector<std::string> seen;
    vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    // The effect runs once on creation, which records "Cancel", and reads the locale through `t`,
    // so later changes run it again. The scope keeps it alive after the local handle is gone.
    scope.enter([&] { vesk_reactive::Effect effect([&] { seen.push_back(t("vesk_cancel")); }); });
    set_locale("fr");
    // Flushing after each change gives every locale its own run; `seen` must hold all three texts
    // in order.
    vesk_reactive::flush_sync();
    set_locale("ja_JP");
    vesk_reactive::flush_sync();
    EXPECT_THAT(seen, ::testing::ElementsAre("Cancel", "Annuler", "キャンセル"));
    EXPECT_EQ(locale().get_untracked(), "ja-JP");
    // Ends the effect while `seen`, which it captures by reference, still exists.
    scope.dispose();
  });
}

// Collects message ids only; terms, comments and junk are skipped, and the set makes order and
// repeats irrelevant.
std::set<std::string> message_ids(std::string_view ftl) {
  std::set<std::string> ids;
  for (const auto& entry : fluent::parse(ftl).entries) {
    if (const auto* message = std::get_if<fluent::Message>(&entry)) ids.insert(message->id);
  }
  return ids;
}

TEST(CoreCatalog, SevenLanguagesWithTheSame58Keys) {
  const Catalog core = core_catalog();
  // Must stop the test on failure, since `core[0]` and `tags[i]` are indexed below.
  ASSERT_EQ(core.size(), 7u);
  const char* tags[] = {"en", "fr", "es", "de", "ja", "zh", "ar"};
  const auto english = message_ids(core[0].ftl);
  EXPECT_EQ(english.size(), 58u);
  for (std::size_t i = 0; i < core.size(); ++i) {
    EXPECT_EQ(core[i].tag, tags[i]);
    const auto resource = fluent::parse(core[i].ftl);
    EXPECT_TRUE(resource.errors.empty()) << core[i].tag;
    // Equal sets catch both a missing translation and a key that English lacks.
    EXPECT_EQ(message_ids(core[i].ftl), english) << core[i].tag;
    EXPECT_TRUE(core[i].ftl.starts_with("#")) << core[i].tag;
  }
  // The compiled text is the catalog file.
  std::ifstream file(std::string(VESK_CORE_CATALOG_DIR) + "/en.ftl");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), core[0].ftl);
}

TEST_F(Localization, CoreMessagesWithVariablesPlaceThemPerLanguage) {
  on_fresh_thread([] {
    const ArgList app{{"app", into_farg("T")}};
    EXPECT_EQ(format_in("en", "vesk_about_app", app), "About \u2068T\u2069");
    EXPECT_EQ(format_in("ja", "vesk_about_app", app), "\u2068T\u2069について");
    EXPECT_EQ(format_in("de", "vesk_quit_app", app), "\u2068T\u2069 beenden");
    EXPECT_EQ(format_in("zh", "vesk_about_app", app), "关于\u2068T\u2069");
    const ArgList version{{"version", into_farg(12)}};
    EXPECT_EQ(format_in("en", "vesk_about_version", version), "Version \u206812\u2069");
    // The same number 12 is written in Arabic-Indic digits.
    EXPECT_EQ(format_in("ar", "vesk_about_version", version), "الإصدار \u2068\u0661\u0662\u2069");
    // Later arguments of the same name win.
    const ArgList twice{{"app", into_farg("A")}, {"app", into_farg("B")}};
    EXPECT_EQ(format_in("en", "vesk_quit_app", twice), "Quit \u2068B\u2069");
  });
}

// The list is built once and holds the signals, not their values at that time, so the second
// formatting sees 1234, grouped as "1,234". Arguments a message does not use are ignored.
TEST_F(Localization, SignalArgumentsAreReadAtEveryFormatting) {
  on_fresh_thread([] {
    vesk_reactive::Signal<std::int64_t> count(3);
    vesk_reactive::Signal<std::string> name(std::string("A"));
    const ArgList args{{"version", into_farg(count)}, {"app", into_farg(name)}};
    EXPECT_EQ(format_in("en", "vesk_about_version", args), "Version \u20683\u2069");
    count.set(1234);
    name.set("B");
    EXPECT_EQ(format_in("en", "vesk_about_version", args), "Version \u20681,234\u2069");
    EXPECT_EQ(format_in("en", "vesk_about_app", args), "About \u2068B\u2069");
  });
}

TEST_F(Localization, SyntaxErrorsAreReportedAndTheRestIsUsed) {
  on_fresh_thread([] {
    vesk_log::Capture capture;
    // The unclosed brace and the line without "=" count as one error each; parsing resumes at the
    // next entry, so `later` survives.
    constexpr CatalogEntry broken[] = {{"en", "ok = Fine\nbad = {\nalso bad\nlater = Later\n"}};
    install("en", broken);
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ::testing::ElementsAre("vesk-localization: en: 2 syntax error(s)"));
    EXPECT_EQ(t("ok"), "Fine");
    EXPECT_EQ(t("later"), "Later");
  });
}

TEST_F(Localization, WarningsBeforeAnyLoggerAreKeptUntilOneCanWriteThem) {
  // Nothing can write records here (no logger, no capture): the warning is kept.
  ASSERT_EQ(vesk_log::logger(), nullptr);
  on_fresh_thread([] {
    constexpr CatalogEntry broken[] = {{"fr", "bad = {\n"}};
    install("en", broken);
  });
  // Created only after `install`, so the record can reach it only by way of the flush. The warning
  // also outlives the thread that caused it.
  vesk_log::Capture capture;
  flush_deferred_warnings();
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ::testing::ElementsAre("vesk-localization: fr: 1 syntax error(s)"));
  flush_deferred_warnings();  // written once
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
}

}  // namespace
}  // namespace vesk_localization
