// The element ids the settings pieces carry; keyed ids add a group id, a preference key or the
// text of a row's id.
#pragma once

#include <vesk_core/element_id.hpp>

namespace vesk_piece_settings::ids {

using vesk_core::element_id::Declaration;

extern const Declaration PREFS_GROUP;        // "prefs_group": a group's form, keyed by its id
extern const Declaration PREFS_GROUP_ENTRY;  // "prefs_group": a group's entry in the root list
extern const Declaration PREF;               // "pref": a choice row, keyed by its preference key
extern const Declaration PREF_VALUE;         // "pref_value": a slider's value label
extern const Declaration PREF_DECREMENT;     // "pref_decrement": a stepper's "−" button
extern const Declaration PREF_INCREMENT;     // "pref_increment": a stepper's "+" button
extern const Declaration THEME_PICKER;       // "theme_picker": the appearance row
extern const Declaration LANGUAGE_PICKER;    // "language_picker": the language row
extern const Declaration PREFS_NAV;          // "prefs_nav": the settings window's sidebar
extern const Declaration SETTINGS_ROOT;      // "settings_root": the stacked settings' root list
extern const Declaration SETTINGS_ABOUT;     // "settings_about": the About row of that list
extern const Declaration SETTINGS_STACK;     // "settings_stack": the stacked settings
extern const Declaration ABOUT_PAGE;         // "about_page": the About page's form
extern const Declaration ABOUT_NAME;         // "about_name"
extern const Declaration ABOUT_VERSION;      // "about_version"
extern const Declaration ABOUT_TAGLINE;      // "about_tagline"
extern const Declaration ABOUT_PRIVACY;      // "about_privacy"
extern const Declaration ABOUT_COPYRIGHT;    // "about_copyright"
extern const Declaration ABOUT_LINK;         // "about_link": a link, keyed by its position

// Toolbar entries carry their id as text.
inline constexpr const char* kSettingsDone = "settings_done";
inline constexpr const char* kAboutDone = "about_done";

}  // namespace vesk_piece_settings::ids
