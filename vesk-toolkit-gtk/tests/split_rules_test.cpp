/*
 * Checks the divider arithmetic of a split with plain numbers, so no widget or main loop is
 * needed. Free functions bound a share, a length and a position, and a SplitTrack carries the
 * share from call to call. It holds its placement back until there is a usable length, then tells
 * the back end's own moves from the user's drags.
 */
#include "split_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk_toolkit_gtk::split {
namespace {

TEST(SplitRules, FractionsUsableLengthAndDividerLimits) {
  EXPECT_EQ(clamp_fraction(1.7), 1.0);
  EXPECT_EQ(clamp_fraction(-0.2), 0.0);
  EXPECT_EQ(clamp_fraction(0.3), 0.3);
  EXPECT_EQ(clamp_fraction(std::nan("")), 0.5);

  EXPECT_EQ(usable_length(801, 1), 800);
  EXPECT_EQ(usable_length(0.5, 1), 0);

  EXPECT_EQ(constrain_divider(10, 80, 500), 80);
  // The second pane keeps its 80 too, so the divider stops at 500 - 80 = 420.
  EXPECT_EQ(constrain_divider(450, 80, 500), 420);
  EXPECT_EQ(constrain_divider(200, 80, 500), 200);
  EXPECT_EQ(constrain_divider(50, 80, 60), 0);  // too short for both minimums
}

TEST(SplitRules, FirstLayoutPlacesQuietlyThenUserDragsReport) {
  SplitTrack track{0.25, 80, false};
  const double usable = usable_length(801, 1);

  // Nothing while there is no usable length, not even the placement.
  EXPECT_EQ(track.resized(0, 0, false).place_at, std::nullopt);
  EXPECT_FALSE(track.placed);

  const auto first = track.resized(usable, 0, false);
  // 0.25 of the usable 800 is 200.
  EXPECT_EQ(first.place_at, 200);
  EXPECT_EQ(first.report, std::nullopt);
  EXPECT_TRUE(track.placed);

  // The back end's own move reports nothing.
  EXPECT_EQ(track.resized(usable, 200, true).report, std::nullopt);
  EXPECT_EQ(track.resized(usable, 200, false).report, std::nullopt);

  EXPECT_EQ(track.resized(usable, 400, false).report, 0.5);
  EXPECT_EQ(track.fraction, 0.5);
  // A change of 0.00005 is below the threshold.
  EXPECT_EQ(track.resized(usable, 400.04, false).report, std::nullopt);
  EXPECT_EQ(track.fraction, 0.5);
}

TEST(SplitRules, APatchedFractionWaitsForTheFirstPlacement) {
  SplitTrack track{0.5, 80, false};
  EXPECT_EQ(track.set_fraction(1.3, 800), std::nullopt);
  EXPECT_EQ(track.fraction, 1.0);
  // The clamped 1.0 puts the divider at the full 800: the minimum of 80 does not hold the
  // placement back to 720.
  EXPECT_EQ(track.resized(800, 0, false).place_at, 800);
  EXPECT_EQ(track.set_fraction(0.75, 800), 600);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::split
