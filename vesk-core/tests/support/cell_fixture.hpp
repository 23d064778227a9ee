// Native list and outline cells over the recording back end: layouts whose sizes a test sets,
// and a content builder that records every build and rebind, as a list or tree piece would
// build a row's content under a cell's host.
#pragma once

#include "tree_fixture.hpp"

#include <vesk_core/build.hpp>
#include <vesk_core/list/list_state.hpp>

#include <vesk_reactive/scope.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk_core::testing {

// The proposed width (0 when open) and a height the test sets; counts its measurements.
class Tall final : public layout::Layout {
 public:
  explicit Tall(double height) : height(height) {}
  vesk_geometry::Size measure(layout::LayoutOps&, std::span<const RNode>,
                              const layout::SizeProposal& proposal) override {
    ++measures;
    return {proposal.width.value_or(0), height};
  }
  void place(layout::LayoutOps&, std::span<const RNode>, const vesk_geometry::Rect&) override {}

  double height;
  int measures = 0;
};

// Measures as whatever it is proposed (0 for an open axis).
class Fill final : public layout::Layout {
 public:
  vesk_geometry::Size measure(layout::LayoutOps&, std::span<const RNode>,
                              const layout::SizeProposal& proposal) override {
    return {proposal.width.value_or(0), proposal.height.value_or(0)};
  }
  void place(layout::LayoutOps&, std::span<const RNode>, const vesk_geometry::Rect&) override {}
};

// One built cell content.
struct Content {
  RNode node;                    // the content's one node, under the host
  std::shared_ptr<Tall> layout;  // its size
  vesk_reactive::Scope scope;    // the built row's scope
  std::uint64_t row = 0;         // the row it shows now
};

class CellFixture : public TreeFixture {
 protected:
  // Builds `what` for `row` under `host`: one node of height `content_height_` with the element
  // id "<what>:<row>", in a new child scope. Journal lines: "<what> <row>" for a build,
  // "rebind <what> <row>" for a rebind.
  list::BuiltRow build(const std::string& what, std::uint64_t row, RNode host) {
    journal_.push_back(what + " " + std::to_string(row));
    auto layout = std::make_shared<Tall>(content_height_);
    const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    const RNode node = scope.enter([&] {
      build::BuildCx cx{host};
      return cx.layout_only(layout, {}, false);
    });
    tree_->node_data(node)->element_id = what + ":" + std::to_string(row);
    contents_[host] = Content{node, layout, scope, row};
    auto rebind = std::make_shared<const std::function<void(std::uint64_t)>>(
        [this, host, what](std::uint64_t to) {
          journal_.push_back("rebind " + what + " " + std::to_string(to));
          contents_[host].row = to;
        });
    return list::BuiltRow{scope, rebind};
  }

  // Changes a content's height and runs the layout pass, as a content change would.
  void resize_content(RNode host, double height) {
    Content& content = contents_.at(host);
    content.layout->height = height;
    tree_->mark_needs_measure(content.node);
    tree_->layout_if_needed();
  }

  static list::CellKey key(void* cell) { return reinterpret_cast<list::CellKey>(cell); }

  std::vector<std::string> journal_;
  std::unordered_map<RNode, Content> contents_;  // by host
  double content_height_ = 20;
};

}  // namespace vesk_core::testing
