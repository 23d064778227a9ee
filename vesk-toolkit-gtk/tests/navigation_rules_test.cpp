#include "navigation_rules.hpp"

#include <gtest/gtest.h>

namespace vesk_toolkit_gtk::navigation {
namespace {

using vesk_geometry::Rect;
using vesk_geometry::Size;

TEST(NavigationRules, PagesTabsAndReportedSizes) {
  EXPECT_EQ(page_frame({400, 300}, true), (Rect{{0, 34}, {400, 266}}));
  EXPECT_EQ(page_frame({400, 300}, false), (Rect{{0, 0}, {400, 300}}));
  EXPECT_EQ(page_frame({400, 20}, true), (Rect{{0, 34}, {400, 0}}));

  EXPECT_EQ(tabs_frame({400, 300}, true), (Rect{{0, 0}, {400, 300}}));
  EXPECT_EQ(tabs_frame({400, 300}, false), (Rect{{12, 8}, {376, 280}}));
  EXPECT_EQ(tabs_frame({10, 10}, false), (Rect{{12, 8}, {0, 0}}));

  EXPECT_EQ(reported_page_size({400, 300}, 28), (Size{400, 272}));
  EXPECT_EQ(reported_page_size({400, 20}, 28), (Size{400, 0}));

  EXPECT_TRUE(toggles_sidebar(0));
  EXPECT_FALSE(toggles_sidebar(1));
  EXPECT_FALSE(toggles_sidebar(2));
}

TEST(NavigationRules, DividersArePlacedOnceForColumns) {
  DividerPlacement columns;
  auto moves = columns.first_placement(0, true, 300.0);
  EXPECT_EQ(moves.sidebar, 240);
  EXPECT_EQ(moves.list, 540);
  moves = columns.first_placement(0, true, 300.0);
  EXPECT_EQ(moves.sidebar, std::nullopt);
  EXPECT_EQ(moves.list, std::nullopt);

  // A hidden list is placed when it is first shown.
  DividerPlacement hidden;
  EXPECT_EQ(hidden.first_placement(0, false, 300.0).list, std::nullopt);
  EXPECT_EQ(hidden.list_shown(false, 300.0), std::nullopt);
  EXPECT_EQ(hidden.list_shown(true, 300.0), 540);
  EXPECT_EQ(hidden.list_shown(true, 300.0), std::nullopt);

  DividerPlacement stack;
  moves = stack.first_placement(1, true, 300.0);
  EXPECT_EQ(moves.sidebar, std::nullopt);
  EXPECT_FALSE(stack.placed);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::navigation
