// The General group on the recording back end: what is applied at start (stored values, the
// VESK_THEME and VESK_LOCALE overrides), what a choice stores and applies, wiring once, and the
// word that names the settings on each toolkit. Each test runs in a process of its own, as the
// wiring is once per thread.
#include "settings_fixture.hpp"

#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_localization/localization.hpp>
#include <vesk_spec/chrome_state.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vesk_piece_settings;
using vesk_core::tree::RNode;
using vesk_process::Support;
using vesk_spec::Cap;

// The row puts System before these, so choice index 0 is System, 1 is "en" and 2 is "fr": entry i
// of this list sits at i + 1.
const LanguageList kLanguages = {{"en", "English"}, {"fr", "Français"}};

// Tests put stored values, overrides and capabilities in place before they call make(), because
// the first general_group call on the thread reads them and installs the watchers.
class General : public vesk_piece_settings::testing::SettingsFixture {
 protected:
  // The overrides are cleared first, so one inherited from the shell can't change what a test
  // sees; a test that wants one sets it afterwards.
  void SetUp() override {
    ::unsetenv("VESK_THEME");
    ::unsetenv("VESK_LOCALE");
    SettingsFixture::SetUp();
    toolkit_->set_capability(Cap::Appearance, Support::Native);
  }
  // Runs even when an ASSERT ends the test early, so an override set in the body doesn't outlast
  // it.
  void TearDown() override {
    ::unsetenv("VESK_THEME");
    ::unsetenv("VESK_LOCALE");
    SettingsFixture::TearDown();
  }
  Group make() {
    return scope_.enter([] { return general_group(kLanguages); });
  }
  // The reference points into the row, so the Group must stay alive while it is used. A row of
  // another kind makes std::get throw.
  static const RowKind::Choice& choice(const Row& row) {
    return std::get<RowKind::Choice>(row.kind.value);
  }
  // Relies on Appearance being row 0 and Language row 1 of the first section; at() throws if a row
  // is missing. Keep the group in a variable, as the result refers into it.
  const Row& appearance(const Group& group) { return group.sections.at(0).rows.at(0); }
  const Row& language(const Group& group) { return group.sections.at(0).rows.at(1); }
  std::string locale() { return vesk_localization::locale().get_untracked(); }
};

TEST_F(General, NothingStoredShowsSystemAndFollowsTheSystem) {
  const std::string launch = locale();
  const Group group = make();
  EXPECT_EQ(group.id, "general");
  EXPECT_EQ(group.title.initial(), "General");
  EXPECT_EQ(group.order_, 0);
  // Both the icon and its symbol are optional, so this has to stop the test before the next line
  // dereferences them.
  ASSERT_TRUE(group.icon_ && group.icon_->symbol());
  EXPECT_EQ(*group.icon_->symbol(), vesk_spec::Symbol::Settings);
  ASSERT_EQ(group.sections.size(), 1u);
  ASSERT_EQ(group.sections[0].rows.size(), 2u);

  const Row& looks = appearance(group);
  EXPECT_EQ(looks.title.initial(), "Appearance");
  EXPECT_EQ(looks.element_id_->text(), "theme_picker");
  EXPECT_TRUE(choice(looks).segmented);
  EXPECT_EQ(choice(looks).selection.get_untracked(), 2u);
  std::vector<std::string> labels;
  for (const TextSource& label : choice(looks).options) labels.push_back(label.initial());
  EXPECT_EQ(labels, (std::vector<std::string>{"Light", "Dark", "System"}));
  // System is applied explicitly at start; an untouched toolkit would report nullopt, as in the
  // VESK_THEME test.
  EXPECT_EQ(toolkit_->appearance(), vesk_spec::Appearance::System);

  const Row& languages = language(group);
  EXPECT_EQ(languages.title.initial(), "Language");
  EXPECT_EQ(languages.element_id_->text(), "language_picker");
  EXPECT_FALSE(choice(languages).segmented);
  labels.clear();
  for (const TextSource& label : choice(languages).options) labels.push_back(label.initial());
  EXPECT_EQ(labels, (std::vector<std::string>{"System", "English", "Français"}));
  EXPECT_EQ(choice(languages).selection.get_untracked(), 0u);
  EXPECT_EQ(locale(), launch);
  EXPECT_EQ(system_locale(), launch);
}

