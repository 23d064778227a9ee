// Identifiers made from font names, usable as names in code and resources.
#pragma once

#include <string>
#include <string_view>

namespace vesk_fonts {

// ASCII capitals become small letters, small ASCII letters and digits stay, every other
// character becomes one "_"; an "r" goes in front of a result that is empty or does not begin
// with an ASCII letter ("3D Font" gives "r3d_font").
std::string font_ident(std::string_view name);

}  // namespace vesk_fonts
