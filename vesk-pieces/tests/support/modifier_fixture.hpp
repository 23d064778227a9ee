// A window's element tree over the recording back end, installed as the thread's tree, for
// building pieces in tests; with small pieces of known size and helpers that run the layout
// engine on a node.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_pieces::modifier_testing {

using vesk_core::tree::RNode;

// Answers its natural size (or the offer, when smaller and `shrinks`) and records every proposal.
class SizedProbe final : public vesk_core::layout::Layout {
 public:
  explicit SizedProbe(vesk_geometry::Size natural, bool shrinks = false)
      : natural_(natural), shrinks_(shrinks) {}
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                              const vesk_core::layout::SizeProposal& proposal) override {
    offers->push_back(proposal);
    vesk_geometry::Size size = natural_;
    if (shrinks_) {
      if (proposal.width) size.width = std::min(size.width, *proposal.width);
      if (proposal.height) size.height = std::min(size.height, *proposal.height);
    }
    return size;
  }
  void place(vesk_core::layout::LayoutOps&, std::span<const RNode>,
             const vesk_geometry::Rect&) override {}

  std::shared_ptr<std::vector<vesk_core::layout::SizeProposal>> offers =
      std::make_shared<std::vector<vesk_core::layout::SizeProposal>>();

 private:
  vesk_geometry::Size natural_;
  bool shrinks_;
};

// A view-less piece of a natural size; `built` (when given) receives its node.
struct ProbePiece {
  vesk_geometry::Size natural;
  std::shared_ptr<std::vector<vesk_core::layout::SizeProposal>> offers =
      std::make_shared<std::vector<vesk_core::layout::SizeProposal>>();
  std::shared_ptr<std::optional<RNode>> built = std::make_shared<std::optional<RNode>>();
  bool shrinks = false;

  RNode build(vesk_core::build::BuildCx& cx) && {
    auto layout = std::make_shared<SizedProbe>(natural, shrinks);
    layout->offers = offers;
    const RNode node = cx.layout_only(layout, {}, false);
    *built = node;
    return node;
  }
};

// A native leaf ("vesk.label" kind of view) with an empty record; `built` receives its node.
struct NativeLeaf {
  std::shared_ptr<std::optional<RNode>> built = std::make_shared<std::optional<RNode>>();

  RNode build(vesk_core::build::BuildCx& cx) && {
    const RNode node = cx.leaf("vesk.container", vesk_spec::props::ContainerProps{}, {});
    *built = node;
    return node;
  }
};

class ModifierFixture : public ::testing::Test {
 protected:
  // The back end the tree is built over; tests may give a recording toolkit of their own.
  virtual std::unique_ptr<vesk_testing::RecordingToolkit> make_toolkit() {
    return std::make_unique<vesk_testing::RecordingToolkit>();
  }

  void SetUp() override {
    auto owned = make_toolkit();
    toolkit_ = owned.get();
    vesk_spec::View root_view = toolkit_->open_first_window(vesk_spec::WindowOptions{});
    auto made = std::make_unique<vesk_core::tree::Tree>(std::move(owned), root_view, 480, 640);
    tree_ = made.get();
    vesk_core::tree::install_tree(std::move(made));
    toolkit_->set_event_sink([](vesk_spec::NodeId node, const vesk_spec::Event& event) {
      vesk_core::tree::enqueue_native_event(node, event);
    });
    toolkit_->clear_log();
  }

  void TearDown() override {
    vesk_core::tree::set_event_observer(nullptr);
    vesk_core::tree::uninstall_tree();
    vesk_core::tree::set_event_routes({});
    vesk_reactive::recover_from_panic();
  }

  RNode root() const { return tree_->root_node(); }

  // Builds the piece under `parent` (the root by default).
  template <vesk_core::build::Piece P>
  RNode build(P piece, std::optional<RNode> parent = std::nullopt) {
    vesk_core::build::BuildCx cx{parent.value_or(root())};
    return vesk_core::build::build_piece(std::move(piece), cx);
  }

  const vesk_core::tree::NodeData& data(RNode node) const { return *tree_->node_data(node); }
  RNode parent_of(RNode node) const { return data(node).parent; }
  std::vector<RNode> children_of(RNode node) const { return data(node).children; }
  template <typename L>
  L& layout_of(RNode node) const {
    return dynamic_cast<L&>(*data(node).layout);
  }
  vesk_testing::RecordedView& view_of(RNode node) const {
    return *toolkit_->view_of(vesk_core::tree::to_node_id(node));
  }
  template <typename T>
  const T& props_of(RNode node) const {
    const T* props = view_of(node).props_as<T>();
    EXPECT_NE(props, nullptr);
    return *props;
  }
  std::vector<std::string> log_of(std::string_view op) const { return toolkit_->log_of(op); }

  vesk_geometry::Size measure(RNode node, std::optional<double> width,
                              std::optional<double> height) {
    return vesk_core::layout::measure_node(*tree_, node,
                                           vesk_core::layout::SizeProposal{width, height});
  }
  // Places the node at the rectangle with the tree lent out, as a layout pass does.
  void place(RNode node, vesk_geometry::Rect rect) {
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps&) {
      vesk_core::layout::place_node(*tree_, node, rect, false);
    });
  }
  vesk_geometry::Rect frame(RNode node) const {
    return tree_->node_frame(node).value_or(vesk_geometry::Rect{});
  }

  vesk_testing::RecordingToolkit* toolkit_ = nullptr;
  vesk_core::tree::Tree* tree_ = nullptr;
};

}  // namespace vesk_pieces::modifier_testing
