// The colour picker: colours to hue, saturation and brightness, swatch taps with and without
// alpha, shade and hue input clamped to the fixed frames, the slider thumb and checkerboard
// geometry, the support level, the declared ids and the composed picker with its panel.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/colorpicker/colorpicker.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_spec/cap.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::colorpicker;
using vesk_core::tree::RNode;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_pieces::canvas::Draw;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_spec::DrawOp;
using vesk_spec::Event;
using vesk_spec::Shape;

// Builds parts of the picker over one PickerState and drives them with toolkit events. GoogleTest
// makes a new fixture object for each test, so every test starts from the same colour.
class ColorPickerTest : public ModifierFixture {
 protected:
  // Hue is in degrees, the other three channels run from 0 to 1. The panel test depends on these
  // numbers: they are what cancelling has to bring back.
  PickerState state{Channel(180.0), Channel(0.3), Channel(0.4), Channel(1.0)};

  void flush() { vesk_reactive::flush_sync(); }
  // Sends the event through the toolkit to the node's handler, then flushes so that the channels
  // and the drawings that depend on them are up to date.
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  // Visits a node before its children and the children in order. The lists built from it are
  // therefore in tree order, which lets swatches[0] stand for the first preset.
  void walk(RNode node, const std::function<void(RNode)>& visit) const {
    visit(node);
    for (RNode child : children_of(node)) walk(child, visit);
  }
  std::vector<RNode> canvases(RNode top) const {
    std::vector<RNode> found;
    walk(top, [&](RNode node) {
      if (data(node).kind == "vesk.canvas") found.push_back(node);
    });
    return found;
  }
  // Maps element ids to nodes. A later node with the same id replaces the earlier one, so a count
  // of 1 means that the id is present.
  std::map<std::string, RNode> ids(RNode top) const {
    std::map<std::string, RNode> found;
    walk(top, [&](RNode node) {
      if (data(node).element_id) found[*data(node).element_id] = node;
    });
    return found;
  }
  // Reads the channels without tracking them and allows 1e-9 for rounding in the conversions.
  void expect_state(double hue, double saturation, double brightness, double alpha) const {
    EXPECT_NEAR(state.hue.get_untracked(), hue, 1e-9);
    EXPECT_NEAR(state.saturation.get_untracked(), saturation, 1e-9);
    EXPECT_NEAR(state.brightness.get_untracked(), brightness, 1e-9);
    EXPECT_NEAR(state.alpha.get_untracked(), alpha, 1e-9);
  }
};

TEST(ColorConversion, ColoursGiveHueSaturationAndBrightness) {
  struct Case {
    vesk_geometry::Color color;
    double hue, saturation, brightness;
  };
  // In the fourth case the range is 0.92 - 0.2024 = 0.7176, so saturation is 0.7176 / 0.92 = 0.78.
  // Red leads, and (0.2024 - 0.5612) / 0.7176 = -0.5 gives -30 degrees, which wraps to 330. White
  // and black have no range, so their hue is 0, and black must also avoid dividing by its
  // brightness of 0.
  const Case cases[] = {
      {{0.92, 0.2024, 0.2024, 1}, 0, 0.78, 0.92},
      {{1, 1, 1, 1}, 0, 0, 1},
      {{0, 0, 0, 1}, 0, 0, 0},
      {{0.92, 0.2024, 0.5612, 1}, 330, 0.78, 0.92},
      {{0.2024, 0.2024, 0.92, 1}, 240, 0.78, 0.92},
      {{0.6, 0.6, 0.62, 1}, 240, 0.02 / 0.62, 0.62},
  };
  for (const Case& c : cases) {
    const Hsb hsb = to_hsb(c.color);
    EXPECT_NEAR(hsb.hue, c.hue, 1e-9) << c.color.r << " " << c.color.g << " " << c.color.b;
    EXPECT_NEAR(hsb.saturation, c.saturation, 1e-9);
    EXPECT_NEAR(hsb.brightness, c.brightness, 1e-9);
  }
  const auto presets = default_presets();
  ASSERT_EQ(presets.size(), 15u);
  // The first twelve presets go round the hue circle in steps of 30 degrees. At 30 degrees green
  // lies halfway up the range: 0.2024 + 0.5 * 0.7176 = 0.5612.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(to_hsb(presets[i]).hue, i * 30.0, 1e-9) << i;
  EXPECT_NEAR(presets[1].g, 0.5612, 1e-9);
}

