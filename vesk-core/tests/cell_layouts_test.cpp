// The layout objects of list and outline cell hosts.
#include "support/cell_fixture.hpp"

#include <vesk_core/list/cell_layouts.hpp>

#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using vesk_geometry::Rect;
using vesk_geometry::Size;

class CellLayouts : public CellFixture {
 protected:
  RNode node(std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts = {}) {
    return tree_->create_node("vesk.layout", vesk_spec::AnyRecord{}, std::move(layout), facts,
                              false, false, vesk_reactive::Scope::current());
  }
  // A host with the layout and one content of the height, laid out in the frame.
  RNode lay_out(std::shared_ptr<layout::Layout> host_layout, double content, Rect frame) {
    const RNode host = node(std::move(host_layout));
    content_ = node(std::make_shared<Tall>(content));
    tree_->attach(host, content_);
    measured_ = layout::measure_node(*tree_, host, {frame.size.width, std::nullopt});
    layout::place_node(*tree_, host, frame, true);
    return host;
  }
  RNode content_;
  Size measured_;
};

TEST_F(CellLayouts, AListCellInsetsItsContentAndCentresItInTheRoomLeft) {
  auto metrics = std::make_shared<layout::CellMetrics>(8, 16, 8, 16, 44);
  lay_out(metrics, 20, Rect{{0, 0}, {200, 44}});
  EXPECT_EQ(measured_, (Size{200, 44}));
  EXPECT_EQ(tree_->node_frame(content_), (Rect{{16, 12}, {168, 20}}));

  // Taller content: top and bottom insets plus the content.
  lay_out(metrics, 50, Rect{{0, 0}, {200, 66}});
  EXPECT_EQ(measured_, (Size{200, 66}));
  EXPECT_EQ(tree_->node_frame(content_), (Rect{{16, 8}, {168, 50}}));

  // Content taller than the cell is centred in the whole cell and cut to it.
  lay_out(metrics, 100, Rect{{0, 0}, {200, 44}});
  EXPECT_EQ(tree_->node_frame(content_), (Rect{{16, 0}, {168, 44}}));
}

TEST_F(CellLayouts, ContentAskingForTheFullHeightGetsNoVerticalInsets) {
  layout::LayoutFlex full;
  full.cell_full_height = true;
  const RNode host = node(std::make_shared<layout::CellMetrics>(8, 16, 8, 16, 44));
  const RNode wrap = node(std::make_shared<layout::PassThrough>());
  const RNode inner = node(std::make_shared<layout::PassThrough>());
  const RNode flagged = node(std::make_shared<Tall>(20), full);
  tree_->attach(host, wrap);
  tree_->attach(wrap, inner);
  tree_->attach(inner, flagged);
  EXPECT_EQ(layout::measure_node(*tree_, host, {200.0, std::nullopt}), (Size{200, 20}));
  layout::place_node(*tree_, host, Rect{{0, 0}, {200, 20}}, true);
  EXPECT_EQ(tree_->node_frame(wrap), (Rect{{16, 0}, {168, 20}}));

  // Two children below the wrap stop the search: the insets stay.
  tree_->attach(wrap, node(std::make_shared<Tall>(5)));
  tree_->invalidate_subtree(host);
  EXPECT_EQ(layout::measure_node(*tree_, host, {200.0, std::nullopt}), (Size{200, 44}));
}

TEST_F(CellLayouts, AnOutlineCellCentresItsContentVertically) {
  auto center = std::make_shared<layout::CellCenter>();
  lay_out(center, 20, Rect{{0, 0}, {200, 30}});
  EXPECT_EQ(measured_, (Size{200, 20}));
  EXPECT_EQ(tree_->node_frame(content_), (Rect{{0, 5}, {200, 20}}));
  lay_out(center, 50, Rect{{0, 0}, {200, 30}});
  EXPECT_EQ(tree_->node_frame(content_), (Rect{{0, 0}, {200, 30}}));
}

}  // namespace
}  // namespace vesk_core::testing