TEST_F(General, AStoredDarkIsForcedAtStartAndChoicesAreStored) {
  store_->set("vesk.appearance", "dark");
  const Group group = make();
  EXPECT_EQ(toolkit_->appearance(), vesk_spec::Appearance::Dark);
  const RowKind::Choice& looks = choice(appearance(group));
  EXPECT_EQ(looks.selection.get_untracked(), 1u);

  // Picking in the segmented control itself.
  const RNode node = build(composed_row_body(nullptr, appearance(group)));
  // Exactly one match is needed, since the event below is sent to the id of the first.
  const std::vector<RNode> picker = with_id(node, "theme_picker");
  ASSERT_EQ(picker.size(), 1u);
  // Index 0 is Light. The event takes the path of a real pick, while the later steps set the
  // selection signal directly; both must reach the store and the toolkit once flushed.
  toolkit_->emit(vesk_core::tree::to_node_id(picker[0]),
                 vesk_spec::Event(vesk_spec::Event::Selected{0}));
  flush();
  EXPECT_EQ(store_->get("vesk.appearance"), "light");
  EXPECT_EQ(toolkit_->appearance(), vesk_spec::Appearance::Light);

  looks.selection.set(2);
  flush();
  EXPECT_EQ(store_->get("vesk.appearance"), std::nullopt);  // System is the default
  EXPECT_EQ(toolkit_->appearance(), vesk_spec::Appearance::System);
  looks.selection.set(1);
  flush();
  EXPECT_EQ(store_->get("vesk.appearance"), "dark");
  EXPECT_EQ(toolkit_->appearance(), vesk_spec::Appearance::Dark);
}

TEST_F(General, UnderVeskThemeTheStoredValueIsNeitherShownNorForced) {
  ::setenv("VESK_THEME", "dark", 1);
  store_->set("vesk.appearance", "dark");
  const Group group = make();
  // Index 2 is System, although "dark" is stored.
  EXPECT_EQ(choice(appearance(group)).selection.get_untracked(), 2u);
  EXPECT_EQ(toolkit_->appearance(), std::nullopt);
  // The watcher is installed all the same.
  choice(appearance(group)).selection.set(0);
  // VESK_THEME is still "dark" here, so Light arriving shows that the override holds back only the
  // start, not a later choice.
  flush();
  EXPECT_EQ(toolkit_->appearance(), vesk_spec::Appearance::Light);
}

TEST_F(General, UnderVeskLocaleAStoredLanguageWaitsButAChoiceAppliesAtOnce) {
  ::setenv("VESK_LOCALE", "de", 1);
  // "de" is neither the stored language nor in kLanguages, so the check after make() can tell an
  // untouched locale from an applied one.
  vesk_localization::set_locale("de");
  store_->set("vesk.locale", "fr");
  const Group group = make();
  EXPECT_EQ(locale(), "de");
  EXPECT_EQ(choice(language(group)).selection.get_untracked(), 0u);
  choice(language(group)).selection.set(2);
  flush();
  EXPECT_EQ(locale(), "fr");
  EXPECT_EQ(store_->get("vesk.locale"), "fr");
}

