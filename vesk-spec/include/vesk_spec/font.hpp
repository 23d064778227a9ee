// Font values shared by text pieces, canvases and the back end: the nine font weights, the font
// of a piece's text or a text run, the font request of a run and the font of canvas text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_spec {

// Nine weights, lightest first; the index i has the CSS weight 100 × (i + 1).
struct FontWeight {
  enum Value : std::uint8_t {
    UltraLight,
    Thin,
    Light,
    Regular,
    Medium,
    Semibold,
    Bold,
    Heavy,
    Black
  };

  Value value = Regular;

  constexpr FontWeight() = default;
  constexpr FontWeight(Value v) : value(v) {}

  // Clamps to 100..900 and takes the nearest hundred, halves rounding up: 149 is UltraLight,
  // 150 Thin, 1000 Black.
  static constexpr FontWeight from_css(std::uint16_t css) {
    const unsigned clamped = std::clamp<unsigned>(css, 100, 900);
    return FontWeight(static_cast<Value>((clamped + 50) / 100 - 1));
  }

  constexpr std::uint8_t index() const { return value; }
  constexpr std::uint16_t css() const { return static_cast<std::uint16_t>(100 * (value + 1)); }
  // The display name: "Ultra Light", "Thin", "Light", "Regular", "Medium", "Semibold", "Bold",
  // "Heavy" or "Black".
  constexpr std::string_view name() const {
    constexpr std::string_view kNames[] = {"Ultra Light", "Thin", "Light", "Regular", "Medium",
                                           "Semibold",    "Bold", "Heavy", "Black"};
    return value <= Black ? kNames[value] : std::string_view();
  }

  constexpr bool operator==(const FontWeight&) const = default;
};

// The font of a piece's text or of a text run: one of the eleven system text styles, the system
// font at a size in points, or a named family at a size. Two fonts are equal when they are the
// same case and, for the sized cases, have the same size and, for a named family, the same name.
struct Font {
  enum class Kind : std::uint8_t {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption,
    Caption2,
    System,
    Named
  };

  Kind kind = Kind::Body;
  double size = 0;     // System and Named only
  std::string family;  // Named only

  Font() = default;
  // A text style; `System` and `Named` made this way have size 0 and no family.
  Font(Kind text_style) : kind(text_style) {}

  static Font system(double points) {
    Font font(Kind::System);
    font.size = points;
    return font;
  }
  static Font named(double points, std::string family_name) {
    Font font(Kind::Named);
    font.size = points;
    font.family = std::move(family_name);
    return font;
  }

  // True for the system font at a size and for a named family.
  bool is_sized() const { return kind == Kind::System || kind == Kind::Named; }

  friend bool operator==(const Font& a, const Font& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::System) return a.size == b.size;
    if (a.kind == Kind::Named) return a.size == b.size && a.family == b.family;
    return true;
  }
};

// The font request of a text run: a font, a size multiplier, optional weight (absent: the font's
// own) and the style flags. `monospace` is what the rich-text codecs read and write as code.
struct FontSpec {
  Font font;
  double scale = 1.0;
  bool italic = false;
  bool tabular_figures = false;
  bool monospace = false;
  bool small_caps = false;
  bool old_style_figures = false;
  std::optional<FontWeight> weight;

  // The OpenType feature tags of the flags, in this order: "tnum" for tabular figures, "smcp"
  // for small capitals, "onum" for old-style figures.
  std::vector<std::string_view> feature_tags() const {
    std::vector<std::string_view> tags;
    if (tabular_figures) tags.emplace_back("tnum");
    if (small_caps) tags.emplace_back("smcp");
    if (old_style_figures) tags.emplace_back("onum");
    return tags;
  }

  bool operator==(const FontSpec&) const = default;
};

// The font of canvas text: an optional family (the system font without one), an italic flag and
// an optional weight (255 on the wire when absent). The size travels beside it.
struct CanvasFont {
  std::optional<std::string> family;
  bool italic = false;
  std::optional<FontWeight> weight;

  // 0 without a weight, else 100 × (weight index + 1).
  constexpr unsigned css_weight() const { return weight ? weight->css() : 0; }

  bool operator==(const CanvasFont&) const = default;
};

}  // namespace vesk_spec
