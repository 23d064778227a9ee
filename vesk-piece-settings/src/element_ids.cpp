// The element ids of the settings pieces.
#include <vesk_piece_settings/element_ids.hpp>

namespace vesk_piece_settings::ids {

VESK_DECLARE_KEYED_ELEMENT_ID(PREFS_GROUP, "prefs_group");
VESK_DECLARE_KEYED_ELEMENT_ID(PREFS_GROUP_ENTRY, "prefs_group");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF, "pref");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF_VALUE, "pref_value");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF_DECREMENT, "pref_decrement");
VESK_DECLARE_KEYED_ELEMENT_ID(PREF_INCREMENT, "pref_increment");
VESK_DECLARE_ELEMENT_ID(THEME_PICKER, "theme_picker");
VESK_DECLARE_ELEMENT_ID(LANGUAGE_PICKER, "language_picker");

}  // namespace vesk_piece_settings::ids