TEST_F(General, AStoredLanguageAppliesAndSystemReturnsToTheFirstWiringsLocale) {
  vesk_localization::set_locale("de");
  store_->set("vesk.locale", "fr");
  const Group group = make();
  EXPECT_EQ(locale(), "fr");
  // The locale in force is remembered before the stored one is applied: "de" is kept, then "fr"
  // takes over.
  EXPECT_EQ(system_locale(), "de");
  const RowKind::Choice& languages = choice(language(group));
  EXPECT_EQ(languages.selection.get_untracked(), 2u);
  languages.selection.set(1);
  flush();
  EXPECT_EQ(locale(), "en");
  vesk_localization::set_locale("ja");  // changed elsewhere in the meantime
  // With "ja" current, getting "de" back proves that System uses the remembered locale and not the
  // one in force when it is chosen.
  languages.selection.set(0);
  flush();
  EXPECT_EQ(locale(), "de");
  EXPECT_EQ(store_->get("vesk.locale"), std::nullopt);
}

TEST_F(General, BuildingTwiceWiresOnce) {
  make();
  make();
  // Counted after both calls, because building may itself set the appearance. A second watcher
  // would make the difference 2 instead of 1.
  const std::size_t before = toolkit_->log_of("set_appearance").size();
  APPEARANCE.set(Appearance::Dark);
  flush();
  EXPECT_EQ(toolkit_->log_of("set_appearance").size(), before + 1);
}

TEST_F(General, WithoutAppearanceSupportTheRowGoesAndNothingIsForced) {
  // Replaces the Native support from SetUp and must come before make(), which decides whether the
  // stored "dark" is forced.
  toolkit_->set_capability(Cap::Appearance, Support::Unsupported);
  store_->set("vesk.appearance", "dark");
  const Group group = make();
  EXPECT_EQ(toolkit_->appearance(), std::nullopt);
  // The row stays in the group and is only not shown, so Language keeps index 1; the form built
  // below leaves the hidden row out.
  EXPECT_FALSE(appearance(group).shown());
  EXPECT_TRUE(language(group).shown());
  apply_appearance(Appearance::Light);
  EXPECT_EQ(toolkit_->appearance(), std::nullopt);
  const RNode form = build(composed_group_form(nullptr, group));
  EXPECT_TRUE(with_id(form, "theme_picker").empty());
  EXPECT_EQ(with_id(form, "language_picker").size(), 1u);
}

TEST(AppearanceValue, StoresThreeExactWords) {
  using Value = vesk_part_preferences::typed::PrefValue<Appearance>;
  EXPECT_EQ(Value::encode(Appearance::Light), "light");
  EXPECT_EQ(Value::encode(Appearance::Dark), "dark");
  // The word exists for encoding, yet choosing System in the row leaves the key unset rather than
  // storing it.
  EXPECT_EQ(Value::encode(Appearance::System), "system");
  for (Appearance value : {Appearance::Light, Appearance::Dark, Appearance::System}) {
    EXPECT_EQ(Value::decode(Value::encode(value)), value);
  }
  // Decoding neither folds case nor trims blanks, and anything but the three words gives nullopt
  // instead of a default.
  for (std::string_view other : {"Dark", "", " dark", "auto"}) {
    EXPECT_EQ(Value::decode(other), std::nullopt) << other;
  }
}

// The parameter pairs a toolkit key with the word expected for it.
class PlatformWord : public vesk_piece_settings::testing::SettingsFixture,
                     public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
 protected:
  std::string toolkit_key() const override { return GetParam().first; }
};

TEST_P(PlatformWord, NamesTheSettingsAfterTheToolkit) {
  EXPECT_EQ(platform_word(), GetParam().second);
  EXPECT_EQ(default_title().initial(), GetParam().second);
}

// For example, the key "qt" must give "Preferences" both as the word and as the default title,
// while "mock" gives "Settings".
INSTANTIATE_TEST_SUITE_P(
    Toolkits, PlatformWord,
    ::testing::Values(std::pair<std::string, std::string>{"gtk", "Preferences"},
                      std::pair<std::string, std::string>{"qt", "Preferences"},
                      std::pair<std::string, std::string>{"appkit", "Settings"},
                      std::pair<std::string, std::string>{"mock", "Settings"}));

}  // namespace
