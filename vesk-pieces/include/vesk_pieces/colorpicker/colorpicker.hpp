// The framework's own colour picker, composed where the back end offers no colour chooser: drawn
// controls (preset swatches, a shade field, a hue strip and an opacity strip) that edit a colour
// held by the caller as four signals (hue in degrees, saturation, brightness and alpha in 0..1),
// a value readout, the whole picker, and a panel with done and cancel. Main thread only.
#pragma once

#include <vesk_pieces/canvas/draw.hpp>

#include <vesk_core/build.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_process/support.hpp>
#include <vesk_reactive/signal.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vesk_pieces::colorpicker {

using vesk_core::build::AnyPiece;
using vesk_geometry::Color;
using Channel = vesk_reactive::Signal<double>;

// The edited colour: hue, saturation, brightness and alpha.
struct PickerState {
  Channel hue;
  Channel saturation;
  Channel brightness;
  Channel alpha;
};

// Fixed sizes of the drawn controls, in points.
inline constexpr double kSwatchSide = 26;
inline constexpr double kFieldWidth = 264;
inline constexpr double kShadeHeight = 160;
inline constexpr double kStripHeight = 20;
inline constexpr double kCheckerCell = 6;

// Twelve hues 30 degrees apart at saturation 0.78 and brightness 0.92, then white, grey, black.
std::vector<Color> default_presets();

// How the back end offers a colour chooser: Native when it draws its own, Emulated when the
// picker is to be composed from the controls here (a back end without one counts as Emulated).
vesk_process::Support support();

// Hue (degrees, 0 to below 360), saturation and brightness of a colour.
struct Hsb {
  double hue = 0;
  double saturation = 0;
  double brightness = 0;
};
Hsb to_hsb(const Color& color);

// The swatches of the presets side by side; a tap writes the swatch's colour to the signals
// (alpha too only `with_alpha`).
AnyPiece preset_row(std::vector<Color> presets, Channel hue, Channel saturation, Channel brightness,
                    Channel alpha, bool with_alpha);
// Saturation across, brightness up, for the current hue; taps and drags set both.
AnyPiece shade_field(Channel hue, Channel saturation, Channel brightness);
// The hue spectrum; taps and drags set the hue.
AnyPiece hue_strip(Channel hue);
// The current colour from transparent to opaque over a checkerboard; taps and drags set alpha.
AnyPiece opacity_strip(PickerState state);
// The colour as "#RRGGBB", with the opacity in percent when `with_alpha`.
AnyPiece readout(PickerState state, bool with_alpha);
// Shade field, hue strip, opacity strip (`with_alpha`), default presets and readout in a column.
AnyPiece color_picker(PickerState state, bool with_alpha);
// The picker with a cancel and a done action: cancel puts back the colour the panel was built
// with and then runs `on_cancel`; done runs `on_done`.
AnyPiece panel(PickerState state, bool with_alpha, std::function<void()> on_done,
               std::function<void()> on_cancel);

// The readout text of a colour.
std::string readout_text(const Color& color, bool with_alpha);

// Light and dark 6-point cells over `width` × `height`, the top-left cell light.
void checkerboard(canvas::Draw& draw, double width, double height);
// The thumb of a horizontal strip at `fraction` (clamped to 0..1) of its width.
void slider_thumb(canvas::Draw& draw, double fraction, double width, double height);

}  // namespace vesk_pieces::colorpicker
