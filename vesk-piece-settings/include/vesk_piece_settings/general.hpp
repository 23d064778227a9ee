// The ready-made General group: the appearance (light, dark or the system's) and the language
// rows, bound to typed preferences, with the wiring that applies the stored choices at start and
// every later change while the application runs; and the word that names the settings on the
// running toolkit. Main thread only.
#pragma once

#include <vesk_piece_settings/model.hpp>

#include <vesk_part_preferences/typed/pref.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_piece_settings {

// The appearance the user chose; the same order as the framework's forced appearance.
enum class Appearance : std::uint8_t { Light, Dark, System };

}  // namespace vesk_piece_settings

// Stored as "light", "dark" and "system"; only those three texts decode.
template <>
struct vesk_part_preferences::typed::PrefValue<vesk_piece_settings::Appearance> {
  static std::string encode(vesk_piece_settings::Appearance value);
  static std::optional<vesk_piece_settings::Appearance> decode(std::string_view text);
};

namespace vesk_piece_settings {

inline Appearance default_appearance() {
  return Appearance::System;
}
inline std::string default_language() {
  return std::string();
}

// The appearance preference "vesk.appearance" (default System, overridden by VESK_THEME).
inline constexpr vesk_part_preferences::typed::Pref<Appearance> APPEARANCE{
    "vesk.appearance", &default_appearance, "VESK_THEME"};
// The language preference "vesk.locale": a locale tag, empty for the system's (overridden by
// VESK_LOCALE).
inline constexpr vesk_part_preferences::typed::Pref<std::string> LANGUAGE{
    "vesk.locale", &default_language, "VESK_LOCALE"};

// (locale tag, display name) pairs, shown unchanged.
using LanguageList = std::vector<std::pair<std::string, std::string>>;

// The General group (id "general", order 0, gear symbol): the Appearance row, then the
// Language row, in one untitled section. Wires the group first.
Group general_group(const LanguageList& languages);
// The segmented Light / Dark / System choice, id "theme_picker", shown only where the back end
// can switch appearances. Wires the group first.
Row appearance_row();
// The System option followed by the languages, id "language_picker". Wires the group first.
Row language_row(const LanguageList& languages);

// Once per thread: records the launch locale, applies the stored appearance (unless VESK_THEME
// is set) and language (unless VESK_LOCALE is set), and installs the watchers that apply every
// later change. Needs an installed element tree.
void wire_general();
// Forces the appearance, unless the back end does not support appearances.
void apply_appearance(Appearance appearance);
// Switches the current locale to the tag, or back to the launch locale for the empty tag.
void apply_language(std::string_view tag);
// The locale that was current when the group was first wired.
std::optional<std::string> system_locale();

// The localised word naming the settings: "vesk_preferences" under the toolkit keys "gtk" and
// "qt", else "vesk_settings".
std::string platform_word();

}  // namespace vesk_piece_settings
