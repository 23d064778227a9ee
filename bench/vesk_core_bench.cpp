// Costs of the element tree's structure: attaching many children to one native parent (directly,
// and through a view-less host), re-ordering them, and removing them. The native-index
// bookkeeping keeps a per-node count of native views, so appending K children costs O(K), not
// the O(K²) of recounting the parent's children for every insertion.
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using vesk_core::tree::RNode;
using vesk_core::tree::Tree;

// The recording back end with the structural calls only counted, so that the numbers are the
// tree's own (the recording back end keeps real subview lists, whose moves cost O(K) each).
class CountingToolkit final : public vesk_testing::RecordingToolkit {
 public:
  void insert(const vesk_spec::View&, const vesk_spec::View&, std::size_t index) override {
    ++calls;
    benchmark::DoNotOptimize(index);
  }
  void move_child(const vesk_spec::View&, const vesk_spec::View&, std::size_t index) override {
    ++calls;
    benchmark::DoNotOptimize(index);
  }
  void remove(const vesk_spec::View&, const vesk_spec::View&) override { ++calls; }
  void release(const vesk_spec::View&) override { ++calls; }
  void release_piece(std::string_view, const vesk_spec::View&) override { ++calls; }
  std::size_t calls = 0;
};

struct Fixture {
  Fixture() {
    auto owned = std::make_unique<CountingToolkit>();
    toolkit = owned.get();
    vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    tree = std::make_unique<Tree>(std::move(owned), root_view, 800, 600);
    layout = std::make_shared<vesk_core::layout::PassThrough>();
  }
  RNode make(bool native) {
    static const vesk_spec::AnyRecord kProps = vesk_spec::props::ContainerProps{};
    static const vesk_spec::AnyRecord kEmpty;
    return tree->create_node(native ? "vesk.container" : "vesk.layout", native ? kProps : kEmpty,
                             layout, {}, native, false, vesk_reactive::Scope::current());
  }
  // A native node attached to the root.
  RNode native_parent() {
    const RNode parent = make(true);
    tree->attach(tree->root_node(), parent);
    return parent;
  }
  // `count` native nodes, not attached yet.
  std::vector<RNode> natives(std::size_t count) {
    std::vector<RNode> nodes;
    nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) nodes.push_back(make(true));
    return nodes;
  }
  // Drops the tree outside the timing.
  void drop_untimed(benchmark::State& state) {
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  CountingToolkit* toolkit = nullptr;
  std::unique_ptr<Tree> tree;
  std::shared_ptr<vesk_core::layout::Layout> layout;
};

// Attaches K native children to one native parent.
void BM_Attach(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f;
    const RNode parent = f.native_parent();
    const std::vector<RNode> children = f.natives(count);
    state.ResumeTiming();

    for (const RNode child : children) f.tree->attach(parent, child);
    benchmark::DoNotOptimize(f.tree->child_count(parent));

    f.drop_untimed(state);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Attach)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Attaches K native children to one native parent, then reverses their order.
void BM_AttachThenReorder(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f;
    const RNode parent = f.native_parent();
    // The back end's log keeps a line per realized view until the fixture goes (untimed):
    // freeing thousands of small blocks here would leave glibc's merging of them to the timed
    // part.
    std::vector<RNode> children = f.natives(count);
    state.ResumeTiming();

    for (const RNode child : children) f.tree->attach(parent, child);
    std::reverse(children.begin(), children.end());
    f.tree->reorder_children(parent, children);
    benchmark::DoNotOptimize(f.tree->child_count(parent));

    f.drop_untimed(state);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachThenReorder)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Attaches K native children under a view-less host that sits in a native parent: every native
// index is counted through the host.
void BM_AttachThroughViewlessHost(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f;
    const RNode parent = f.native_parent();
    f.tree->attach(parent, f.make(true));
    const RNode host = f.make(false);
    f.tree->attach(parent, host);
    f.tree->attach(parent, f.make(true));
    const std::vector<RNode> children = f.natives(count);
    state.ResumeTiming();

    for (const RNode child : children) f.tree->attach(host, child);
    benchmark::DoNotOptimize(f.tree->child_count(host));

    f.drop_untimed(state);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachThroughViewlessHost)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

// Builds K view-less rows one after another under a view-less host that sits in a native parent,
// each row getting its native child once it is in place (as a long document builds its rows):
// every native index is counted through the row and the host.
void BM_BuildViewlessRows(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f;
    const RNode parent = f.native_parent();
    const RNode host = f.make(false);
    f.tree->attach(parent, host);
    std::vector<RNode> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(f.make(false));
    const std::vector<RNode> children = f.natives(count);
    state.ResumeTiming();

    for (std::size_t i = 0; i < count; ++i) {
      f.tree->attach(host, rows[i]);
      f.tree->attach(rows[i], children[i]);
    }
    benchmark::DoNotOptimize(f.tree->child_count(host));

    f.drop_untimed(state);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildViewlessRows)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Creates and attaches K children, then removes the parent and runs the pass that releases them.
void BM_BuildRemoveRelease(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Fixture f;
    const RNode parent = f.native_parent();
    for (std::size_t i = 0; i < count; ++i) f.tree->attach(parent, f.make(true));
    f.tree->remove_subtree(parent);
    f.tree->layout_if_needed();
    benchmark::DoNotOptimize(f.tree->node_count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildRemoveRelease)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
