// The colour picker's controls: their drawings, the conversion of taps and drags into the four
// signals, and the composed picker, readout and panel.
#include <vesk_pieces/colorpicker/colorpicker.hpp>

#include "element_ids.hpp"

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/shapes/shape.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/paint.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk_pieces::colorpicker {

namespace {

using canvas::Draw;
using decorators::decorate;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_spec::LinearGradient;
using vesk_spec::Paint;
using vesk_spec::Shape;
using vesk_spec::ink::Ink;

// NaN is tested first because std::clamp compares with it, finds nothing out of range and would
// hand it back. Here it becomes 0, while infinities end at 0 or 1.
double unit(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

// The remainder of value ÷ modulus, never negative.
double positive_modulo(double value, double modulus) {
  // std::fmod keeps the sign of the dividend, so a negative remainder is lifted by one modulus:
  // -0.5 with modulus 6 becomes 5.5. This relies on a positive modulus.
  const double remainder = std::fmod(value, modulus);
  return remainder < 0 ? remainder + modulus : remainder;
}

Shape rounded(double radius, Rect rect) {
  return Shape::RoundedRect{radius, rect};
}

// Callers in these controls pass start and end as fractions of the filled shape, so {0, 0.5} to
// {1, 0.5} runs from left to right at any size.
LinearGradient gradient(std::vector<vesk_spec::GradientStop> stops, Point start, Point end) {
  LinearGradient made;
  made.stops = std::move(stops);
  made.start = start;
  made.end = end;
  return made;
}

// Labels a control for assistive technologies with a catalog message, looked up now.
auto labelled(const char* key) {
  return [text = vesk_localization::t(key)](decorators::A11yBuilder builder) {
    return std::move(builder).label(text);
  };
}

void draw_swatch(Draw& draw, Size size, const Color& color) {
  // The checks go down before the colour, or a translucent colour would have nothing to show
  // through it.
  if (color.a < 1) checkerboard(draw, size.width, size.height);
  draw.fill(rounded(6, {{0, 0}, size}), color);
  // The outline sits half a unit inside the edge, so a stroke of width 1 stays within the canvas.
  // The max keeps sides shorter than 1 from turning negative.
  draw.stroke(
      rounded(6, {{0.5, 0.5}, {std::max(size.width - 1, 0.0), std::max(size.height - 1, 0.0)}}),
      Color{1, 1, 1, 0.22}, 1);
}

// Writes the colour as hue, saturation and brightness, then its alpha when asked.
void choose(const Color& color, const PickerState& state, bool with_alpha) {
  // A grey has no hue of its own, so choosing one overwrites the current hue with the value Hsb
  // starts with.
  const Hsb hsb = to_hsb(color);
  state.hue.set(hsb.hue);
  state.saturation.set(hsb.saturation);
  state.brightness.set(hsb.brightness);
  if (with_alpha) state.alpha.set(color.a);
}

// The colour is captured by value in both closures, so what is drawn and what a tap writes are the
// same. A picker without alpha leaves the alpha signal as it was.
AnyPiece swatch(Color color, PickerState state, bool with_alpha) {
  return decorate(
             canvas::canvas([color](Draw& draw, Size size) { draw_swatch(draw, size, color); }))
      .on_tap([color, state, with_alpha] { choose(color, state, with_alpha); })
      .frame(kSwatchSide, kSwatchSide)
      .any();
}

// A point in a strip as a fraction of its fixed width.
double across_strip(Point point) {
  // Divides by the constant that the strips also pass to frame(), not by a measured width, so the
  // two must change together. A drag past either end stays at 0 or 1.
  return unit(point.x / kFieldWidth);
}

// Saturation grows to the right, but y grows downwards while brightness grows upwards, hence the 1
// - y. The top left corner gives saturation 0 and brightness 1, and positions outside the field
// stick to its nearest edge.
void pick_shade(Point point, const Channel& saturation, const Channel& brightness) {
  saturation.set(unit(point.x / kFieldWidth));
  brightness.set(1 - unit(point.y / kShadeHeight));
}

// Reads the signals with get(), so a reactive closure that calls this runs again when a channel
// changes; readout depends on that.
Color current(const PickerState& state) {
  return Color::hsva(state.hue.get(), state.saturation.get(), state.brightness.get(),
                     state.alpha.get());
}

// A text action of the panel: a label that runs `action` when tapped, announced as a button.
AnyPiece action(const char* key, const vesk_core::element_id::Declaration& id,
                std::function<void()> run) {
  // The message is looked up once, when the action is built.
  return leaves::label(vesk_localization::t(key))
      .decorated()
      .on_tap(std::move(run))
      .a11y([](decorators::A11yBuilder builder) {
        return std::move(builder).role(vesk_spec::Role::Button);
      })
      .id(id)
      .any();
}

}  // namespace

// Twelve hues from 0 to 330 degrees in steps of 30, then white, grey and black: the 15 reserved.
// All are opaque, so a tap in a picker with alpha also sets alpha to 1.
std::vector<Color> default_presets() {
  std::vector<Color> presets;
  presets.reserve(15);
  for (int i = 0; i < 12; ++i) presets.push_back(Color::hsv(i * 30.0, 0.78, 0.92));
  presets.push_back(Color{1, 1, 1, 1});
  presets.push_back(Color{0.6, 0.6, 0.62, 1});
  presets.push_back(Color{0, 0, 0, 1});
  return presets;
}

// The controls here are drawn on canvases and need no native picker, so a back end without one is
// reported as Emulated and callers do not get Unsupported.
vesk_process::Support support() {
  const vesk_process::Support level = vesk_core::tree::capability(vesk_spec::Cap::ColorPicker);
  return level == vesk_process::Support::Unsupported ? vesk_process::Support::Emulated : level;
}

// Finds which channel is largest, places the hue in one of six sectors of 60 degrees around it,
// and scales to degrees. For {1, 0.5, 0} the sector is 0.5 and the hue 30; for {0.5, 0, 1} blue
// leads, the sector is 0.5 + 4 and the hue 270. Alpha is not looked at.
Hsb to_hsb(const Color& color) {
  const double max = std::max({color.r, color.g, color.b});
  const double min = std::min({color.r, color.g, color.b});
  const double delta = max - min;
  Hsb hsb;
  hsb.brightness = max;
  // Greys and black leave here with hue and saturation as Hsb initialises them. Without this
  // return black would divide by a max of 0, and any grey by a delta of 0.
  if (std::abs(delta) < 1e-9) return hsb;
  hsb.saturation = delta / max;
  double sector = 0;
  if (max == color.r) {
    // When red leads and blue exceeds green the quotient is negative: {1, 0, 0.5} gives -0.5,
    // which wraps to 5.5 and so to hue 330.
    sector = positive_modulo((color.g - color.b) / delta, 6);
  } else if (max == color.g) {
    sector = (color.b - color.r) / delta + 2;
  } else {
    sector = (color.r - color.g) / delta + 4;
  }
  hsb.hue = positive_modulo(sector * 60, 360);
  return hsb;
}

// Paints the light colour over the whole area, then the dark cells on top, so half of the cells
// need no fill of their own.
void checkerboard(Draw& draw, double width, double height) {
  draw.fill(Shape::Rect{{{0, 0}, {width, height}}}, Color{0.86, 0.86, 0.88, 1});
  // Must come before the casts below: converting a NaN, an infinity or a negative number to an
  // unsigned integer is undefined.
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
  // Rounding up counts a partly covered cell at the edge: a width of 2.5 cells gives 3 columns,
  // and the min below trims the last one to half a cell.
  const auto rows = static_cast<std::uint64_t>(std::ceil(height / kCheckerCell));
  const auto columns = static_cast<std::uint64_t>(std::ceil(width / kCheckerCell));
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < columns; ++j) {
      // Even cells keep the light base, so the top left one is light.
      if ((i + j) % 2 == 0) continue;
      const double x = static_cast<double>(j) * kCheckerCell;
      const double y = static_cast<double>(i) * kCheckerCell;
      draw.fill(
          Shape::Rect{
              {{x, y}, {std::min(width - x, kCheckerCell), std::min(height - y, kCheckerCell)}}},
          Color{0.66, 0.66, 0.69, 1});
    }
  }
}

