// Colours that follow the light or dark appearance: inks (a fixed colour, a light and dark pair,
// or a named system colour) and the per-thread palette of system colours they resolve against.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "vesk_geometry/color.hpp"

namespace vesk_spec::ink {

using vesk_geometry::Color;

// The sixteen named colours; the number is the index into a palette and the number on the wire.
enum class SystemColor : std::uint8_t {
  Accent,
  Label,
  SecondaryLabel,
  Background,
  ControlBackground,
  TertiaryLabel,
  Placeholder,
  Link,
  Separator,
  Fill,
  GroupedBackground,
  UnderPageBackground,
  Selection,
  Red,
  Green,
  Orange,
};

inline constexpr std::size_t kSystemColorCount = 16;

// The name of a system colour, such as "Separator".
std::string_view to_string(SystemColor color);

struct Palette;

// The alternatives of an ink.
struct Fixed {
  Color color;
  bool operator==(const Fixed&) const = default;
};
struct LightDark {
  Color light;
  Color dark;
  bool operator==(const LightDark&) const = default;
};
struct System {
  SystemColor color = SystemColor::Accent;
  std::optional<double> alpha;  // replaces the palette colour's opacity when present
  bool operator==(const System&) const = default;
};

// An ink's wire form: three unsigned 32-bit words. kind 0: a = packed ARGB, b = 0; kind 1:
// a = light ARGB, b = dark ARGB; kind 2: a = system colour number, b = alpha byte or 256.
struct InkWire {
  std::uint32_t kind = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  bool operator==(const InkWire&) const = default;
};

// A colour that may depend on the appearance. A `Color` converts into `Ink::Fixed`.
struct Ink : std::variant<Fixed, LightDark, System> {
  using Fixed = ink::Fixed;
  using LightDark = ink::LightDark;
  using System = ink::System;

  using variant::variant;
  Ink() : variant(Fixed{}) {}
  Ink(const Color& color) : variant(Fixed{color}) {}

  // `Fixed` gives its colour, `LightDark` its dark colour under a dark palette and its light one
  // otherwise, `System` the palette's colour with its opacity replaced by `alpha` when present.
  Color resolve(const Palette& palette) const;
  // `resolve` against the calling thread's current palette.
  Color resolved() const;
  // The ink under a light and under a dark palette, the light result first.
  std::pair<Color, Color> pair(const Palette& light, const Palette& dark) const;

  InkWire wire() const;
  // Nothing for an unknown kind or a system colour number of 16 or more.
  static std::optional<Ink> from_wire(const InkWire& wire);

  bool is_fixed() const { return std::holds_alternative<Fixed>(*this); }

  bool operator==(const Ink& other) const;
};

// The concrete colours of the sixteen system colours, and whether they are the dark ones.
struct Palette {
  std::array<Color, kSystemColorCount> colors{};
  bool dark = false;

  const Color& operator[](SystemColor color) const {
    return colors[static_cast<std::size_t>(color)];
  }

  // The calling thread's current palette. Until `set_current` was called on this thread it is
  // built on every call from VESK_THEME: exactly "dark" gives the dark fallback palette, anything
  // else (or no value) the light one.
  static Palette current();
  // Makes `palette` the calling thread's current palette, replacing any earlier one.
  static void set_current(const Palette& palette);
  // A light and a dark palette: (light fallback, current) when the current palette is dark,
  // else (current, dark fallback).
  static std::pair<Palette, Palette> both();
  // The built-in light or dark palette.
  static Palette fallback(bool dark);

  bool operator==(const Palette&) const = default;
};

// A colour packed as an ARGB word: opacity in bits 24-31, then red, green and blue; each byte the
// component clamped to 0..1 times 255, rounded with halves away from zero.
std::uint32_t pack_argb(const Color& color);
// Unpacks each byte n as n / 255.
Color unpack_argb(std::uint32_t argb);

}  // namespace vesk_spec::ink
