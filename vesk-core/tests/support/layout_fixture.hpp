// Nodes with known sizes for layout tests: probes (view-less nodes whose test layout answers a
// natural size, shrinks to smaller offers when asked to, and records every proposal), leaves
// measured by the recording back end by node id, and helpers that run the engine on a node.
#pragma once

#include "tree_fixture.hpp"

#include <vesk_core/layout.hpp>
#include <vesk_core/tree/access.hpp>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace vesk_core::testing {

// Answers its natural size; with `shrinks`, an offered axis smaller than the natural extent is
// answered with the offer. Records the proposals it ran for.
class Probe final : public layout::Layout {
 public:
  explicit Probe(vesk_geometry::Size natural, bool shrinks = false,
                 std::optional<double> baseline = std::nullopt)
      : natural_(natural), shrinks_(shrinks), baseline_(baseline) {}

  vesk_geometry::Size measure(layout::LayoutOps&, std::span<const RNode>,
                              const layout::SizeProposal& proposal) override {
    offers.push_back(proposal);
    vesk_geometry::Size size = natural_;
    if (shrinks_) {
      if (proposal.width) size.width = std::min(size.width, *proposal.width);
      if (proposal.height) size.height = std::min(size.height, *proposal.height);
    }
    return size;
  }
  void place(layout::LayoutOps&, std::span<const RNode>, const vesk_geometry::Rect&) override {}
  std::optional<double> baseline(layout::LayoutOps&, std::span<const RNode>,
                                 vesk_geometry::Size) override {
    return baseline_;
  }

  std::vector<layout::SizeProposal> offers;

 private:
  vesk_geometry::Size natural_;
  bool shrinks_;
  std::optional<double> baseline_;
};

// Asks a node's baseline at a size while it is measured (as a parent layout does).
class BaselineAsker final : public layout::Layout {
 public:
  BaselineAsker(RNode target, vesk_geometry::Size size) : target_(target), size_(size) {}
  vesk_geometry::Size measure(layout::LayoutOps& ops, std::span<const RNode>,
                              const layout::SizeProposal&) override {
    answer = ops.baseline_of(target_, size_);
    return {};
  }
  void place(layout::LayoutOps&, std::span<const RNode>, const vesk_geometry::Rect&) override {}
  std::optional<double> answer;

 private:
  RNode target_;
  vesk_geometry::Size size_;
};

class LayoutFixture : public TreeFixture {
 protected:
  // A view-less node with the layout and facts, not attached.
  RNode node(std::shared_ptr<layout::Layout> layout, layout::LayoutFlex flex = {},
             bool native_view = false, std::string_view kind = "vesk.container") {
    const vesk_spec::AnyRecord props =
        native_view ? vesk_spec::AnyRecord(vesk_spec::props::ContainerProps{})
                    : vesk_spec::AnyRecord{};
    return tree_->create_node(native_view ? kind : std::string_view("vesk.layout"), props,
                              std::move(layout), flex, native_view, false,
                              vesk_reactive::Scope::current());
  }
  // A native node of the kind created from `props`, with the layout and facts, not attached.
  RNode native_node(std::string_view kind, const vesk_spec::AnyRecord& props,
                    std::shared_ptr<layout::Layout> layout, layout::LayoutFlex flex = {}) {
    return tree_->create_node(kind, props, std::move(layout), flex, true, false,
                              vesk_reactive::Scope::current());
  }
  // A probe node; `probe_of` reaches its layout.
  RNode probe(vesk_geometry::Size natural, layout::LayoutFlex flex = {}, bool shrinks = false,
              std::optional<double> baseline = std::nullopt) {
    return node(std::make_shared<Probe>(natural, shrinks, baseline), flex);
  }
  Probe& probe_of(RNode node) {
    return *std::static_pointer_cast<Probe>(tree_->node_data(node)->layout);
  }
  // A native container leaf that the back end measures at `size`.
  RNode leaf(vesk_geometry::Size size, layout::LayoutFlex flex = {}) {
    const RNode made = node(std::make_shared<layout::LeafLayout>(), flex, true);
    toolkit_->answers().node_sizes[tree::to_node_id(made).value] = size;
    return made;
  }
  // A parent with the layout holding the children, in order.
  RNode with_children(std::shared_ptr<layout::Layout> layout, std::initializer_list<RNode> children,
                      layout::LayoutFlex flex = {}, bool native_view = false) {
    const RNode parent = node(std::move(layout), flex, native_view);
    for (const RNode child : children) tree_->attach(parent, child);
    return parent;
  }

  vesk_geometry::Size measure(RNode node, std::optional<double> width,
                              std::optional<double> height) {
    return layout::measure_node(*tree_, node, layout::SizeProposal{width, height});
  }
  // The node's first baseline at the size, asked through the engine by a parent.
  std::optional<double> baseline(RNode node, vesk_geometry::Size size) {
    auto asker = std::make_shared<BaselineAsker>(node, size);
    layout::measure_node(*tree_, this->node(asker), layout::SizeProposal{});
    return asker->answer;
  }
  // Places the node at the rectangle with the tree lent out, as a layout pass does: size events
  // wait until the access ends.
  void place(RNode node, vesk_geometry::Rect rect, bool skip_native = false) {
    tree::with_tree([&](tree::TreeOps&) { layout::place_node(*tree_, node, rect, skip_native); });
  }
  vesk_geometry::Rect frame(RNode node) const {
    return tree_->node_frame(node).value_or(vesk_geometry::Rect{});
  }
};

}  // namespace vesk_core::testing
