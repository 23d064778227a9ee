/*
 * Checks how an Ink (a fixed colour, a light/dark pair or a system colour with an optional alpha)
 * turns into a concrete Color through a Palette, and how it packs into three wire integers and
 * back. The current palette belongs to the calling thread and follows the VESK_THEME variable
 * until one is set. The tests that touch it therefore run their bodies on new threads, so that a
 * palette set in one cannot leak into another.
 */
#include "vesk_spec/ink.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace vesk_spec::ink {
namespace {

// Runs `body` on a fresh thread, whose current palette has never been set.
void on_fresh_thread(const std::function<void()>& body) {
  // Joining at once keeps the steps sequential: the caller may change the environment right after
  // this call, and `body` may use the caller's locals by reference.
  std::thread(body).join();
}

TEST(InkTest, SystemInkResolvesAgainstThePalette) {
  const Palette light = Palette::fallback(false);
  // The ink's 0.5 replaces the palette's own alpha, which the next check shows to be 0.29. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((Ink(System{SystemColor::Separator, 0.5}).resolve(light)),
            (Color{60 / 255.0, 60 / 255.0, 67 / 255.0, 0.5}));
  EXPECT_EQ(Ink(System{SystemColor::Separator, {}}).resolve(light).a, 0.29);
  EXPECT_EQ(Ink(System{SystemColor::Accent, {}}).resolve(light), light[SystemColor::Accent]);
}

TEST(InkTest, LightDarkFollowsThePalettesDarkFlag) {
  const Color day{1, 1, 1, 1};
  const Color night{0, 0, 0, 1};
  const Ink ink = LightDark{day, night};
  EXPECT_EQ(ink.resolve(Palette::fallback(true)), night);
  EXPECT_EQ(ink.resolve(Palette::fallback(false)), day);
  EXPECT_EQ(ink.pair(Palette::fallback(false), Palette::fallback(true)),
            std::make_pair(day, night));
  const Ink fixed = Color{0.25, 0.5, 0.75, 1};
  EXPECT_EQ(fixed.resolve(Palette::fallback(true)), (Color{0.25, 0.5, 0.75, 1}));
}

TEST(InkTest, EqualityComparesVariantColoursAndAlphas) {
  EXPECT_EQ(Ink(Color{1, 0, 0, 1}), Ink(Fixed{Color{1, 0, 0, 1}}));
  // Both palettes resolve these two inks to the same red, yet they differ because equality looks
  // at the alternative held, not at the result.
  EXPECT_NE(Ink(Color{1, 0, 0, 1}), Ink(LightDark{Color{1, 0, 0, 1}, Color{1, 0, 0, 1}}));
  EXPECT_EQ(Ink(System{SystemColor::Red, {}}), Ink(System{SystemColor::Red, {}}));
  // An absent alpha means "take the palette's" and is not the same as an explicit 1.0.
  EXPECT_NE(Ink(System{SystemColor::Red, {}}), Ink(System{SystemColor::Red, 1.0}));
  EXPECT_NE(Ink(System{SystemColor::Red, 0.5}), Ink(System{SystemColor::Green, 0.5}));
}

TEST(InkTest, FallbackPalettes) {
  const Palette light = Palette::fallback(false);
  const Palette dark = Palette::fallback(true);
  EXPECT_FALSE(light.dark);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(light[SystemColor::Accent].to_hex_string(), "#0a66ff");
  EXPECT_EQ(dark[SystemColor::Orange].to_hex_string(), "#ff9f0a");
  // These are the light Accent's channels, 0x0a = 10, 0x66 = 102 and 0xff = 255, at a quarter
  // alpha.
  EXPECT_EQ(light[SystemColor::Selection], (Color{10 / 255.0, 102 / 255.0, 1, 0.25}));
  EXPECT_EQ(dark[SystemColor::Fill], (Color{120 / 255.0, 120 / 255.0, 128 / 255.0, 0.36}));
  EXPECT_EQ(dark[SystemColor::Separator].a, 0.6);
  EXPECT_EQ(to_string(SystemColor::UnderPageBackground), "UnderPageBackground");
}

