// The page layouts (navigation, scroll, cover, split, inspector) and the composed modal sheet.
#include "support/layout_fixture.hpp"

#include <vesk_core/build.hpp>
#include <vesk_core/direction.hpp>
#include <vesk_core/layout/pages.hpp>
#include <vesk_core/modal_sheet.hpp>

#include <vesk_spec/list_props.hpp>
#include <vesk_spec/paint.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_geometry::Rect;
using vesk_geometry::Size;
namespace props = vesk_spec::props;

using PageLayouts = LayoutFixture;

TEST_F(PageLayouts, NavigationColumnsNeverGiveTheDetailANegativeWidth) {
  // The layout shares these objects with the test, so writing through the pointers between
  // placements changes the next result without rebuilding the node.
  auto sizes = std::make_shared<std::unordered_map<RNode, Size>>();
  auto presentation = std::make_shared<props::NavPresentation>(props::NavPresentation::Split);
  auto sidebar = std::make_shared<std::optional<RNode>>();
  auto content = std::make_shared<std::optional<RNode>>();
  auto shown = std::make_shared<bool>(true);
  const RNode side = probe({1, 1});
  const RNode middle = probe({1, 1});
  const RNode detail = probe({1, 1});
  const RNode pinned = probe({1, 1});
  *sidebar = side;
  *content = middle;
  (*sizes)[pinned] = Size{123, 45};
  // The pinned node is neither sidebar nor content, and has an entry in the sizes map. It keeps
  // that 123 by 45 in each case below, while the detail, which has no entry, gets the computed
  // width.
  const RNode nav = with_children(
      std::make_shared<layout::NavLayout>(sizes, presentation, sidebar, content, shown, 300),
      {side, middle, detail, pinned});
  // With nothing proposed the layout falls back to 480 by 640; otherwise it takes what it is
  // offered.
  EXPECT_EQ(measure(nav, std::nullopt, std::nullopt), (Size{480, 640}));
  EXPECT_EQ(measure(nav, 1000, 700), (Size{1000, 700}));

  struct Case {
    props::NavPresentation presentation;
    bool shown;
    double width;
    double side;
    double middle;
    double detail;
  };
  using NP = props::NavPresentation;
  // In Split the detail gets what is left after the 240 sidebar, one more unit and, when shown,
  // the 300 content column: 1000 − 240 − 1 − 300 = 459, or 759 with the column hidden. At width
  // 400 the sum is −141, which becomes 0. Stack gives each column the full width, and Tabs gives
  // it to the detail alone.
  for (const Case c :
       {Case{NP::Split, true, 1000, 240, 300, 459}, Case{NP::Split, false, 1000, 240, 300, 759},
        Case{NP::Split, true, 400, 240, 300, 0}, Case{NP::Stack, true, 1000, 1000, 1000, 1000},
        Case{NP::Tabs, true, 1000, 240, 300, 1000}}) {
    *presentation = c.presentation;
    *shown = c.shown;
    place(nav, Rect{{0, 0}, {c.width, 700}});
    EXPECT_EQ(frame(side).size, (Size{c.side, 700}));
    // A hidden content column still gets its 300 frame; hiding it changes just the width left for
    // the detail.
    EXPECT_EQ(frame(middle).size, (Size{c.middle, 700}));
    EXPECT_EQ(frame(detail).size, (Size{c.detail, 700}));
    EXPECT_EQ(frame(pinned), (Rect{{0, 0}, {123, 45}}));
  }
  const RNode page = probe({1, 1});
  const RNode stack =
      with_children(std::make_shared<layout::NavLayout>(layout::NavLayout::stack(sizes)), {page});
  place(stack, Rect{{0, 0}, {500, 300}});
  EXPECT_EQ(frame(page), (Rect{{0, 0}, {500, 300}}));
}

TEST_F(PageLayouts, AScrollViewDeclaresItsContentAndStretchesTheChildToTheViewport) {
  struct Case {
    double content;
    Size declared;
    Rect child;
  };
  // The insets add 20 to the height. Content of 100 needs 120, less than the viewport's 300, so
  // 300 is declared and the child grows to 280. Content of 500 needs 520, which is declared as it
  // is, and the child keeps its 500. Across the scroll direction the child is widened from 150 to
  // 200.
  for (const Case c : {Case{100, {200, 300}, {{0, 10}, {200, 280}}},
                       Case{500, {200, 520}, {{0, 10}, {200, 500}}}}) {
    const RNode child = probe({150, c.content}, {}, true);
    const RNode scroll =
        with_children(std::make_shared<layout::ScrollLayout>(10, 0, 10, 0, 0), {child}, {}, true);
    place(scroll, Rect{{0, 0}, {200, 300}});
    EXPECT_EQ(tree_->node_data(scroll)->content_size, c.declared);
    // The native view must be told the same content size as the tree holds, or it would scroll
    // over a different extent.
    EXPECT_EQ(view_of(scroll).looks().scroll_content, c.declared);
    EXPECT_EQ(frame(child), c.child);
    // Without a proposal there is no viewport to fill, so the result is the child's own size plus
    // insets: 120 high for the first case, not 300.
    EXPECT_EQ(measure(scroll, std::nullopt, std::nullopt), (Size{150, c.content + 20}));
  }
  const RNode wide = probe({500, 40}, {}, true);
  // The last argument picks the axis, 1 being horizontal. The width is 500 + 8 + 8 = 516; the
  // child's height is stretched from 40 to 100 − 5 − 5 = 90.
  const RNode sideways =
      with_children(std::make_shared<layout::ScrollLayout>(5, 8, 5, 8, 1), {wide}, {}, true);
  place(sideways, Rect{{0, 0}, {200, 100}});
  EXPECT_EQ(tree_->node_data(sideways)->content_size, (Size{516, 100}));
  EXPECT_EQ(frame(wide), (Rect{{8, 5}, {500, 90}}));
}