TEST(ColorDrawings, SliderThumbAndCheckerboardGeometry) {
  struct Case {
    double fraction, width, x;
  };
  // The thumb is 8 wide and centred on its value: 0.5 * 264 - 4 = 128. It is kept inside the
  // track, so fraction 1 gives 264 - 8 = 256, and fraction 2 is treated as 1 and gives 92. A track
  // of 6 is narrower than the thumb, which is then centred at (6 - 8) / 2 = -1.
  for (const Case& c : {Case{1, 264, 256}, Case{0, 264, 0}, Case{0.5, 264, 128}, Case{2, 100, 92},
                        Case{0.9, 6, -1}}) {
    Draw draw;
    slider_thumb(draw, c.fraction, c.width, 20);
    ASSERT_EQ(draw.ops().size(), 2u);
    const auto& fill = std::get<DrawOp::Fill>(draw.ops()[0]);
    EXPECT_EQ(fill.shape, Shape(Shape::RoundedRect{4, {{c.x, 0}, {8, 20}}})) << c.fraction;
  }

  Draw board;
  // One fill covers the whole area, then every second cell of 6 is drawn over it. In 13 by 7 the
  // cells start at x 0, 6 and 12 and at y 0 and 6, and those in the last column and row are cut to
  // the 1 point that is left.
  checkerboard(board, 13, 7);
  std::vector<Shape> shapes;
  for (const DrawOp& op : board.ops()) shapes.push_back(std::get<DrawOp::Fill>(op).shape);
  const std::vector<Shape> expected = {Shape::Rect{{{0, 0}, {13, 7}}},
                                       Shape::Rect{{{6, 0}, {6, 6}}}, Shape::Rect{{{0, 6}, {6, 1}}},
                                       Shape::Rect{{{12, 6}, {1, 1}}}};
  EXPECT_EQ(shapes, expected);
  // Zero, negative and NaN widths draw no cells; only the base fill remains.
  for (const double side : {0.0, -3.0, std::nan("")}) {
    Draw empty;
    checkerboard(empty, side, 7);
    EXPECT_EQ(empty.ops().size(), 1u);
  }
}

TEST_F(ColorPickerTest, SwatchTapsWriteTheColourAndAlphaOnlyWhenAsked) {
  for (const bool with_alpha : {false, true}) {
    // Each pass starts from full opacity, whatever the pass before wrote.
    state.alpha.set(1.0);
    const RNode row =
        build(preset_row({{0.92, 0.2024, 0.2024, 1}, {1, 1, 1, 0.5}}, state.hue, state.saturation,
                         state.brightness, state.alpha, with_alpha));
    EXPECT_EQ(ids(row).count("color_picker_presets"), 1u);
    const auto swatches = canvases(row);
    ASSERT_EQ(swatches.size(), 2u);
    emit(swatches[0], Event(Event::Tap{{3, 3}}));
    expect_state(0, 0.78, 0.92, 1);
    // White at half opacity has saturation 0 and brightness 1. Its alpha of 0.5 is written only in
    // the pass that asks for alpha.
    emit(swatches[1], Event(Event::Tap{{3, 3}}));
    expect_state(0, 0, 1, with_alpha ? 0.5 : 1);

    // The canvas needs a frame before its drawing can be checked, and the flush lets it record for
    // that size.
    place(swatches[1], Rect{{0, 0}, {26, 26}});
    flush();
    // The translucent swatch draws the checkerboard first, the opaque one does not.
    const auto& ops = view_of(swatches[1]).looks().ops;
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(std::get<DrawOp::Fill>(ops[0]).shape, Shape(Shape::Rect{{{0, 0}, {26, 26}}}));
    place(swatches[0], Rect{{0, 0}, {26, 26}});
    flush();
    EXPECT_EQ(view_of(swatches[0]).looks().ops.size(), 2u);
  }
}

