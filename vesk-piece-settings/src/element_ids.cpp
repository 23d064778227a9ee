// The element ids of the settings pieces.
#include <vesk_piece_settings/element_ids.hpp>

namespace vesk_piece_settings::ids {

// Defines the ids that the settings pieces put on their elements: a keyed id is combined with a
// key for each item, such as a preference key or a link's position, while the others stand alone.
VESK_DECLARE_KEYED_ELEMENT_ID(PREFS_GROUP, "prefs_group");
// Carries the same text as PREFS_GROUP, so with one key, say "general", both name "prefs_group"
// for that group. Changing only one of them would separate the two.
VESK_DECLARE_KEYED_ELEMENT_ID(PREFS_GROUP_ENTRY, "prefs_group");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF, "pref");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF_VALUE, "pref_value");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF_DECREMENT, "pref_decrement");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF_INCREMENT, "pref_increment");
VESK_DECLARE_ELEMENT_ID(THEME_PICKER, "theme_picker");
VESK_DECLARE_ELEMENT_ID(LANGUAGE_PICKER, "language_picker");
VESK_DECLARE_ELEMENT_ID(PREFS_NAV, "prefs_nav");
VESK_DECLARE_ELEMENT_ID(SETTINGS_ROOT, "settings_root");
VESK_DECLARE_ELEMENT_ID(SETTINGS_ABOUT, "settings_about");
VESK_DECLARE_ELEMENT_ID(SETTINGS_STACK, "settings_stack");
VESK_DECLARE_ELEMENT_ID(ABOUT_PAGE, "about_page");
VESK_DECLARE_ELEMENT_ID(ABOUT_NAME, "about_name");
VESK_DECLARE_ELEMENT_ID(ABOUT_VERSION, "about_version");
VESK_DECLARE_ELEMENT_ID(ABOUT_TAGLINE, "about_tagline");
VESK_DECLARE_ELEMENT_ID(ABOUT_PRIVACY, "about_privacy");
VESK_DECLARE_ELEMENT_ID(ABOUT_COPYRIGHT, "about_copyright");
VESK_DECLARE_KEYED_ELEMENT_ID(ABOUT_LINK, "about_link");

}  // namespace vesk_piece_settings::ids
