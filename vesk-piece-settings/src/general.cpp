// The General group: appearance and language rows over typed preferences, the once-per-thread
// wiring that applies them, and the toolkit's word for the settings.
#include "state.hpp"

#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_core/startup.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/chrome_state.hpp>

#include <cstdlib>

namespace vesk_part_preferences::typed {

// Keeps appearance and language as preferences and carries them into the running program. A row
// only writes its preference; the watches set up by wire_general see the change and call
// apply_appearance or apply_language. The row and group makers call wire_general themselves, so
// they can be used in any order, and a flag lets the wiring happen once. The locale recorded there
// is what an empty language tag later returns to.
std::string PrefValue<vesk_piece_settings::Appearance>::encode(
    vesk_piece_settings::Appearance value) {
  switch (value) {
    case vesk_piece_settings::Appearance::Light:
      return "light";
    case vesk_piece_settings::Appearance::Dark:
      return "dark";
    case vesk_piece_settings::Appearance::System:
      break;
  }
  return "system";
}

// The match is exact, so "Dark" gives none. These words must stay the same as those encode writes,
// or values already stored no longer read back.
std::optional<vesk_piece_settings::Appearance> PrefValue<vesk_piece_settings::Appearance>::decode(
    std::string_view text) {
  if (text == "light") return vesk_piece_settings::Appearance::Light;
  if (text == "dark") return vesk_piece_settings::Appearance::Dark;
  if (text == "system") return vesk_piece_settings::Appearance::System;
  return std::nullopt;
}

}  // namespace vesk_part_preferences::typed

namespace vesk_piece_settings {

namespace {

using vesk_localization_ui::tr;

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as not set.
  return value != nullptr && *value != '\0';
}

vesk_spec::Appearance to_spec(Appearance appearance) {
  switch (appearance) {
    case Appearance::Light:
      return vesk_spec::Appearance::Light;
    case Appearance::Dark:
      return vesk_spec::Appearance::Dark;
    case Appearance::System:
      break;
  }
  return vesk_spec::Appearance::System;
}

bool appearance_supported() {
  return vesk_core::tree::capability(vesk_spec::Cap::Appearance) !=
         vesk_process::Support::Unsupported;
}

}  // namespace

// The running back end's key: the one recorded at start-up, else the installed tree's.
std::optional<std::string> state::running_toolkit_key() {
  if (std::optional<std::string_view> key = vesk_core::toolkit_key()) return std::string(*key);
  std::optional<std::string> found;
  // If the callback does not run, or the tree is another kind of TreeOps, `found` stays none and
  // platform_word uses its general wording.
  vesk_core::tree::with_tree_if_free([&](vesk_core::tree::TreeOps& ops) {
    if (auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops)) {
      found = std::string(tree->toolkit().toolkit_key());
    }
  });
  return found;
}

void wire_general() {
  if (state::GENERAL_WIRED.get()) return;
  // Set before the work starts, so a nested call returns at once and the watches are not
  // registered twice.
  state::GENERAL_WIRED.set(true);
  // Must come before the stored language is applied. With a system locale of "de" and a stored
  // "fr", this records "de"; recorded afterwards it would be "fr", and the system option could not
  // lead back to "de".
  if (!state::SYSTEM_LOCALE.get()) {
    state::SYSTEM_LOCALE.set(
        std::optional<std::string>(vesk_localization::locale().get_untracked()));
  }
  // The variable holds back only the stored value at start-up. The watch below is registered
  // regardless, so a later choice in the settings still takes effect.
  if (!set_in_environment("VESK_THEME")) {
    const Appearance stored = APPEARANCE.signal().get_untracked();
    if (appearance_supported()) vesk_core::set_appearance(to_spec(stored));
  }
  if (!set_in_environment("VESK_LOCALE")) {
    const std::string stored = LANGUAGE.signal().get_untracked();
    if (!stored.empty()) apply_language(stored);
  }
  // The watches belong to the root scope because the first call may come from a page's scope. If
  // they ended with that page, the flag would prevent them from being registered again.
  vesk_reactive::Scope::root().enter([] {
    APPEARANCE.watch([](const Appearance& appearance) { apply_appearance(appearance); });
    LANGUAGE.watch([](const std::string& tag) { apply_language(tag); });
  });
}

void apply_appearance(Appearance appearance) {
  if (!appearance_supported()) return;
  vesk_core::set_appearance(to_spec(appearance));
}

void apply_language(std::string_view tag) {
  if (!tag.empty()) {
    vesk_localization::set_locale(tag);
    return;
  }
  std::optional<std::string> system = state::SYSTEM_LOCALE.get();
  // With no recorded locale the current one is set again, which leaves the language as it is.
  if (!system) system = vesk_localization::locale().get_untracked();
  vesk_localization::set_locale(*system);
}

std::optional<std::string> system_locale() {
  return state::SYSTEM_LOCALE.get();
}

std::string platform_word() {
  const std::optional<std::string> key = state::running_toolkit_key();
  // An unknown key takes the other word, like every toolkit except these two.
  if (key && (*key == "gtk" || *key == "qt")) return vesk_localization::t("vesk_preferences");
  return vesk_localization::t("vesk_settings");
}

Row appearance_row() {
  wire_general();
  std::vector<std::pair<Appearance, TextSource>> options;
  options.emplace_back(Appearance::Light, text_of(tr("vesk_theme_light")));
  options.emplace_back(Appearance::Dark, text_of(tr("vesk_theme_dark")));
  options.emplace_back(Appearance::System, text_of(tr("vesk_theme_system")));
  Row row = rows::choice(APPEARANCE, tr("vesk_settings_theme"), std::move(options));
  // rows::choice builds a Choice with this flag off. std::get would throw for any other kind of
  // row, so the maker used above has to remain one that yields a Choice.
  std::get<RowKind::Choice>(row.kind.value).segmented = true;
  return std::move(row)
      .id(ElementId(ids::THEME_PICKER))
      .requires_capability(vesk_spec::Cap::Appearance);
}

Row language_row(const LanguageList& languages) {
  wire_general();
  std::vector<std::pair<std::string, TextSource>> options;
  // The empty tag is the system option, the value apply_language reads as "use the recorded
  // locale". With "en" and "fr" listed, the indices are 0 for system, 1 for "en" and 2 for "fr".
  options.emplace_back(std::string(), text_of(tr("vesk_theme_system")));
  // The names are fixed text, so each language keeps the name it was given whatever locale is
  // active.
  for (const auto& [tag, name] : languages) options.emplace_back(tag, TextSource::fixed(name));
  return rows::choice(LANGUAGE, tr("vesk_settings_language"), std::move(options))
      .id(ElementId(ids::LANGUAGE_PICKER));
}

Group general_group(const LanguageList& languages) {
  // Building the group therefore has an effect beyond its result: the first call applies the
  // stored appearance and language.
  wire_general();
  return Group("general", tr("vesk_settings_general"))
      .icon(vesk_spec::Symbol::Settings)
      .order(0)
      .row(appearance_row())
      .row(language_row(languages));
}

}  // namespace vesk_piece_settings
