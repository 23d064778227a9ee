// The user-interface layout direction of the thread, and the direction a locale tag implies.
#pragma once

#include <vesk_geometry/layout_direction.hpp>

#include <string_view>

namespace vesk_core {

// The direction of a locale tag ("he_IL", "fa-IR", "ckb", "syr", "en-US.UTF-8"), from the
// locale data: a script given in the tag decides; otherwise the language's usual script does
// (three-letter codes included); the languages ar, he, iw, fa, ur, ps, sd, ug, yi, dv and ku are
// always right to left. An empty language (or a tag that names none) is left to right.
vesk_geometry::LayoutDirection direction_of_locale(std::string_view tag);

// Stores the thread's layout direction, replacing any earlier one; localisation calls it with
// the direction of the locale it installs.
void set_layout_direction(vesk_geometry::LayoutDirection direction);

// The thread's layout direction: the one stored; before any, decided once from VESK_LOCALE
// (left to right when it is not set) and stored.
vesk_geometry::LayoutDirection layout_direction();

// Whether `layout_direction()` is right to left.
bool is_rtl();

}  // namespace vesk_core
