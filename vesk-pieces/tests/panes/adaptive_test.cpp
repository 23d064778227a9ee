// The adaptive stack layout against the stack layout it stands for, and the guarded conformance
// page with and without a page.
#include "../piece_fixture.hpp"

#include <vesk_pieces/structure/adaptive.hpp>

#include <vesk_core/conformance/case.hpp>
#include <vesk_core/layout/stack.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using structure::AdaptiveLayout;
using vesk_core::layout::StackLayout;
using vesk_geometry::Rect;

// Runs one measure and one place pass over the same three probes for whichever layout it is given,
// so two results can differ only through the layout.
class AdaptiveTest : public PieceFixture {
 protected:
  // Measures and places three probes of different widths under the layout; answers the node's
  // size and the children's frames.
  std::pair<vesk_geometry::Size, std::vector<Rect>> lay_out(
      std::shared_ptr<vesk_core::layout::Layout> layout) {
    // The probes differ in both width and height, so a change of cross-axis alignment shows in
    // their frames, in a column as well as in a row.
    const RNode node =
        with_children(std::move(layout), {probe({40, 10}), probe({100, 20}), probe({60, 15})});
    const vesk_geometry::Size size = measure(node, 200, 150);
    place(node, {{0, 0}, {200, 150}});
    std::vector<Rect> frames;
    for (const RNode child : children(node)) frames.push_back(frame(child));
    return {size, frames};
  }
};

// The false argument selects the column, where the kCenter passed in has no effect: sizes and
// frames equal those of a plain vertical stack with kStart.
TEST_F(AdaptiveTest, AColumnAlignsAtTheStartWhateverItsAlignment) {
  const auto adaptive = lay_out(std::make_shared<AdaptiveLayout>(6, false, StackLayout::kCenter));
  const auto stack =
      lay_out(std::make_shared<StackLayout>(6, StackLayout::kStart, StackLayout::kVertical));
  EXPECT_EQ(adaptive, stack);
  // The counterpart that gives the equality above its meaning: with these probes, centring really
  // does move frames, so an ignored alignment can be told from one that makes no difference. The
  // frames are compared without the size, which alignment need not change.
  const auto centred =
      lay_out(std::make_shared<StackLayout>(6, StackLayout::kCenter, StackLayout::kVertical));
  EXPECT_NE(adaptive.second, centred.second);
}

TEST_F(AdaptiveTest, ARowKeepsItsAlignment) {
  EXPECT_EQ(lay_out(std::make_shared<AdaptiveLayout>(4, true, StackLayout::kEnd)),
            lay_out(std::make_shared<StackLayout>(4, StackLayout::kEnd, StackLayout::kHorizontal)));
}

TEST_F(AdaptiveTest, AGuardedPageBuildsThePageOrAnEmptyLabel) {
  const RNode empty = build(structure::guarded_page(vesk_core::conformance::Case("no page")));
  EXPECT_EQ(*tree_->node_kind(empty), "vesk.label");
  EXPECT_EQ(std::any_cast<const vesk_spec::props::LabelProps&>(view_of(empty).props()).text, "");

  // Counts the calls of the page builder, which must run exactly once per build. The lambda holds
  // the counter by reference, so the build has to happen while this local is alive.
  int pages = 0;
  const RNode page = build(structure::guarded_page(
      vesk_core::conformance::Case("with page").page([&pages]() -> AnyPiece {
        ++pages;
        return AnyPiece(Label{"page"});
      })));
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(std::any_cast<const vesk_spec::props::LabelProps&>(view_of(page).props()).text, "page");
}

}  // namespace
}  // namespace vesk_pieces::testing
