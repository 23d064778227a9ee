// How much measuring a pass costs on a deep tree of alternately nested columns and rows: no node
// is measured more often in a bigger tree, and a marked leaf re-measures only its ancestors.
#include "support/layout_fixture.hpp"

#include <vesk_core/layout/stack.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk_core::testing {
namespace {

constexpr int kDepth = 12;

// Counts the measure runs of the layout it wraps.
class Counted final : public layout::Layout {
 public:
  explicit Counted(std::shared_ptr<layout::Layout> inner) : inner_(std::move(inner)) {}
  vesk_geometry::Size measure(layout::LayoutOps& ops, std::span<const RNode> children,
                              const layout::SizeProposal& proposal) override {
    ++runs;
    return inner_->measure(ops, children, proposal);
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override {
    inner_->place(ops, children, bounds);
  }
  int runs = 0;

 private:
  std::shared_ptr<layout::Layout> inner_;
};

class LayoutComplexity : public LayoutFixture {
 protected:
  // Levels of ⌊r^k⌋ nodes (k = 0 … 12) adding up to about `nodes`; stacks above, leaves below.
  // The window is large enough for the content (as scroll content would be): stacks that
  // overflow re-measure their children with what is left, which is another matter.
  void build(std::size_t nodes) {
    toolkit_->answers().measured["vesk.container"] = vesk_geometry::Size{20, 10};
    tree_->windows().front().width = 1e7;
    tree_->windows().front().height = 1e7;
    auto sizes_for = [](double ratio) {
      std::vector<std::size_t> sizes{1};
      for (int level = 1; level <= kDepth; ++level) {
        sizes.push_back(std::max(sizes.back(), static_cast<std::size_t>(std::pow(ratio, level))));
      }
      return sizes;
    };
    double low = 1;
    double high = 4;
    for (int step = 0; step < 50; ++step) {
      const double middle = (low + high) / 2;
      std::size_t total = 0;
      for (const std::size_t size : sizes_for(middle)) total += size;
      (total < nodes ? low : high) = middle;
    }
    const std::vector<std::size_t> sizes = sizes_for(high);
    std::vector<RNode> parents{root()};
    for (std::size_t level = 0; level < sizes.size(); ++level) {
      const bool leaf = level + 1 == sizes.size();
      std::vector<RNode> made;
      for (std::size_t i = 0; i < sizes[level]; ++i) {
        std::shared_ptr<layout::Layout> inner =
            leaf
                ? std::shared_ptr<layout::Layout>(std::make_shared<layout::LeafLayout>())
                : std::make_shared<layout::StackLayout>(2, 0, static_cast<std::uint8_t>(level % 2));
        auto counted = std::make_shared<Counted>(std::move(inner));
        const RNode made_node = node(counted, {}, true);
        tree_->attach(parents[i * parents.size() / sizes[level]], made_node);
        counters_.push_back(counted);
        made.push_back(made_node);
      }
      if (leaf) leaves_ = made;
      parents = std::move(made);
    }
  }
  int most_runs() const {
    int most = 0;
    for (const auto& counted : counters_) most = std::max(most, counted->runs);
    return most;
  }
  int all_runs() const {
    int sum = 0;
    for (const auto& counted : counters_) sum += counted->runs;
    return sum;
  }
  void layout_pass() {
    tree::with_tree([](tree::TreeOps& tree) { tree.layout_if_needed(); });
  }

  std::vector<std::shared_ptr<Counted>> counters_;
  std::vector<RNode> leaves_;
};

TEST_F(LayoutComplexity, NoNodeIsMeasuredMoreOftenInABiggerTree) {
  build(1'000);
  layout_pass();
  const int small_tree = most_runs();
  TearDown();
  counters_.clear();
  SetUp();
  build(10'000);
  layout_pass();
  EXPECT_LE(most_runs(), small_tree);
  EXPECT_LE(most_runs(), 4);
}

TEST_F(LayoutComplexity, AMarkedLeafReMeasuresOnlyAlongItsPath) {
  build(10'000);
  layout_pass();
  for (const auto& counted : counters_) counted->runs = 0;
  tree_->mark_needs_measure(leaves_[leaves_.size() / 3]);
  layout_pass();
  EXPECT_LE(all_runs(), 4 * kDepth);
}

}  // namespace
}  // namespace vesk_core::testing
