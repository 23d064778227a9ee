// Colour mixing in OKLab and the mixing of inks.
#include <vesk_core/anim.hpp>
#include <vesk_core/tween.hpp>

#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vesk_geometry::Color;
using vesk_spec::ink::Ink;
namespace tween = vesk_core::tween;

constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kRed{1, 0, 0, 1};

// The default tolerance suits expected colours written with four decimals. Tests that compare two
// computed colours pass a tighter one.
void expect_near(const Color& got, const Color& want, double tolerance = 1e-4) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

TEST(ColourMixing, HalfWayBetweenBlackAndWhiteIsPerceptualGrey) {
  EXPECT_NEAR(tween::oklab(kWhite).l, 1.0, 1e-6);
  EXPECT_NEAR(tween::oklab(kWhite).a, 0.0, 1e-6);
  EXPECT_NEAR(tween::oklab(kBlack).l, 0.0, 1e-9);
  const Color grey = tween::mix_oklab(kBlack, kWhite, 0.5);
  // Half the OKLab lightness is 0.5 cubed = 0.125 in linear light, which encodes to about 0.3886
  // in sRGB. Mixing the encoded channels directly would give 0.5.
  expect_near(grey, Color{0.3886, 0.3886, 0.3886, 1});
  EXPECT_NEAR(tween::oklab(grey).l, 0.5, 1e-4);
  EXPECT_EQ(tween::lerp(kBlack, kWhite, 0.5), grey);
}

TEST(ColourMixing, EndsAreExactAndExtrapolationStaysInRange) {
  const Color odd{0.123456789, 0.9, 0.31, 0.4};
  // Compared exactly, since a trip through OKLab and back would leave rounding errors. At 0 and 1
  // the input itself must come out.
  EXPECT_EQ(tween::mix_oklab(odd, kRed, 0), odd);
  EXPECT_EQ(tween::mix_oklab(kRed, odd, 1), odd);
  for (const double t : {0.1, 0.5, 0.9}) expect_near(tween::mix_oklab(odd, odd, t), odd, 1e-5);
  // Factors outside 0 to 1 go past the ends. The alpha at 3.0 would be 0.3 + 3 * 0.6 = 2.1 and at
  // -0.7 would be -0.12, so both have to be held to the range.
  for (const double t : {1.5, -0.7, 3.0}) {
    const Color out = tween::mix_oklab(Color{0.2, 0.7, 0.1, 0.3}, Color{0.9, 0.1, 0.8, 0.9}, t);
    for (const double channel : {out.r, out.g, out.b, out.a}) {
      EXPECT_GE(channel, 0.0) << t;
      EXPECT_LE(channel, 1.0) << t;
    }
  }
  // Alpha mixes linearly.
  EXPECT_NEAR(tween::mix_oklab(Color{0, 0, 0, 0}, Color{0, 0, 0, 1}, 0.25).a, 0.25, 1e-12);
}

TEST(ColourMixing, InksMixAsFixedColoursOrAsALightAndDarkPair) {
  vesk_reactive::testing::on_fresh_thread([] {
    const Ink fixed = tween::lerp(Ink(kBlack), Ink(kWhite), 0.5);
    ASSERT_TRUE(fixed.is_fixed());
    expect_near(std::get<Ink::Fixed>(fixed).color, tween::mix_oklab(kBlack, kWhite, 0.5), 1e-12);

    const Ink pair(Ink::LightDark{kWhite, Color{0, 0, 1, 1}});
    // The fixed red stands for both appearances, so each half of the pair is mixed with it
    // separately.
    const Ink mixed = tween::lerp(Ink(kRed), pair, 0.5);
    ASSERT_TRUE(std::holds_alternative<Ink::LightDark>(mixed));
    const auto& both = std::get<Ink::LightDark>(mixed);
    expect_near(both.light, tween::mix_oklab(kRed, kWhite, 0.5), 1e-12);
    expect_near(both.dark, tween::mix_oklab(kRed, Color{0, 0, 1, 1}, 0.5), 1e-12);

    // A system colour becomes a fixed pair following both palettes; the ends are copies.
    const Ink system(Ink::System{vesk_spec::ink::SystemColor::Label, std::nullopt});
    EXPECT_TRUE(std::holds_alternative<Ink::LightDark>(tween::lerp(system, Ink(kRed), 0.3)));
    // At the ends the kind of ink is kept as well: at 0 the result is still a system colour and
    // not a pair.
    EXPECT_EQ(tween::lerp(system, Ink(kRed), 0), system);
    EXPECT_EQ(tween::lerp(system, Ink(kRed), 1), Ink(kRed));
  });
}

TEST(AnimationContext, IsEmptyUntilSomethingFillsIt) {
  // A new thread has run nothing yet, so what other tests did cannot fill the context.
  vesk_reactive::testing::on_fresh_thread(
      [] { EXPECT_EQ(vesk_core::anim::current_anim(), std::nullopt); });
}

}  // namespace
