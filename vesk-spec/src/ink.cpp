/*
 * Resolves abstract inks to concrete colours and converts them to and from a compact wire form. An
 * ink is a fixed colour, a light and dark pair, or a system colour looked up in a palette. The
 * palette is the one set on the calling thread, or else a built-in fallback chosen through the
 * environment. Wire colours use 8 bits per component, so a round trip may round them.
 */
#include "vesk_spec/ink.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vesk_spec::ink {

namespace {

// Indexed by SystemColor, as are kFallback and Palette::colors, so a reordered or added colour
// must be changed in all of them together.
constexpr std::string_view kSystemColorNames[kSystemColorCount] = {
    "Accent",
    "Label",
    "SecondaryLabel",
    "Background",
    "ControlBackground",
    "TertiaryLabel",
    "Placeholder",
    "Link",
    "Separator",
    "Fill",
    "GroupedBackground",
    "UnderPageBackground",
    "Selection",
    "Red",
    "Green",
    "Orange",
};

struct FallbackEntry {
  // Colours are 0xRRGGBB; the alphas are separate fractions from 0 to 1.
  std::uint32_t light_rgb;
  double light_alpha;
  std::uint32_t dark_rgb;
  double dark_alpha;
};

constexpr FallbackEntry kFallback[kSystemColorCount] = {
    {0x0a66ff, 1, 0x3f83ff, 1},       {0x1d1d1f, 1, 0xf5f5f7, 1}, {0x6e6e73, 1, 0x98989d, 1},
    {0xffffff, 1, 0x1e1e20, 1},       {0xf3f2f7, 1, 0x2c2c2e, 1}, {0x3c3c43, 0.3, 0xebebf5, 0.3},
    {0x3c3c43, 0.3, 0xebebf5, 0.3},   {0x0066cc, 1, 0x4da3ff, 1}, {0x3c3c43, 0.29, 0x545458, 0.6},
    {0x787880, 0.2, 0x787880, 0.36},  {0xf2f2f7, 1, 0x161618, 1}, {0xffffff, 1, 0x3a3a3c, 1},
    {0x0a66ff, 0.25, 0x3f83ff, 0.35}, {0xff3b30, 1, 0xff453a, 1}, {0x34c759, 1, 0x30d158, 1},
    {0xff9500, 1, 0xff9f0a, 1},
};

Color rgb(std::uint32_t rgb, double alpha) {
  return Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
               alpha};
}

std::uint32_t component_byte(double v) {
  // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it becomes 0
  // first. As for ordinary values, 0.5 gives 127.5, which rounds to 128.
  if (std::isnan(v)) v = 0;
  return static_cast<std::uint32_t>(std::round(std::clamp(v, 0.0, 1.0) * 255.0));
}

// The thread's current palette; empty until `Palette::set_current` is called on the thread. The
// palette is trivially destructible, so it stays readable while the thread's storage is torn down.
thread_local std::optional<Palette> current_palette;

}  // namespace

std::string_view to_string(SystemColor color) {
  const auto index = static_cast<std::size_t>(color);
  return index < kSystemColorCount ? kSystemColorNames[index] : std::string_view();
}

Color Ink::resolve(const Palette& palette) const {
  return std::visit(
      [&](const auto& ink) -> Color {
        using T = std::decay_t<decltype(ink)>;
        if constexpr (std::is_same_v<T, Fixed>) {
          return ink.color;
        } else if constexpr (std::is_same_v<T, LightDark>) {
          return palette.dark ? ink.dark : ink.light;
        } else {
          const auto index = static_cast<std::size_t>(ink.color);
          // A value outside the table resolves to transparent black instead of reading past the
          // array.
          Color color = index < kSystemColorCount ? palette.colors[index] : Color{0, 0, 0, 0};
          // The ink's alpha replaces the palette's and is not multiplied with it: 0.5 on a colour
          // of alpha 0.29 gives 0.5.
          if (ink.alpha) color.a = *ink.alpha;
          return color;
        }
      },
      static_cast<const variant&>(*this));
}

Color Ink::resolved() const {
  return resolve(Palette::current());
}

std::pair<Color, Color> Ink::pair(const Palette& light, const Palette& dark) const {
  return {resolve(light), resolve(dark)};
}

InkWire Ink::wire() const {
  return std::visit(
      [](const auto& ink) -> InkWire {
        using T = std::decay_t<decltype(ink)>;
        if constexpr (std::is_same_v<T, Fixed>) {
          return {0, pack_argb(ink.color), 0};
        } else if constexpr (std::is_same_v<T, LightDark>) {
          return {1, pack_argb(ink.light), pack_argb(ink.dark)};
        } else {
          // An alpha byte ends at 255, so 256 can mark "no alpha given"; from_wire treats 256 and
          // above that way.
          return {2, static_cast<std::uint32_t>(ink.color),
                  ink.alpha ? component_byte(*ink.alpha) : 256u};
        }
      },
      static_cast<const variant&>(*this));
}

std::optional<Ink> Ink::from_wire(const InkWire& wire) {
  switch (wire.kind) {
    case 0:
      return Ink(Fixed{unpack_argb(wire.a)});
    case 1:
      return Ink(LightDark{unpack_argb(wire.a), unpack_argb(wire.b)});
    case 2:
      // Rejecting the index before the cast keeps unknown system colours from the wire out of Ink.
      if (wire.a >= kSystemColorCount) return std::nullopt;
      return Ink(System{static_cast<SystemColor>(wire.a),
                        wire.b < 256 ? std::optional<double>(wire.b / 255.0) : std::nullopt});
    default:
      return std::nullopt;
  }
}

// Until a palette is set on this thread, the environment is read on each call; only the exact
// value "dark" selects the dark fallback. The caller gets a copy, so changing it does not affect
// the thread.
Palette Palette::current() {
  if (current_palette) return *current_palette;
  const char* theme = std::getenv("VESK_THEME");
  return fallback(theme != nullptr && std::strcmp(theme, "dark") == 0);
}

void Palette::set_current(const Palette& palette) {
  current_palette = palette;
}

// Returns light first, then dark. The current palette keeps its own side, with any custom colours,
// and the fallback fills the other.
std::pair<Palette, Palette> Palette::both() {
  Palette now = current();
  if (now.dark) return {fallback(false), now};
  return {now, fallback(true)};
}

Palette Palette::fallback(bool dark) {
  Palette palette;
  palette.dark = dark;
  for (std::size_t i = 0; i < kSystemColorCount; ++i) {
    const auto& entry = kFallback[i];
    palette.colors[i] =
        dark ? rgb(entry.dark_rgb, entry.dark_alpha) : rgb(entry.light_rgb, entry.light_alpha);
  }
  return palette;
}

// Alpha takes the top byte, then red, green and blue: opaque red packs to 0xFFFF0000.
std::uint32_t pack_argb(const Color& color) {
  return component_byte(color.a) << 24 | component_byte(color.r) << 16 |
         component_byte(color.g) << 8 | component_byte(color.b);
}

Color unpack_argb(std::uint32_t argb) {
  return Color{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
               ((argb >> 24) & 0xFF) / 255.0};
}

}  // namespace vesk_spec::ink