TEST_F(PageLayouts, RightToLeftContentIsMirroredInTheContentAndStartsAtItsTrailingEnd) {
  set_layout_direction(vesk_geometry::LayoutDirection::RightToLeft);
  const RNode wide = probe({500, 40}, {}, true);
  const RNode scroll =
      with_children(std::make_shared<layout::ScrollLayout>(0, 10, 0, 0, 1), {wide}, {}, true);
  tree_->node_data(scroll)->frame = Rect{{0, 0}, {200, 100}};  // known width before the pass
  place(scroll, Rect{{0, 0}, {200, 100}});
  // The frames are already stored by now, so the direction can be put back before the checks;
  // leaving it set could mirror later layouts.
  set_layout_direction(vesk_geometry::LayoutDirection::LeftToRight);
  EXPECT_EQ(frame(wide).origin.x, 0);  // 510 − 10 − 500
  // The content is 510 wide in a viewport of 200, so starting at the trailing end takes a scroll,
  // and exactly one is expected.
  EXPECT_THAT(log_of("scroll_to"), ElementsAre(::testing::StartsWith("scroll_to " + name(scroll))));
}

TEST_F(PageLayouts, ACoverTakesNoRoomAndPlacesItsContentOnlyOnceItsPresentationHasASize) {
  auto presented = std::make_shared<std::optional<Size>>();
  const RNode content = probe({10, 10});
  const RNode cover = with_children(std::make_shared<layout::CoverLayout>(presented), {content});
  // A zero size even when 500 by 500 is offered, so a cover in a stack or column pushes nothing
  // aside.
  EXPECT_EQ(measure(cover, 500, 500), (Size{0, 0}));
  place(cover, Rect{{0, 0}, {500, 500}});
  // Until the presentation reports a size the content has no frame at all, which differs from an
  // empty one.
  EXPECT_FALSE(tree_->node_frame(content).has_value());
  *presented = Size{320, 240};
  place(cover, Rect{{0, 0}, {500, 500}});
  // The content follows the presentation's 320 by 240, not the 500 by 500 that the cover was
  // placed in.
  EXPECT_EQ(frame(content), (Rect{{0, 0}, {320, 240}}));
}

TEST_F(PageLayouts, SplitPanesShareTheExtentRoundedDown) {
  auto sizes = std::make_shared<std::unordered_map<RNode, Size>>();
  auto stacked = std::make_shared<bool>(false);
  auto fraction = std::make_shared<double>(0.25);
  const RNode first = probe({1, 1});
  const RNode second = probe({1, 1});
  const RNode split = with_children(std::make_shared<layout::SplitLayout>(sizes, stacked, fraction),
                                    {first, second});
  struct Case {
    double fraction;
    bool stacked;
    Size first;
    Size second;
  };
  // The fraction is clamped to 0..1 and each pane is rounded down by itself: 801 × 0.25 = 200.25
  // gives 200 and 801 × 0.75 = 600.75 gives 600, so the panes may sum to one less than the extent.
  // 1.3 acts as 1 and −1 as 0. Stacked panes split the height instead, 50.5 becoming 50 for both.
  for (const Case c :
       {Case{0.25, false, {200, 101}, {600, 101}}, Case{1.3, false, {801, 101}, {0, 101}},
        Case{-1, false, {0, 101}, {801, 101}}, Case{0.5, true, {801, 50}, {801, 50}}}) {
    *fraction = c.fraction;
    *stacked = c.stacked;
    place(split, Rect{{0, 0}, {801, 101}});
    EXPECT_EQ(frame(first), (Rect{{0, 0}, c.first})) << c.fraction;
    // Both panes have their origin at 0,0, the second too: the layout settles sizes here and no
    // offset.
    EXPECT_EQ(frame(second), (Rect{{0, 0}, c.second})) << c.fraction;
  }
}

