/*
 * Checks that a pager state accepts a page when both its generation and the page list match, and
 * that an empty list accepts nothing.
 */
#include "vesk_spec/controls/pager.hpp"

#include <gtest/gtest.h>

using vesk_spec::controls::pager::PagerState;

namespace {

TEST(PagerStateTest, AcceptsOnlyListedPagesOfTheCurrentGeneration) {
  const PagerState state{{3, 5, 8}, 4};
  EXPECT_TRUE(state.accepts(4, 5));
  EXPECT_TRUE(state.accepts(4, 8));
  EXPECT_FALSE(state.accepts(4, 4));
  EXPECT_FALSE(state.accepts(3, 5));  // stale generation, listed page
  EXPECT_FALSE(state.accepts(5, 5));
  EXPECT_FALSE((PagerState{{}, 0}).accepts(0, 0));
}

}  // namespace