// Draws a white bar 8 wide, centred on the fraction but held inside the strip. At width 100,
// fraction 0 puts the centre at 4 and fraction 1 at 96, so the bar spans 0 to 8 or 92 to 100.
void slider_thumb(Draw& draw, double fraction, double width, double height) {
  // A strip narrower than the thumb has no room to move, so both limits stay at the middle. Using
  // 4 and width - 4 there would give std::clamp a lower limit above the upper one, which is
  // undefined.
  double low = width * 0.5;
  double high = width * 0.5;
  if (width >= 8) {
    low = 4;
    high = width - 4;
  }
  const double centre = std::clamp(width * unit(fraction), low, high);
  const double x = centre - 4;
  draw.fill(rounded(4, {{x, 0}, {8, height}}), Color{1, 1, 1, 1});
  draw.stroke(rounded(3.5, {{x + 0.5, 0.5}, {7, std::max(height - 1, 0.0)}}), Color{0, 0, 0, 0.4},
              1);
}

AnyPiece preset_row(std::vector<Color> presets, Channel hue, Channel saturation, Channel brightness,
                    Channel alpha, bool with_alpha) {
  // Bundles the channels so that each swatch can pass them to choose. Alpha is needed even without
  // with_alpha, but is then not written.
  const PickerState state{hue, saturation, brightness, alpha};
  std::vector<AnyPiece> swatches;
  swatches.reserve(presets.size());
  for (const Color& color : presets) swatches.push_back(swatch(color, state, with_alpha));
  return decorate(containers::row(std::move(swatches)).spacing(6))
      .grow(vesk_core::layout::Dimension::Width)
      .id(ids::kPresets)
      .any();
}

