// Costs of the layout engine on a deep tree: columns and rows nested alternately 12 levels deep
// over native leaves, laid out once from scratch and again after one leaf was marked (its size
// unchanged). Besides the time, each run reports the most `measure` runs any single node made in
// the pass (it must not grow with the node count) and the runs of the pass after the mark (at
// most 4 × the depth).
#include <vesk_core/layout.hpp>
#include <vesk_core/layout/stack.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using vesk_core::tree::RNode;
using vesk_core::tree::Tree;
namespace layout = vesk_core::layout;

constexpr int kDepth = 12;

// The recording back end with measuring and frame pushes only counted, so that the numbers are
// the engine's own.
class CountingToolkit final : public vesk_testing::RecordingToolkit {
 public:
  vesk_geometry::Size measure(const vesk_spec::View&, std::string_view,
                              const vesk_spec::SizeProposal&) override {
    ++calls;
    return {20, 10};
  }
  void set_frame(const vesk_spec::View&, const vesk_geometry::Rect& frame,
                 const std::optional<vesk_spec::AnimSpec>&) override {
    ++calls;
    benchmark::DoNotOptimize(frame);
  }
  std::size_t calls = 0;
};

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
  std::optional<double> baseline(layout::LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override {
    return inner_->baseline(ops, children, size);
  }
  std::uint64_t runs = 0;

 private:
  std::shared_ptr<layout::Layout> inner_;
};

// Level sizes 1, r, r², … (rounded down, never shrinking) over kDepth + 1 levels, with r chosen
// so that they add up to about `nodes`.
std::vector<std::size_t> level_sizes(std::size_t nodes) {
  auto sizes_for = [](double ratio) {
    std::vector<std::size_t> sizes{1};
    for (int level = 1; level <= kDepth; ++level) {
      sizes.push_back(std::max(sizes.back(), static_cast<std::size_t>(std::pow(ratio, level))));
    }
    return sizes;
  };
  auto total = [](const std::vector<std::size_t>& sizes) {
    std::size_t sum = 0;
    for (const std::size_t size : sizes) sum += size;
    return sum;
  };
  double low = 1.0;
  double high = 4.0;
  for (int step = 0; step < 60; ++step) {
    const double middle = (low + high) / 2;
    (total(sizes_for(middle)) < nodes ? low : high) = middle;
  }
  return sizes_for(high);
}

struct DeepTree {
  explicit DeepTree(std::size_t nodes) {
    auto owned = std::make_unique<CountingToolkit>();
    toolkit = owned.get();
    vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    // A window the content fits in (as scroll content would): stacks that overflow re-measure
    // their children with what is left, which is another workload.
    tree = std::make_unique<Tree>(std::move(owned), root_view, 1e7, 1e7);
    static const vesk_spec::AnyRecord kProps = vesk_spec::props::ContainerProps{};
    std::vector<RNode> parents{tree->root_node()};
    const std::vector<std::size_t> sizes = level_sizes(nodes);
    for (std::size_t level = 0; level < sizes.size(); ++level) {
      const bool leaf = level + 1 == sizes.size();
      std::vector<RNode> made;
      made.reserve(sizes[level]);
      for (std::size_t i = 0; i < sizes[level]; ++i) {
        std::shared_ptr<layout::Layout> inner;
        if (leaf) {
          inner = std::make_shared<layout::LeafLayout>();
        } else {
          inner = std::make_shared<layout::StackLayout>(2, 0, static_cast<std::uint8_t>(level % 2));
        }
        auto counted = std::make_shared<Counted>(std::move(inner));
        const RNode node = tree->create_node("vesk.container", kProps, counted, {}, true, false,
                                             vesk_reactive::Scope::current());
        tree->attach(parents[i * parents.size() / sizes[level]], node);
        counters.push_back(counted);
        made.push_back(node);
      }
      if (leaf) leaves = made;
      parents = std::move(made);
    }
  }
  void reset_runs() {
    for (const auto& counted : counters) counted->runs = 0;
  }
  std::uint64_t most_runs() const {
    std::uint64_t most = 0;
    for (const auto& counted : counters) most = std::max(most, counted->runs);
    return most;
  }
  std::uint64_t all_runs() const {
    std::uint64_t sum = 0;
    for (const auto& counted : counters) sum += counted->runs;
    return sum;
  }

  CountingToolkit* toolkit = nullptr;
  std::unique_ptr<Tree> tree;
  std::vector<std::shared_ptr<Counted>> counters;
  std::vector<RNode> leaves;
};

void BM_FirstPass(benchmark::State& state) {
  const auto nodes = static_cast<std::size_t>(state.range(0));
  std::uint64_t most = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto deep = std::make_unique<DeepTree>(nodes);
    count = deep->counters.size();
    state.ResumeTiming();

    deep->tree->layout_if_needed();

    state.PauseTiming();
    most = deep->most_runs();
    deep.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(count);
  state.counters["most_measure_runs_of_a_node"] = static_cast<double>(most);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_FirstPass)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PassAfterOneLeafMarked(benchmark::State& state) {
  const auto nodes = static_cast<std::size_t>(state.range(0));
  DeepTree deep(nodes);
  deep.tree->layout_if_needed();
  const RNode leaf = deep.leaves[deep.leaves.size() / 2];
  std::uint64_t runs = 0;
  std::uint64_t most = 0;
  for (auto _ : state) {
    state.PauseTiming();
    deep.reset_runs();
    state.ResumeTiming();

    deep.tree->mark_needs_measure(leaf);
    deep.tree->layout_if_needed();

    state.PauseTiming();
    runs = deep.all_runs();
    most = deep.most_runs();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(deep.counters.size());
  state.counters["measure_runs"] = static_cast<double>(runs);
  state.counters["most_measure_runs_of_a_node"] = static_cast<double>(most);
  state.counters["limit_4x_depth"] = 4.0 * kDepth;
}
BENCHMARK(BM_PassAfterOneLeafMarked)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
