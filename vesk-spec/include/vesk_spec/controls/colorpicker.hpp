// Creation and change records of the colour well extension kind ("vesk.piece.colorpicker"), and
// the text its chosen colour is reported as.
#pragma once

#include <string>
#include <string_view>

#include "vesk_geometry/color.hpp"
#include "vesk_spec/controls/stepper.hpp"

namespace vesk_spec::controls::colorpicker {

inline constexpr std::string_view kKind = "vesk.piece.colorpicker";

struct ColorProps {
  std::string title;  // the colour chooser's title; empty keeps the default
  vesk_geometry::Color color;
  bool alpha = false;  // the opacity can be edited
  bool operator==(const ColorProps&) const = default;
};

// The colour to show.
struct ColorPatch {
  vesk_geometry::Color color;
  bool operator==(const ColorPatch&) const = default;
};

// Red, green, blue and alpha, each as the stepper reports numbers, separated by single blanks
// ("1 0.5 0 1").
inline std::string value_text(const vesk_geometry::Color& color) {
  return stepper::value_text(color.r) + ' ' + stepper::value_text(color.g) + ' ' +
         stepper::value_text(color.b) + ' ' + stepper::value_text(color.a);
}

}  // namespace vesk_spec::controls::colorpicker
