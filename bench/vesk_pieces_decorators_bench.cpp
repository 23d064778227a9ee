// Cost of the modifier wrapper: 10,000 leaves built with padding, a frame, a background and an
// element id through decorated pieces, against the same hosts created directly through the build
// context. Both run in one binary so their times compare; the decorated build should stay within
// 1.3 times the direct one. Reports nodes per second.
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_core::tree::TreeOps;
namespace decorators = vesk_pieces::decorators;
namespace layout = vesk_core::layout;

constexpr int kLeaves = 10000;

const vesk_core::element_id::Declaration kLeafId{"bench_leaf", "vesk-pieces-bench", "0.1.0"};
const vesk_geometry::Color kFill{0.2, 0.4, 0.6, 1};

struct Leaf {
  RNode build(BuildCx& cx) && {
    return cx.leaf("vesk.container", vesk_spec::props::ContainerProps{}, {});
  }
};

// Installs a tree over the recording back end (which keeps every view and log line, so each
// iteration gets a fresh one, made and dropped outside the timing).
class BenchTree {
 public:
  BenchTree() {
    auto toolkit = std::make_unique<vesk_testing::RecordingToolkit>();
    vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    auto tree = std::make_unique<vesk_core::tree::Tree>(std::move(toolkit), root_view, 480, 640);
    tree_ = tree.get();
    vesk_core::tree::install_tree(std::move(tree));
  }
  ~BenchTree() { vesk_core::tree::uninstall_tree(); }

  RNode root() const { return tree_->root_node(); }

 private:
  vesk_core::tree::Tree* tree_;
};

void build_decorated(BuildCx& cx) {
  for (int i = 0; i < kLeaves; ++i) {
    benchmark::DoNotOptimize(decorators::decorate(Leaf{})
                                 .padding(8.0)
                                 .frame(100.0, 40.0)
                                 .background(kFill)
                                 .id(kLeafId)
                                 .build(cx));
  }
}

void build_direct(BuildCx& cx) {
  for (int i = 0; i < kLeaves; ++i) {
    vesk_spec::props::ContainerProps props;
    props.background = vesk_spec::Paint(vesk_spec::ink::Ink(kFill));
    BuildCx background{
        cx.native("vesk.container", props, std::make_shared<layout::FillThrough>(), {}, false)};
    BuildCx frame{
        background.layout_only(std::make_shared<layout::FrameLayout>(100.0, 40.0), {}, true)};
    BuildCx padding{frame.layout_only(
        std::make_shared<layout::PaddingLayout>(vesk_geometry::Insets{8, 8, 8, 8}), {}, false)};
    const RNode leaf = Leaf{}.build(padding);
    vesk_core::tree::with_tree([&](TreeOps& ops) {
      ops.set_id(ops.element_target(leaf), std::string("bench_leaf"));
      ops.set_element_outer(leaf, background.parent);
    });
    benchmark::DoNotOptimize(background.parent);
  }
}

template <void (*Build)(BuildCx&)>
void BM_Leaves(benchmark::State& state) {
  std::optional<BenchTree> tree;
  for (auto _ : state) {
    state.PauseTiming();
    tree.emplace();
    BuildCx cx{tree->root()};
    state.ResumeTiming();
    Build(cx);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}
BENCHMARK(BM_Leaves<build_decorated>)->Name("BM_DecoratedLeaves")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leaves<build_direct>)->Name("BM_DirectHosts")->Unit(benchmark::kMillisecond);

// Both builds alternately, each on a fresh tree; reports the ratio of their fastest runs, which
// a busy machine disturbs least.
void BM_DecoratedOverDirect(benchmark::State& state) {
  double fastest_decorated = 1e300;
  double fastest_direct = 1e300;
  auto timed = [](void (*build)(BuildCx&)) {
    BenchTree tree;
    BuildCx cx{tree.root()};
    const auto start = std::chrono::steady_clock::now();
    build(cx);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    fastest_direct = std::min(fastest_direct, timed(build_direct));
    fastest_decorated = std::min(fastest_decorated, timed(build_decorated));
  }
  state.counters["ratio"] = fastest_decorated / fastest_direct;
}
BENCHMARK(BM_DecoratedOverDirect)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
