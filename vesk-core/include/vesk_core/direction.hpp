// The thread's global layout direction and the direction a locale tag implies.
#pragma once

#include <vesk_geometry/layout_direction.hpp>

#include <string_view>

namespace vesk_core {

// Right to left when the tag's language subtag (before the first "_" or "-", A-Z lower-cased) is
// one of ar, he, iw, fa, ur, ps, sd, ug, yi, dv, ku; left to right otherwise, also for "".
vesk_geometry::LayoutDirection direction_of_locale(std::string_view tag);

// Stores the thread's layout direction (what layout_direction returns from then on).
void set_layout_direction(vesk_geometry::LayoutDirection direction);

// The thread's layout direction: the last one stored, left to right before any.
vesk_geometry::LayoutDirection layout_direction();

}  // namespace vesk_core
