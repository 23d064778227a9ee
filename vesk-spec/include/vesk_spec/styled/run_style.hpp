// The resolved character style of a stretch of styled text: what the style queries answer and
// what the rich-text writers work from. Inks of text and background are resolved to colours.
#pragma once

#include <optional>
#include <string>

#include "vesk_geometry/color.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/text_decoration.hpp"

namespace vesk_spec::styled {

struct RunStyle {
  std::optional<vesk_geometry::Color> color;
  std::optional<vesk_geometry::Color> background;
  FontSpec font;
  std::optional<std::string> link;
  std::optional<TextDecoration> underline;      // inks left unresolved
  std::optional<TextDecoration> strikethrough;  // inks left unresolved

  // The style of unstyled text: the base font at scale 1, no flags, weight, colours, link or
  // decorations.
  static RunStyle plain(const Font& base_font) {
    RunStyle style;
    style.font.font = base_font;
    return style;
  }

  // Semibold or heavier, which every codec treats as bold.
  bool is_bold() const { return font.weight && font.weight->index() >= FontWeight::Semibold; }

  bool operator==(const RunStyle&) const = default;
};

}  // namespace vesk_spec::styled
