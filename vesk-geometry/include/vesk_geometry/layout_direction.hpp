// The direction in which lines of text and leading-to-trailing layouts run.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk_geometry {

enum class LayoutDirection : std::uint8_t { LeftToRight, RightToLeft };

// Debug form: "LeftToRight" or "RightToLeft".
constexpr std::string_view to_string(LayoutDirection direction) {
  return direction == LayoutDirection::RightToLeft ? "RightToLeft" : "LeftToRight";
}

}  // namespace vesk_geometry
