// Localised text values, the generated accessors and the start-up install step.
#include <vesk_localization_ui/install.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_localization_ui/res/str.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <vesk_core/direction.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/reactive.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <thread>

namespace vesk_localization_ui {
namespace {

using vesk_geometry::LayoutDirection;

using ::vesk_reactive::testing::on_fresh_thread;

class LocalizedTexts : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("VESK_LOCALE"); }
};

TEST_F(LocalizedTexts, AccessorsAddTheirVariablesInOrder) {
  on_fresh_thread([] {
    EXPECT_EQ(res::str::vesk_about_app("T").format(), "About \u2068T\u2069");
    EXPECT_EQ(res::str::vesk_ok().key(), "vesk_ok");
    const LocalizedText version = res::str::vesk_about_version(std::int64_t{3});
    ASSERT_EQ(version.args().size(), 1u);
    EXPECT_EQ(version.args()[0].first, "version");
    EXPECT_EQ(res::str::vesk_about_build(std::string("b7")).format(), "Build \u2068b7\u2069");
    EXPECT_EQ(res::str::vesk_check_for_updates().format(), "Check for Updates\u2026");
    vesk_localization::set_locale("ja");
    EXPECT_EQ(res::str::vesk_about_app("T").format(), "\u2068T\u2069について");
    EXPECT_EQ(res::str::vesk_quit_app(std::string_view("T")).format(), "\u2068T\u2069を終了");
    const std::string plain = tr("vesk_cancel");
    EXPECT_EQ(plain, "キャンセル");
  });
}

TEST_F(LocalizedTexts, FollowTheLocaleAndSignalArguments) {
  on_fresh_thread([] {
    vesk_reactive::Signal<std::int64_t> count(7);
    const LocalizedText cancel = tr("vesk_cancel");
    const LocalizedText version = tr("vesk_about_version").arg("version", count);
    std::vector<std::string> seen;
    auto scope = vesk_reactive::Scope::child();
    scope.enter([&] {
      vesk_reactive::Effect effect(
          [&] { seen.push_back(cancel.format() + " / " + version.format()); });
    });
    vesk_localization::set_locale("fr");
    vesk_reactive::flush_sync();
    count.set(1234);
    vesk_reactive::flush_sync();
    EXPECT_THAT(seen, ::testing::ElementsAre("Cancel / Version \u20687\u2069",
                                             "Annuler / Version \u20687\u2069",
                                             "Annuler / Version \u20681\u202F234\u2069"));
    scope.dispose();
  });
}

TEST_F(LocalizedTexts, LaterArgumentsOfTheSameNameWin) {
  on_fresh_thread([] {
    EXPECT_EQ(tr("vesk_about_app").arg("app", "A").arg("app", 2.5).format(),
              "About \u20682.5\u2069");
  });
}

TEST_F(LocalizedTexts, ApplicationCatalogsOverrideCoreTexts) {
  on_fresh_thread([] {
    const std::vector<std::pair<std::string, std::string>> app{{"en", "vesk_ok = Sure\n"},
                                                               {"fr", "vesk_ok = D'accord\n"}};
    vesk_localization_ui::install("en", app);
    EXPECT_EQ(res::str::vesk_ok().format(), "Sure");
    vesk_localization::set_locale("fr");
    EXPECT_EQ(res::str::vesk_ok().format(), "D'accord");
    vesk_localization::set_locale("de");
    EXPECT_EQ(res::str::vesk_ok().format(), "Sure");  // the application's source locale first
  });
}

constexpr vesk_localization::CatalogEntry kBrokenEntries[] = {{"en", "fine = Fine\nbroken = {\n"}};
inline constexpr vesk_localization::CatalogScope kBrokenScope{"broken_component", "en",
                                                              kBrokenEntries};

TEST_F(LocalizedTexts, ScopedTextsRegisterTheirCatalogAtCreation) {
  on_fresh_thread([] {
    vesk_log::Capture capture;
    const LocalizedText fine = tr_in(kBrokenScope, "fine");
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ::testing::ElementsAre("vesk-localization: en: 1 syntax error(s)"));
    EXPECT_EQ(fine.scope(), &kBrokenScope);
    EXPECT_EQ(fine.format(), "Fine");
    EXPECT_EQ(tr_in(kBrokenScope, "broken").format(), "\u27E8broken_component::broken\u27E9");
    EXPECT_EQ(vesk_localization::format_in("en", "broken_component::fine"), "Fine");
    EXPECT_EQ(tr("nowhere").format(), "\u27E8nowhere\u27E9");
  });
}

TEST_F(LocalizedTexts, InstallSetsTheDirectionAndItFollowsLaterLocaleChanges) {
  on_fresh_thread([] {
    vesk_localization::set_launch_locale("ar-EG");
    vesk_localization_ui::install("en", vesk_localization::Catalog{});
    EXPECT_EQ(vesk_localization::locale().get_untracked(), "ar-EG");
    EXPECT_EQ(vesk_core::layout_direction(), LayoutDirection::RightToLeft);
    EXPECT_EQ(res::str::vesk_cancel().format(), "إلغاء");

    vesk_localization::set_locale("en");
    vesk_reactive::flush_sync();
    EXPECT_EQ(vesk_core::layout_direction(), LayoutDirection::LeftToRight);
    vesk_localization::set_locale("he_IL");
    vesk_reactive::flush_sync();
    EXPECT_EQ(vesk_core::layout_direction(), LayoutDirection::RightToLeft);

    // A second install chooses anew and keeps one follower.
    vesk_localization::set_launch_locale("fr");
    vesk_localization_ui::install("en", vesk_localization::Catalog{});
    EXPECT_EQ(vesk_core::layout_direction(), LayoutDirection::LeftToRight);
    vesk_localization::set_locale("fa");
    vesk_reactive::flush_sync();
    EXPECT_EQ(vesk_core::layout_direction(), LayoutDirection::RightToLeft);
  });
}

TEST_F(LocalizedTexts, InstallWithAnEnglishCatalogKeepsLeftToRight) {
  on_fresh_thread([] {
    vesk_localization::set_launch_locale("ar");
    const std::vector<std::pair<std::string, std::string>> app{{"en", "title = Planner\n"}};
    vesk_localization_ui::install("en", app);
    EXPECT_EQ(vesk_localization::locale().get_untracked(), "en");
    EXPECT_EQ(vesk_core::layout_direction(), LayoutDirection::LeftToRight);
  });
}

}  // namespace
}  // namespace vesk_localization_ui
