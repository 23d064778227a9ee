// Fonts as text pieces, canvases and the back end exchange them: weights, fonts chosen by text
// style, by size or by family, requests with OpenType feature flags, canvas text fonts, and the
// list of installed families (its compact text form and how a face is picked from it).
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

// A font: one of eleven text styles, the system font at a size, or a named family at a size.
// Equal when the kind is equal and, for System, the sizes, for Named the sizes and families.
struct Font {
  enum Kind : std::uint8_t {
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
    System,  // the system font at `size`
    Named,   // the family `family` at `size`
  };

  Kind kind = Body;
  double size = 0;     // points; read for System and Named only
  std::string family;  // read for Named only

  Font() = default;
  Font(Kind k) : kind(k) {}

  static Font system(double size) {
    Font font(System);
    font.size = size;
    return font;
  }
  static Font named(double size, std::string family) {
    Font font(Named);
    font.size = size;
    font.family = std::move(family);
    return font;
  }

  // True for the eleven text styles.
  bool is_text_style() const { return kind < System; }
  // True for the system font at a size and for a named family.
  bool is_sized() const { return kind == System || kind == Named; }

  friend bool operator==(const Font& a, const Font& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == System) return a.size == b.size;
    if (a.kind == Named) return a.size == b.size && a.family == b.family;
    return true;
  }
};

// A font request: a font with a size factor, style flags and an optional weight (absent: the
// font's own weight).
struct FontSpec {
  Font font;
  double scale = 1.0;
  bool italic = false;
  bool tabular_figures = false;
  bool monospace = false;
  bool small_caps = false;
  bool old_style_figures = false;
  std::optional<FontWeight> weight;

  // "tnum", "smcp", "onum" for the flags that are on, in this order.
  std::vector<std::string_view> feature_tags() const {
    std::vector<std::string_view> tags;
    if (tabular_figures) tags.push_back("tnum");
    if (small_caps) tags.push_back("smcp");
    if (old_style_figures) tags.push_back("onum");
    return tags;
  }

  bool operator==(const FontSpec&) const = default;
};

// One face of an installed family.
struct FontFace {
  std::string name;
  bool italic = false;
  FontWeight weight;

  // The weight's display name, followed by " Italic" for an italic face: "Bold Italic".
  static std::string synthesized_name(FontWeight weight, bool italic);

  bool operator==(const FontFace&) const = default;
};

// An installed family and its faces; no two faces share weight and italic flag.
struct FontFamilyInfo {
  std::string name;
  std::vector<FontFace> faces;

  bool has_italic() const;
  // Some face is Bold or heavier.
  bool has_bold() const;
  // Picks the best face for the request, comparing italic match first, then the gap in CSS
  // weight, then preferring a face no lighter than asked; ties go to the earlier face.
  // Null only when the family has no faces. The pointer lives as long as `faces` is unchanged.
  const FontFace* face_for(FontWeight weight, bool italic) const;

  bool operator==(const FontFamilyInfo&) const = default;
};

// The separators of the family catalogue text: records end at 0x1E, fields at 0x1F.
inline constexpr char kFontRecordSeparator = '\x1e';
inline constexpr char kFontFieldSeparator = '\x1f';

// Parses the catalogue text. Each 0x1E-terminated record holds a family name and then triples
// of 0x1F-separated fields: face name, weight, italic flag. A record whose family name is blank
// is ignored, as are triples with a bad weight, a trailing partial triple, and faces that
// duplicate an earlier weight/italic pair; an unnamed face is given its synthesized name.
// Accepts any bytes and cannot fail.
std::vector<FontFamilyInfo> parse_font_list(std::string_view text);

}  // namespace vesk_spec