TEST(InkTest, CurrentPaletteFollowsVeskThemeUntilSet) {
  ::setenv("VESK_THEME", "dark", 1);
  on_fresh_thread([] {
    EXPECT_TRUE(Palette::current().dark);
    EXPECT_EQ(Ink(LightDark{Color{1, 1, 1, 1}, Color{0, 0, 0, 1}}).resolved(), (Color{0, 0, 0, 1}));
  });
  ::setenv("VESK_THEME", "Dark", 1);
  // The value is compared with case, so "Dark" does not select the dark palette.
  on_fresh_thread([] { EXPECT_FALSE(Palette::current().dark); });
  ::unsetenv("VESK_THEME");
  on_fresh_thread([] {
    EXPECT_EQ(Palette::current(), Palette::fallback(false));
    Palette custom = Palette::fallback(false);
    custom.colors[0] = Color{0.1, 0.2, 0.3, 1};
    Palette::set_current(custom);
    ::setenv("VESK_THEME", "dark", 1);
    EXPECT_EQ(Palette::current(), custom);  // a set palette wins over the environment
    ::unsetenv("VESK_THEME");
  });
}

TEST(InkTest, BothPairsTheCurrentPaletteWithAFallback) {
  on_fresh_thread([] {
    Palette dark = Palette::fallback(true);
    dark.colors[1] = Color{0.5, 0.5, 0.5, 1};
    Palette::set_current(dark);
    // both() puts the current palette in the slot its dark flag names and fills the other from the
    // fallback. The altered colour makes the custom palette tell apart from the fallback of the
    // same kind.
    EXPECT_EQ(Palette::both(), std::make_pair(Palette::fallback(false), dark));
    Palette light = Palette::fallback(false);
    light.colors[1] = Color{0.4, 0.4, 0.4, 1};
    Palette::set_current(light);
    EXPECT_EQ(Palette::both(), std::make_pair(light, Palette::fallback(true)));
  });
}

TEST(InkTest, WireForm) {
  // The first number is the variant: 0 fixed, 1 light/dark, 2 system. A system ink then carries
  // its colour and an alpha from 0 to 255, with 256 for "none given".
  EXPECT_EQ(Ink(System{SystemColor::Accent, {}}).wire(), (InkWire{2, 0, 256}));
  // 0.5 * 255 = 127.5, which rounds to 128.
  EXPECT_EQ(Ink(System{SystemColor::Orange, 0.5}).wire(), (InkWire{2, 15, 128}));
  EXPECT_EQ(Ink(Color{1, 0.5, 0, 1}).wire(), (InkWire{0, 0xFFFF8000u, 0}));
  // Colours pack as 0xAARRGGBB after clamping to 0..1, so red 2 becomes FF and green -1 becomes
  // 00.
  EXPECT_EQ(Ink(LightDark{Color{2, -1, 0, 0.5}, Color{0, 0, 1, 1}}).wire(),
            (InkWire{1, 0x80FF0000u, 0xFF0000FFu}));

  // Numbers without a meaning are refused: 15 is Orange above, but 16 names no system colour and 3
  // no variant.
  EXPECT_EQ(Ink::from_wire({2, 16, 0}), std::nullopt);
  EXPECT_EQ(Ink::from_wire({3, 0, 0}), std::nullopt);
  EXPECT_EQ(Ink::from_wire({2, 8, 255}), Ink(System{SystemColor::Separator, 1.0}));
  EXPECT_EQ(Ink::from_wire({2, 8, 256}), Ink(System{SystemColor::Separator, {}}));
  EXPECT_EQ(Ink::from_wire({2, 8, 70000}), Ink(System{SystemColor::Separator, {}}));
  // The third number is ignored for a fixed ink. 0x80 comes back as 128 / 255, so an alpha of 0.5
  // does not survive the trip exactly.
  EXPECT_EQ(Ink::from_wire({0, 0x80FF0000u, 7}), Ink(Color{1, 0, 0, 128 / 255.0}));
  EXPECT_EQ(Ink::from_wire({1, 0xFF000000u, 0x00FFFFFFu}),
            Ink(LightDark{Color{0, 0, 0, 1}, Color{1, 1, 1, 0}}));
  // Byte-exact colours survive the round trip.
  const Ink exact = LightDark{Color{51 / 255.0, 0, 1, 1}, Color{0, 102 / 255.0, 0, 0}};
  EXPECT_EQ(Ink::from_wire(exact.wire()), exact);
}

}  // namespace
}  // namespace vesk_spec::ink