// Saturation runs across and brightness up the field, for the hue now set. The drawing reads all
// three channels, while taps and drags write saturation and brightness and leave the hue alone.
AnyPiece shade_field(Channel hue, Channel saturation, Channel brightness) {
  auto draw = [hue, saturation, brightness](Draw& draw, Size size) {
    const Rect whole{{0, 0}, size};
    draw.clipped(rounded(10, whole), [&](Draw& inside) {
      // Three layers build the shades, and their order matters: the pure hue, white fading out to
      // the right, then black growing downwards. For red at the centre, half white gives {1, 0.5,
      // 0.5} and half black {0.5, 0.25, 0.25}, which is saturation 0.5 and brightness 0.5.
      inside.fill(Shape::Rect{whole}, Color::hsv(hue.get(), 1, 1));
      inside.fill(
          Shape::Rect{whole},
          gradient({{0, Ink(Color{1, 1, 1, 1})}, {1, Ink(Color{1, 1, 1, 0})}}, {0, 0.5}, {1, 0.5}));
      inside.fill(
          Shape::Rect{whole},
          gradient({{0, Ink(Color{0, 0, 0, 0})}, {1, Ink(Color{0, 0, 0, 1})}}, {0.5, 0}, {0.5, 1}));
      // The inverse of pick_shade, so the marker lands where the tap was as long as the canvas has
      // its framed size.
      const double x = saturation.get() * size.width;
      const double y = (1 - brightness.get()) * size.height;
      // The wider dark ring goes first and the white one covers its inner part, which keeps the
      // marker visible on both light and dark shades. The clip cuts it off at the field's edges.
      inside.stroke(Shape::Ellipse{{{x - 8, y - 8}, {16, 16}}}, Color{0, 0, 0, 0.45}, 3);
      inside.stroke(Shape::Ellipse{{{x - 7, y - 7}, {14, 14}}}, Color{1, 1, 1, 1}, 2);
    });
  };
  return decorate(canvas::canvas(std::move(draw)))
      .on_drag([saturation, brightness](const shapes::Drag& drag) {
        pick_shade(drag.location, saturation, brightness);
      })
      .on_tap_at(
          [saturation, brightness](Point point) { pick_shade(point, saturation, brightness); })
      .a11y(labelled("vesk_color_shade"))
      .id(ids::kShade)
      .frame(kFieldWidth, kShadeHeight)
      .any();
}

AnyPiece hue_strip(Channel hue) {
  auto draw = [hue](Draw& draw, Size size) {
    std::vector<vesk_spec::GradientStop> stops;
    // Seven stops 60 degrees apart put red at both ends. Between neighbouring stops just one
    // colour channel changes, so straight blending follows the hue circle.
    for (int i = 0; i <= 6; ++i) stops.push_back({i / 6.0, Ink(Color::hsv(i * 60.0, 1, 1))});
    draw.fill(rounded(size.height * 0.5, {{0, 0}, size}),
              gradient(std::move(stops), {0, 0.5}, {1, 0.5}));
    slider_thumb(draw, hue.get() / 360, size.width, size.height);
  };
  // The right end writes 360 rather than wrapping to 0, so the thumb stays there instead of
  // jumping to the left.
  return decorate(canvas::canvas(std::move(draw)))
      .on_drag([hue](const shapes::Drag& drag) { hue.set(across_strip(drag.location) * 360); })
      .on_tap_at([hue](Point point) { hue.set(across_strip(point) * 360); })
      .a11y(labelled("vesk_color_hue"))
      .id(ids::kHue)
      .frame(kFieldWidth, kStripHeight)
      .any();
}

