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

}  // namespace vesk_piece_settings::ids
