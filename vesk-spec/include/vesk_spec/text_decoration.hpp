// Underlines and strikethroughs of styled text: the line's style and its optional own colour.
#pragma once

#include <cstdint>
#include <optional>

#include "vesk_spec/ink.hpp"

namespace vesk_spec {

enum class DecorationStyle : std::uint8_t { Single, Double, Dotted, Wavy };

// An underline or a strikethrough. Without a colour the line takes the text's colour.
struct TextDecoration {
  DecorationStyle style = DecorationStyle::Single;
  std::optional<ink::Ink> color;

  bool operator==(const TextDecoration&) const = default;
};

}  // namespace vesk_spec