AnyPiece opacity_strip(PickerState state) {
  auto draw = [state](Draw& draw, Size size) {
    const Color opaque =
        Color::hsv(state.hue.get(), state.saturation.get(), state.brightness.get());
    // The clear end keeps the same red, green and blue, so the gradient varies in alpha alone and
    // does not drift towards another colour.
    Color clear = opaque;
    clear.a = 0;
    // The clip rounds the checks and the gradient together; the thumb is drawn after it and is not
    // cut by the rounded ends.
    draw.clipped(rounded(size.height * 0.5, {{0, 0}, size}), [&](Draw& inside) {
      checkerboard(inside, size.width, size.height);
      inside.fill(Shape::Rect{{{0, 0}, size}},
                  gradient({{0, Ink(clear)}, {1, Ink(opaque)}}, {0, 0.5}, {1, 0.5}));
    });
    slider_thumb(draw, state.alpha.get(), size.width, size.height);
  };
  const Channel alpha = state.alpha;
  return decorate(canvas::canvas(std::move(draw)))
      .on_drag([alpha](const shapes::Drag& drag) { alpha.set(across_strip(drag.location)); })
      .on_tap_at([alpha](Point point) { alpha.set(across_strip(point)); })
      .a11y(labelled("vesk_color_opacity"))
      .id(ids::kOpacity)
      .frame(kFieldWidth, kStripHeight)
      .any();
}

// Gives upper-case hexadecimal, with alpha as a whole percentage: {1, 0.5, 0, 0.25} becomes
// "#FF8000 25%", as 127.5 rounds to 128. Channels outside 0 to 1 are clamped first, so each fits
// two digits.
std::string readout_text(const Color& color, bool with_alpha) {
  const auto byte = [](double channel) {
    return static_cast<unsigned>(std::lround(unit(channel) * 255));
  };
  std::string text =
      fmt::format("#{:02X}{:02X}{:02X}", byte(color.r), byte(color.g), byte(color.b));
  if (with_alpha) text += fmt::format(" {}%", std::lround(unit(color.a) * 100));
  return text;
}

AnyPiece readout(PickerState state, bool with_alpha) {
  // The label gets a closure rather than finished text, so the signals are read inside it and the
  // text follows them.
  return leaves::label([state, with_alpha] { return readout_text(current(state), with_alpha); })
      .decorated()
      .id(ids::kValue)
      .any();
}

// Stacks the parts in the order they are pushed. The controls do not know each other: they share
// the signals in state, so a drag on one redraws the others.
AnyPiece color_picker(PickerState state, bool with_alpha) {
  std::vector<AnyPiece> parts;
  parts.push_back(shade_field(state.hue, state.saturation, state.brightness));
  parts.push_back(hue_strip(state.hue));
  if (with_alpha) parts.push_back(opacity_strip(state));
  parts.push_back(preset_row(default_presets(), state.hue, state.saturation, state.brightness,
                             state.alpha, with_alpha));
  parts.push_back(readout(state, with_alpha));
  return decorate(containers::column(std::move(parts)).spacing(12))
      .a11y(labelled("vesk_color"))
      .id(ids::kPicker)
      .any();
}

AnyPiece panel(PickerState state, bool with_alpha, std::function<void()> on_done,
               std::function<void()> on_cancel) {
  // The colour to put back on cancel.
  const Color before = vesk_reactive::untrack([&] {
    // The four fields hold hue, saturation, brightness and alpha as they are, not red, green and
    // blue, so this value must not be drawn or converted. Keeping them raw also preserves the hue
    // of a grey. Untracked, the reads do not tie whatever builds the panel to the signals.
    return Color{state.hue.get(), state.saturation.get(), state.brightness.get(),
                 state.alpha.get()};
  });
  // The controls write to the signals while the user picks, so cancelling has to undo that. The
  // old values go back before on_cancel runs, so the callback sees them restored. Alpha is
  // restored whether or not it could be edited.
  auto cancel = [state, before, on_cancel = std::move(on_cancel)] {
    state.hue.set(before.r);
    state.saturation.set(before.g);
    state.brightness.set(before.b);
    state.alpha.set(before.a);
    if (on_cancel) on_cancel();
  };
  // The signals already hold the chosen colour, so there is nothing to commit.
  auto done = [on_done = std::move(on_done)] {
    if (on_done) on_done();
  };
  std::vector<AnyPiece> actions;
  actions.push_back(action("vesk_cancel", ids::kCancel, std::move(cancel)));
  // The spacer takes up the free width of the growing row and pushes the two actions to opposite
  // ends.
  actions.push_back(AnyPiece::from(leaves::spacer()));
  actions.push_back(action("vesk_done", ids::kDone, std::move(done)));
  std::vector<AnyPiece> parts;
  parts.push_back(color_picker(state, with_alpha));
  parts.push_back(decorate(containers::row(std::move(actions)).spacing(12))
                      .grow(vesk_core::layout::Dimension::Width)
                      .any());
  return decorate(containers::column(std::move(parts)).spacing(16))
      .padding(16)
      .id(ids::kPanel)
      .any();
}

}  // namespace vesk_pieces::colorpicker