TEST_F(ColorPickerTest, ShadeAndHueInputIsClampedToTheFixedFrames) {
  const RNode shade = build(shade_field(state.hue, state.saturation, state.brightness));
  const RNode field = canvases(shade).at(0);
  // Positions are scaled by a fixed frame of 264 by 160: 132 / 264 = 0.5 saturation, and 1 - 40 /
  // 160 = 0.75 brightness, which grows upwards. The hue is left alone.
  emit(field, Event(Event::Tap{{132, 40}}));
  expect_state(180, 0.5, 0.75, 1);
  // The drag has left the field to the right and above, so both channels stop at 1.
  emit(field, Event(Event::Drag{{300, -10}, {168, -50}, vesk_spec::GesturePhase::Changed}));
  expect_state(180, 1, 1, 1);

  // Along the strip, 66 / 264 * 360 = 90 degrees. A position left of the strip gives 0, and the
  // right end gives 360, which is not wrapped round to 0.
  const RNode strip = canvases(build(hue_strip(state.hue))).at(0);
  for (const auto& [x, hue] :
       {std::pair{66.0, 90.0}, std::pair{-5.0, 0.0}, std::pair{264.0, 360.0}}) {
    emit(strip, Event(Event::Tap{{x, 10}}));
    EXPECT_NEAR(state.hue.get_untracked(), hue, 1e-9) << x;
  }
  // The strip records again for the new hue: its thumb sits at the right end.
  place(strip, Rect{{0, 0}, {264, 20}});
  flush();
  const auto& ops = view_of(strip).looks().ops;
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(std::get<DrawOp::Fill>(ops[1]).shape,
            Shape(Shape::RoundedRect{4, {{256, 0}, {8, 20}}}));
}

TEST_F(ColorPickerTest, SupportTurnsAMissingChooserIntoAComposedOne) {
  using vesk_process::Support;
  struct Case {
    Support reported, seen;
  };
  // Without a native chooser the composed picker still works, so Unsupported is reported as
  // Emulated. The other two levels pass through unchanged.
  for (const Case& c :
       {Case{Support::Unsupported, Support::Emulated}, Case{Support::Native, Support::Native},
        Case{Support::Emulated, Support::Emulated}}) {
    toolkit_->set_capability(vesk_spec::Cap::ColorPicker, c.reported);
    EXPECT_EQ(support(), c.seen);
  }
}

TEST_F(ColorPickerTest, ThePanelCarriesEveryIdAndCancelPutsTheColourBack) {
  std::set<std::string> declared;
  for (const auto* declaration : vesk_core::element_id::DECLARATIONS) {
    declared.insert(std::string(declaration->family));
  }
  const std::vector<std::string> families = {
      "color_picker_presets", "color_picker_shade",   "color_picker_hue",
      "color_picker",         "color_picker_opacity", "color_picker_value",
      "color_picker_panel",   "color_picker_done",    "color_picker_cancel"};
  for (const auto& family : families) EXPECT_EQ(declared.count(family), 1u) << family;

  int done = 0;
  int cancelled = 0;
  const RNode top = build(panel(
      state, true, [&] { ++done; }, [&] { ++cancelled; }));
  const auto found = ids(top);
  for (const auto& family : families) EXPECT_EQ(found.count(family), 1u) << family;
  EXPECT_EQ(data(found.at("color_picker_shade")).a11y().label, "Saturation and brightness");

  // The taps change two channels: opacity to 66 / 264 = 0.25 and hue to 0. This gives the cancel
  // step below something to undo.
  emit(canvases(found.at("color_picker_opacity")).at(0), Event(Event::Tap{{66, 10}}));
  emit(canvases(found.at("color_picker_hue")).at(0), Event(Event::Tap{{0, 10}}));
  expect_state(0, 0.3, 0.4, 0.25);
  // Brightness 0.4 gives red 0.4 * 255 = 102, or 66 in hex; green and blue are 0.4 * 0.7 * 255 =
  // 71.4, or 47. The percentage appears only when alpha is asked for.
  EXPECT_EQ(readout_text(vesk_geometry::Color::hsva(0, 0.3, 0.4, 0.25), true), "#664747 25%");
  // 0.5 * 255 = 127.5 is rounded up to 128, which is 80 in hex.
  EXPECT_EQ(readout_text(vesk_geometry::Color{1, 0, 0.5, 1}, false), "#FF0080");

  emit(found.at("color_picker_done"), Event(Event::Tap{{1, 1}}));
  EXPECT_EQ(done, 1);
  emit(found.at("color_picker_cancel"), Event(Event::Tap{{1, 1}}));
  EXPECT_EQ(cancelled, 1);
  // Cancelling restores all four channels to their values from when the panel was built, besides
  // calling the callback.
  expect_state(180, 0.3, 0.4, 1);
}

}  // namespace
