/*
 * Checks how paints depend on a palette, how they compare, and how a conic gradient is sampled at
 * an angle. Resolving a paint against a palette turns palette-dependent inks into plain colours
 * while centre, radius and offsets stay as they were. Colours produced by interpolation are
 * compared with a tolerance, while held or copied colours must match exactly.
 */
#include "vesk_spec/paint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace vesk_spec {
namespace {

using ink::Ink;
using ink::SystemColor;

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

// Interpolated channels carry rounding errors, so each is compared within 1e-12 instead of
// exactly.
void expect_near(const Color& actual, const Color& expected) {
  EXPECT_NEAR(actual.r, expected.r, 1e-12);
  EXPECT_NEAR(actual.g, expected.g, 1e-12);
  EXPECT_NEAR(actual.b, expected.b, 1e-12);
  EXPECT_NEAR(actual.a, expected.a, 1e-12);
}

TEST(PaintTest, DynamicWhenAnyInkDependsOnThePalette) {
  EXPECT_FALSE(Paint(kRed).is_dynamic());
  EXPECT_TRUE(Paint(Ink(ink::System{SystemColor::Label, {}})).is_dynamic());
  EXPECT_TRUE(Paint(Ink(ink::LightDark{kRed, kBlue})).is_dynamic());
  LinearGradient gradient = LinearGradient::horizontal(kRed, kBlue);
  EXPECT_FALSE(Paint(gradient).is_dynamic());
  // One palette-dependent stop among fixed ones is enough to make the whole gradient dynamic.
  gradient.stops.push_back({0.5, ink::System{SystemColor::Accent, 0.5}});
  EXPECT_TRUE(Paint(gradient).is_dynamic());
  EXPECT_TRUE(Paint(ConicGradient{{{0, ink::LightDark{kRed, kBlue}}}, {0.5, 0.5}, 0}).is_dynamic());
}

TEST(PaintTest, ResolveFixesEveryInkAndKeepsGeometry) {
  const auto dark = ink::Palette::fallback(true);
  const Paint system = Ink(ink::System{SystemColor::Red, {}});
  EXPECT_EQ(system.resolve(dark), Paint(dark[SystemColor::Red]));

  const RadialGradient radial{
      ink_stops({{0, kRed}, {1, Ink(ink::LightDark{kGreen, kBlue})}}), {0.25, 0.75}, 12};
  const Paint resolved = Paint(radial).resolve(dark);
  ASSERT_TRUE(std::holds_alternative<RadialGradient>(resolved));
  const auto& r = std::get<RadialGradient>(resolved);
  EXPECT_EQ(r.center, (Point{0.25, 0.75}));
  EXPECT_EQ(r.radius, 12);
  EXPECT_EQ(r.stops, ink_stops({{0, kRed}, {1, kBlue}}));
  EXPECT_FALSE(resolved.is_dynamic());
  // The light palette picks the other half of the LightDark ink, so the same stops end in green
  // instead of blue.
  EXPECT_EQ(resolve_stops(radial.stops, ink::Palette::fallback(false)),
            ink_stops({{0, kRed}, {1, kGreen}}));
}

TEST(PaintTest, EqualityComparesGeometryAndStops) {
  EXPECT_EQ(Paint(LinearGradient::vertical(kRed, kBlue)),
            Paint(LinearGradient{ink_stops({{0, kRed}, {1, kBlue}}), {0.5, 0}, {0.5, 1}}));
  EXPECT_NE(Paint(LinearGradient::vertical(kRed, kBlue)),
            Paint(LinearGradient::horizontal(kRed, kBlue)));
  EXPECT_NE(Paint(LinearGradient::vertical(kRed, kBlue)),
            Paint(LinearGradient::vertical(kBlue, kRed)));
  // A plain colour never equals a gradient, even one that shows that colour throughout.
  EXPECT_NE(Paint(kRed), Paint(LinearGradient::vertical(kRed, kRed)));
  const std::vector<std::pair<double, Color>> pairs{{0.5, kGreen}};
  EXPECT_EQ(ink_stops(pairs), (GradientStops{{0.5, kGreen}}));
}

TEST(PaintTest, ConicColourAtAnAngle) {
  // The gradient starts at 90 degrees, so the position is (angle - 90) / 360 wrapped into one
  // turn: 270 gives 0.5, 89 gives 359/360, and -90 gives -0.5, which wraps to 0.5.
  const ConicGradient gradient{ink_stops({{0, kRed}, {1, kBlue}}), {0.5, 0.5}, 90};
  EXPECT_EQ(gradient.color_at(90), kRed);
  expect_near(gradient.color_at(270), Color{0.5, 0, 0.5, 1});
  expect_near(gradient.color_at(89), Color{1.0 / 360, 0, 359.0 / 360, 1});
  expect_near(gradient.color_at(-90), Color{0.5, 0, 0.5, 1});
  EXPECT_EQ(gradient.color_at(-270), kRed);
  EXPECT_EQ((ConicGradient{{}, {}, 0}).color_at(10), (Color{0, 0, 0, 0}));
}

TEST(PaintTest, ConicStopsAreNotSorted) {
  const ConicGradient gradient{ink_stops({{0, kRed}, {0.8, kBlue}, {0.5, kGreen}}), {}, 0};
  // 324 / 360 = 0.9 lies past the offsets of both stop pairs, so the last listed stop holds,
  // although blue has the larger offset.
  EXPECT_EQ(gradient.color_at(324), kGreen);
  // 216 / 360 = 0.6 falls between red at 0 and blue at 0.8, which makes it 0.6 / 0.8 = 0.75 of the
  // way to blue.
  expect_near(gradient.color_at(216), Color{0.25, 0, 0.75, 1});
  // Up to the first offset the first stop holds, past the last the last one.
  const ConicGradient band{ink_stops({{0.2, kRed}, {0.6, kBlue}}), {}, 0};
  EXPECT_EQ(band.color_at(36), kRed);
  EXPECT_EQ(band.color_at(72), kRed);
  EXPECT_EQ(band.color_at(300), kBlue);
}

TEST(PaintTest, ConicAndResolvedStopsUseTheCurrentPalette) {
  std::thread([] {
    // Nothing is passed to the calls below: they read the current palette, and the dark one
    // selects blue.
    ink::Palette::set_current(ink::Palette::fallback(true));
    const GradientStops stops{{0, ink::LightDark{kRed, kBlue}}};
    EXPECT_EQ((ConicGradient{stops, {}, 0}).color_at(0), kBlue);
    EXPECT_EQ(ink::resolved_stops(stops), (std::vector<std::pair<double, Color>>{{0, kBlue}}));
  }).join();
}

}  // namespace
}  // namespace vesk_spec
