// The back end's rules that need no display.
#include <gtest/gtest.h>

#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk {
namespace {

TEST(LocaleHints, LanguageListThenLocaleAsTags) {
  struct Case {
    const char* language;
    const char* locale;
    std::vector<std::string> tags;
  } cases[] = {
      {"de_AT:fr", "en_US.UTF-8", {"de-AT", "fr", "en-US"}},
      {"", "sr_RS.UTF-8@latin", {"sr-RS"}},
      {"fr:fr", "fr.UTF-8", {"fr"}},
      {"C", "POSIX", {}},
      {"", "C.UTF-8", {}},
      {"pt_BR::", "", {"pt-BR"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locale_hints_from(c.language, c.locale), c.tags) << c.language << " / " << c.locale;
  }
}

TEST(ScreenNumber, OptionalPlusDigitsWithin32Bits) {
  EXPECT_EQ(parse_screen_number(" +2 "), 2u);
  EXPECT_EQ(parse_screen_number("2"), 2u);
  EXPECT_EQ(parse_screen_number("4294967295"), 4294967295u);
  for (const char* text : {"-2", "+", "", " ", "4294967296", "two", "2x", "++2", "2 3"}) {
    EXPECT_FALSE(parse_screen_number(text).has_value()) << '"' << text << '"';
  }
}

TEST(CentredOrigin, ThirdAboveAndNeverOutsideTheArea) {
  const vesk_geometry::Rect area{{0, 0}, {1440, 875}};
  const auto third = centred_origin(area, {400, 300}, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(third.x, 520);
  EXPECT_NEAR(third.y, 191.666, 0.001);
  const auto wide = centred_origin({{100, 20}, {800, 600}}, {1000, 700}, 0.5);
  EXPECT_DOUBLE_EQ(wide.x, 100);
  EXPECT_DOUBLE_EQ(wide.y, 20);
}

// Where only the monitor is known, a panel at any edge (weston's takes 43 points at one) leaves
// a window made as large as the free part whole; a small monitor keeps half of each length.
TEST(GuessedWorkArea, LeavesRoomForAPanelAtEveryEdge) {
  const auto area = guessed_work_area({{0, 0}, {1024, 768}});
  EXPECT_EQ(area, (vesk_geometry::Rect{{48, 48}, {928, 672}}));
  EXPECT_GE(area.origin.y, 43);
  EXPECT_LE(area.origin.y + area.size.height, 768 - 43);
  EXPECT_EQ(guessed_work_area({{1920, 0}, {1280, 1024}}),
            (vesk_geometry::Rect{{1968, 48}, {1184, 928}}));
  EXPECT_EQ(guessed_work_area({{0, 0}, {160, 120}}), (vesk_geometry::Rect{{40, 30}, {80, 60}}));
  EXPECT_EQ(guessed_work_area({{0, 0}, {0, 0}}), (vesk_geometry::Rect{{0, 0}, {0, 0}}));
}

// A remembered frame is moved only as far as it must to lie wholly in the work area.
TEST(OriginWithin, MovesAFrameOnlyAsFarAsItMustToLieInTheArea) {
  const vesk_geometry::Rect area{{0, 24}, {1024, 676}};
  struct Case {
    vesk_geometry::Point origin;
    vesk_geometry::Size size;
    vesk_geometry::Point expected;
  } cases[] = {
      {{100, 100}, {400, 300}, {100, 100}},    // inside already
      {{900, 72}, {333, 700}, {691, 24}},      // off the right edge, and taller than the area
      {{-50, 500}, {300, 300}, {0, 400}},      // off the left edge and below the bottom
      {{185, 72}, {1230, 856}, {0, 24}},       // larger than the area both ways
      {{2000, 2000}, {100, 100}, {924, 600}},  // off the screen
  };
  for (const Case& c : cases) {
    const auto at = origin_within(area, c.size, c.origin);
    EXPECT_EQ(at.x, c.expected.x) << c.origin.x << "," << c.origin.y;
    EXPECT_EQ(at.y, c.expected.y) << c.origin.x << "," << c.origin.y;
  }
}

TEST(CaretAfterReplacing, StaysBesideTheChangeOnACharactersFirstByte) {
  struct Case {
    const char* before;
    std::size_t caret;
    const char* after;
    std::size_t expected;
  } cases[] = {
      {"abc", 1, "abc", 1},                  // the same text
      {"a\u00e9b", 3, "a\u00e8b", 3},        // a two-byte letter changed: after it
      {"a\u00e9b", 1, "a\u00e8b", 1},        // before it
      {"xy\u00e9", 4, "xy\u00e9\u00e9", 4},  // a letter added after the caret
      {"abc", 9, "ab", 2},                   // a caret past the end counts as at the end
      {"abXYcd", 3, "abcd", 2},              // inside the part taken out
      {"A\u00e9", 1, "B\u00a9", 3},          // the shared last byte is half a letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caret_after_replacing(c.before, c.after, c.caret), c.expected)
        << c.before << " " << c.caret << " -> " << c.after;
  }
}

TEST(SurfaceGeometry, RadiusAndBorderAtMostHalfTheSmallerSide) {
  const auto small = surface_geometry(20, 8, {30, 10});
  EXPECT_DOUBLE_EQ(small.radius, 5);
  EXPECT_DOUBLE_EQ(small.border, 5);
  const auto large = surface_geometry(6, 2, {100, 80});
  EXPECT_DOUBLE_EQ(large.radius, 6);
  EXPECT_DOUBLE_EQ(large.border, 2);
  const auto negative = surface_geometry(-3, -1, {10, 10});
  EXPECT_DOUBLE_EQ(negative.radius, 0);
  EXPECT_DOUBLE_EQ(negative.border, 0);
}

TEST(CornerMask, ACornerRoundsWhenBothItsEdgesDo) {
  using E = vesk_spec::Edges;
  EXPECT_EQ(corner_mask(E::all()), 15);
  EXPECT_EQ(corner_mask(E::none()), 0);
  // The top corners only (as the pieces write mask 3).
  EXPECT_EQ(corner_mask(E::of(E::Top | E::Leading | E::Trailing)), 3);
  EXPECT_EQ(corner_mask(E::of(E::Top | E::Leading)), 1);
  EXPECT_EQ(corner_mask(E::of(E::Bottom | E::Trailing)), 4);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
