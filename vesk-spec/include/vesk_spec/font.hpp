// Font values shared by text pieces, canvases and the back end: the nine font weights and the
// font of canvas text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