TEST_F(PageLayouts, AnInspectorTakesItsWidthFromTheMainPaneWhileShown) {
  auto sizes = std::make_shared<std::unordered_map<RNode, Size>>();
  auto shown = std::make_shared<bool>(true);
  const RNode main = probe({1, 1});
  const RNode inspector = probe({1, 1});
  const RNode node = with_children(std::make_shared<layout::InspectorLayout>(sizes, shown, 250),
                                   {main, inspector});
  place(node, Rect{{0, 0}, {800, 600}});
  // 800 − 250 leaves 550 for the main pane. Once hidden, the inspector keeps its height but has no
  // width, and the main pane gets everything.
  EXPECT_EQ(frame(main).size, (Size{550, 600}));
  EXPECT_EQ(frame(inspector).size, (Size{250, 600}));
  *shown = false;
  place(node, Rect{{0, 0}, {200, 600}});
  EXPECT_EQ(frame(main).size, (Size{200, 600}));
  EXPECT_EQ(frame(inspector).size, (Size{0, 600}));
  // Each axis falls back separately: the missing width becomes 480 while the proposed height of
  // 300 is kept.
  EXPECT_EQ(measure(node, std::nullopt, 300), (Size{480, 300}));
}

class ComposedSheetTest : public LayoutFixture {
 protected:
  // Builds a sheet under the root around a 10 by 10 probe. The content node is handed back through
  // the pointer, which may be null; it is written while build() runs, so the local captures are
  // still alive.
  RNode build_sheet(bool large, RNode* content = nullptr) {
    build::BuildCx cx{root()};
    return modal_sheet::ComposedSheet{
        [&](build::BuildCx& panel) {
          const RNode made = panel.layout_only(std::make_shared<Probe>(Size{10, 10}), {}, false);
          if (content) *content = made;
        },
        large}
        .build(cx);
  }
};

TEST_F(ComposedSheetTest, BuildsAHostWithABackdropAndAPanelHoldingTheContent) {
  RNode content;
  const RNode host = build_sheet(false, &content);
  // A fatal check, because the lines below index both children. Their order is fixed: backdrop
  // first, then panel.
  ASSERT_EQ(tree_->child_count(host), 2u);
  const RNode backdrop = tree_->node_data(host)->children[0];
  const RNode panel = tree_->node_data(host)->children[1];
  EXPECT_EQ(tree_->node_data(panel)->children, (std::vector<RNode>{content}));
  // Host and panel stop measure changes from spreading past them; the backdrop is not marked as
  // such a boundary.
  EXPECT_TRUE(tree_->node_data(host)->measure_boundary);
  EXPECT_FALSE(tree_->node_data(backdrop)->measure_boundary);
  EXPECT_TRUE(tree_->node_data(panel)->measure_boundary);
  for (const RNode node : {host, backdrop, panel}) {
    EXPECT_EQ(tree_->node_data(node)->kind, "vesk.container");
    EXPECT_TRUE(tree_->node_data(node)->facts.grow_x && tree_->node_data(node)->facts.grow_y);
  }
  const auto* fill = view_of(backdrop).props_as<props::ContainerProps>();
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->background,
            vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 0, 0.32})));
  EXPECT_EQ(view_of(panel).props_as<props::ContainerProps>()->corner_radius, 12);
  // The host carries nothing but default properties, so the dimming and the rounded corners belong
  // to its two children.
  EXPECT_EQ(*view_of(host).props_as<props::ContainerProps>(), props::ContainerProps{});
}

TEST_F(ComposedSheetTest, ThePanelIsCentredBetweenItsMinimumAndMaximum) {
  struct Case {
    bool large;
    Size window;
    Rect panel;
  };
  // The origin is half of the room left, rounded down: (500 − 460) / 2 = 20 and (350 − 300) / 2 =
  // 25. In the 501 by 351 window, 25.5 becomes 25. A large sheet at 1200 by 900 gets 1040 by 820
  // instead of 640 by 620. A 200 by 200 window is filled completely, since the panel must not
  // outgrow it.
  for (const Case c : {Case{false, {500, 350}, {{20, 25}, {460, 300}}},
                       Case{false, {1200, 900}, {{280, 140}, {640, 620}}},
                       Case{true, {1200, 900}, {{80, 40}, {1040, 820}}},
                       Case{false, {200, 200}, {{0, 0}, {200, 200}}},
                       Case{false, {501, 351}, {{20, 25}, {461, 300}}}}) {
    RNode content;
    const RNode host = build_sheet(c.large, &content);
    EXPECT_EQ(measure(host, c.window.width, c.window.height), c.window);
    place(host, Rect{{0, 0}, c.window});
    const RNode backdrop = tree_->node_data(host)->children[0];
    const RNode panel = tree_->node_data(host)->children[1];
    EXPECT_EQ(frame(backdrop), (Rect{{0, 0}, c.window}));
    EXPECT_EQ(frame(panel), c.panel) << c.window.width;
    // The content's frame is relative to the panel, hence the zero origin, and it fills the panel
    // in spite of its own 10 by 10.
    EXPECT_EQ(frame(content), (Rect{{0, 0}, c.panel.size}));
    // Without this the sheets of earlier cases would pile up under the root.
    tree_->remove_subtree(host);
  }
}

}  // namespace
}  // namespace vesk_core::testing
