// The inspector: the side-by-side layout's widths, overlays and measuring, the native pane and
// its size reports, the compact test against the window's size class, and the panel content.
#include "../piece_fixture.hpp"

#include <vesk_pieces/inspector/inspector.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using inspector::SplitLayout;
using ::testing::ElementsAre;
using vesk_geometry::Rect;
using vesk_geometry::Size;

// NaN compares false with any number, so a width limited by plain comparisons could let it through
// into a frame; the cases below pin a finite result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class InspectorTest : public PieceFixture {};

// In the narrower cases the inspector ends at 40 percent of the node: 280 of 700, 200 of 500, 320
// of 800. From 1000 up it stays at 320, even with a preferred 280 at 1200. A preferred NaN still
// gives a usable width, and a preferred -50 gives 0 rather than a negative one, leaving the
// content all 600.
TEST_F(InspectorTest, TheInspectorTakesItsWidthWithinTheLimitsAtTheTrailingEdge) {
  const struct {
    double width, preferred;
    bool shown;
    double inspector;
  } cases[] = {
      {1200, 280, true, 320},  {700, 280, true, 280},   {500, 300, true, 200},
      {800, 280, false, 0},    {800, kNaN, true, 320},  {500, kNaN, true, 200},
      {1000, kNaN, true, 320}, {2000, kNaN, true, 320}, {600, -50, true, 0},
  };
  for (const auto& c : cases) {
    const RNode node =
        with_children(std::make_shared<SplitLayout>(std::make_shared<bool>(c.shown), c.preferred),
                      {probe({50, 50}), probe({50, 50})});
    place(node, {{0, 0}, {c.width, 300}});
    const std::vector<RNode> kids = children(node);
    // The two frames share one edge with no gap: at 700 wide the content covers 0 to 420 and the
    // inspector 420 to 700. When hidden, the inspector still gets a frame, of width 0 at x = 800,
    // and the content has the full width.
    EXPECT_EQ(frame(kids[0]), Rect({0, 0}, {c.width - c.inspector, 300}))
        << c.width << " wide, preferred " << c.preferred;
    EXPECT_EQ(frame(kids[1]), Rect({c.width - c.inspector, 0}, {c.inspector, 300}))
        << c.width << " wide, preferred " << c.preferred;
  }
}

TEST_F(InspectorTest, LaterChildrenOverlayTheNodeAndOnlyTheContentIsMeasured) {
  const RNode content = probe({70, 40});
  // Far wider than the content and the node, so it would show up in the measured size if overlays
  // were counted.
  const RNode overlay = probe({2000, 30});
  const RNode node = with_children(std::make_shared<SplitLayout>(std::make_shared<bool>(true), 100),
                                   {content, probe({50, 50}), overlay});
  EXPECT_EQ(measure(node, std::nullopt, std::nullopt), Size(70, 40));
  // An offered width is taken whole, while the height left open comes from the content's 40.
  EXPECT_EQ(measure(node, 500, std::nullopt), Size(500, 40));
  // Must come before place, which does offer the overlay a size; at this point it proves that
  // measuring skipped it.
  EXPECT_TRUE(probe_of(overlay).offers.empty());
  place(node, {{0, 0}, {600, 300}});
  // The overlay starts at the node's origin, with its own height of 30 but its 2000 width cut to
  // 600.
  EXPECT_EQ(frame(overlay), Rect({0, 0}, {600, 30}));
  ASSERT_FALSE(probe_of(overlay).offers.empty());
  // The offer is the whole node, 600 by 300, not the part left beside the inspector.
  EXPECT_EQ(probe_of(overlay).offers.back().width, 600);
  EXPECT_EQ(probe_of(overlay).offers.back().height, 300);
  // Without children there is nothing to measure.
  EXPECT_EQ(
      measure(with_children(std::make_shared<SplitLayout>(std::make_shared<bool>(true), 100), {}),
              std::nullopt, 20),
      Size(0, 20));
}

TEST_F(InspectorTest, ThePaneIsANativeBoundaryThatRecordsItsSizes) {
  auto sizes = std::make_shared<std::unordered_map<RNode, Size>>();
  std::vector<RNode> panes;
  // The value picks the side: 0 gives a pane with the inspector flag off, 3 one with it on.
  for (const std::uint8_t value : {0, 3}) {
    panes.push_back(scope_.enter([&] {
      BuildCx cx{root()};
      return inspector::pane(cx, value, sizes);
    }));
  }
  std::vector<bool> sides;
  for (const RNode pane : panes) {
    EXPECT_EQ(*tree_->node_kind(pane), "vesk.inspector_pane");
    EXPECT_TRUE(tree_->node_data(pane)->measure_boundary);
    sides.push_back(
        std::any_cast<const vesk_spec::props::InspectorPaneProps&>(view_of(pane).props())
            .inspector);
  }
  EXPECT_THAT(sides, ElementsAre(false, true));

  // A Resized event stores the size under the node that reported it. A pane that has not reported
  // has no entry, so readers of the map must cope with a missing key, and a later report replaces
  // the earlier one.
  toolkit_->emit(vesk_core::tree::to_node_id(panes[1]),
                 vesk_spec::Event{vesk_spec::Event::Resized{{280, 500}}});
  EXPECT_EQ(sizes->at(panes[1]), Size(280, 500));
  EXPECT_EQ(sizes->count(panes[0]), 0u);
  toolkit_->emit(vesk_core::tree::to_node_id(panes[1]),
                 vesk_spec::Event{vesk_spec::Event::Resized{{300, 500}}});
  EXPECT_EQ(sizes->at(panes[1]), Size(300, 500));
}

TEST_F(InspectorTest, CompactOnlyInAWindowKnownToBeNarrow) {
  // Starts with no size class known for the window; in that state compact answers false.
  vesk_core::ambient::forget_window(root());
  const RNode inner = build(Block{{10, 10}});
  auto answers = std::make_shared<std::vector<bool>>();
  // The effect runs once when created and again when the size class that compact reads changes,
  // which yields the three answers checked below. It holds its own reference to the vector.
  scope_.enter([&] {
    vesk_reactive::Effect([inner, answers] { answers->push_back(inspector::compact(inner)); });
  });
  // The limit lies between these two widths: 599 counts as compact, 600 does not. The flush after
  // each change lets the effect see the narrow state before the next change overwrites it.
  vesk_core::ambient::set_window_size_class(root(), vesk_core::ambient::size_class_for(599, 800));
  flush();
  vesk_core::ambient::set_window_size_class(root(), vesk_core::ambient::size_class_for(600, 800));
  flush();
  EXPECT_THAT(*answers, ElementsAre(false, true, false));
  vesk_core::ambient::forget_window(root());
}

TEST_F(InspectorTest, PanelContentScrollsOnlyWhenAsked) {
  // Without scrolling the content is built as it is, with no wrapper node; with it, one scroll
  // node holds the label as its single child.
  const RNode plain = build(inspector::panel_content(AnyPiece(Label{"a"}), false));
  EXPECT_EQ(*tree_->node_kind(plain), "vesk.label");
  const RNode scrolled = build(inspector::panel_content(AnyPiece(Label{"b"}), true));
  EXPECT_EQ(*tree_->node_kind(scrolled), "vesk.scroll");
  ASSERT_EQ(child_count(scrolled), 1u);
  EXPECT_EQ(*tree_->node_kind(children(scrolled)[0]), "vesk.label");
}

}  // namespace
}  // namespace vesk_pieces::testing
