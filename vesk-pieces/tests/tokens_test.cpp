// Spacing tokens and their lengths.
#include <vesk_pieces/tokens.hpp>

#include <gtest/gtest.h>

namespace {

using vesk_pieces::tokens::points;
using vesk_pieces::tokens::Space;

TEST(Tokens, SpaceStepsInDeclarationOrder) {
  // The loop casts 0 through 4 back to Space, which fits the expected table only while XSmall is 0
  // and XLarge is 4.
  static_assert(static_cast<int>(Space::XSmall) == 0 && static_cast<int>(Space::XLarge) == 4);
  const double expected[] = {4, 8, 12, 16, 24};
  for (int step = 0; step < 5; ++step)
    EXPECT_EQ(points(static_cast<Space>(step)), expected[step]) << step;
}

}  // namespace
