#include "navigation_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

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

TEST(NavigationRules, ColumnsGiveUpTheListFirstThenTheSidebar) {
  struct Case {
    double width;
    std::optional<double> sidebar;
    std::optional<double> list;
    double fit_sidebar;
    std::optional<double> fit_list;
  };
  // Handles 1 thick, a list that wants 370: wide hosts keep the wanted widths; narrower ones cut
  // the list down to 230 and then the sidebar down to 160, and never further.
  for (const Case& c : std::vector<Case>{
           {1220, 240.0, 370.0, 240, 370.0},
           {900, 240.0, 370.0, 240, 338.0},
           {640, 240.0, 370.0, 160, 230.0},
           {320, 240.0, 370.0, 160, 230.0},
           {640, std::nullopt, 370.0, 0, 319.0},
           {640, 240.0, std::nullopt, 240, std::nullopt},
           {500, 240.0, std::nullopt, 179, std::nullopt},
       }) {
    const ColumnFit fit = fit_columns(c.width, 1, c.sidebar, c.list, 370);
    EXPECT_EQ(fit.sidebar, c.fit_sidebar) << c.width;
    EXPECT_EQ(fit.list, c.fit_list) << c.width;
  }
  // A list that wants less than 230 is never cut below what it wants.
  EXPECT_EQ(fit_columns(500, 1, 240.0, 150.0, 150).list, 150.0);
}

// Larger text wants more room in every column, the content's too: the columns give it up as in a
// host as much narrower, never below their least thicknesses at that text size.
TEST(NavigationRules, ColumnsShareTheWidthAsAHostAsMuchNarrowerAsTheTextIsLarger) {
  for (const double scale : {1.5, 2.0, 3.0}) {
    for (const double width : {2400.0, 1220.0, 900.0, 640.0}) {
      SCOPED_TRACE(::testing::Message() << scale << " at " << width);
      const ColumnFit scaled = fit_columns(width, 0, 240.0, 370.0, 370, scale);
      const ColumnFit usual = fit_columns(width / scale, 0, 240.0, 370.0, 370);
      EXPECT_DOUBLE_EQ(scaled.sidebar, usual.sidebar * scale);
      ASSERT_TRUE(scaled.list && usual.list);
      EXPECT_DOUBLE_EQ(*scaled.list, *usual.list * scale);
      EXPECT_GE(scaled.sidebar, kSidebarLeast * scale);
      EXPECT_GE(*scaled.list, list_least(370) * scale);
    }
  }
  // At 300 % and 1220 wide the sidebar keeps its least thickness, not two thirds of the window.
  const ColumnFit large = fit_columns(1220, 1, 240.0, std::nullopt, 370, 3);
  EXPECT_EQ(large.sidebar, 480);
  // A scale that is no number counts as the usual size.
  EXPECT_EQ(fit_columns(1220, 1, 240.0, 370.0, 370, std::nan("")).list, 370.0);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::navigation
