// Expanding one row of a composed outline of 10,000 items (100 roots of 99 children each): the
// disclosure event and the flush that follows (the visible rows walked again over a refresh of
// the items, and the list brought along) against one refresh of the same items on a connection
// of their own, in the same run. The counter `ratio` is the expansion's time over the refresh's;
// above 4 the benchmark reports an error.
#include <vesk_pieces/structure/tree_piece.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>

#include "pieces_bench_support.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vesk_core::tree::RNode;
namespace structure = vesk_pieces::structure;

// One node of the outline. The key is unique over the whole list, and an empty parent marks a
// root.
struct Item {
  std::string key;
  std::string parent;
  std::string title;
};

using Row = pieces_bench::LabelRow<Item, &Item::title>;

void BM_ComposedExpansionOverRefresh(benchmark::State& state) {
  constexpr std::size_t kRoots = 100;
  constexpr std::size_t kChildren = 99;
  // Tree support is declared emulated rather than native here, since the composed outline is the
  // subject of the measurement.
  const pieces_bench::RecordingTree installed([](vesk_testing::RecordingToolkit& toolkit) {
    toolkit.set_capability(vesk_spec::Cap::Tree, vesk_process::Support::Emulated);
  });
  vesk_testing::RecordingToolkit* toolkit = &installed.toolkit();
  vesk_core::tree::Tree* tree = &installed.tree();
  // Events emitted by the toolkit are queued on the tree, so each emit below is followed by a
  // flush_sync, and the two count as one expansion.
  toolkit->set_event_sink([](vesk_spec::NodeId node, const vesk_spec::Event& event) {
    vesk_core::tree::enqueue_native_event(node, event);
  });
  {
    const vesk_reactive::Scope scope =
        vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    // A root comes directly before its children, giving 100 * (99 + 1) = 10,000 rows.
    std::vector<Item> rows;
    rows.reserve(kRoots * (kChildren + 1));
    for (std::size_t r = 0; r < kRoots; ++r) {
      const std::string root = "root " + std::to_string(r);
      rows.push_back(Item{root, "", "R"});
      for (std::size_t c = 0; c < kChildren; ++c) {
        // The root's key is the prefix, so child 5 of "root 3" is "root 3/5" and keys stay unique
        // across roots.
        rows.push_back(Item{root + "/" + std::to_string(c), root, "C"});
      }
    }
    const auto items = scope.enter([&] { return vesk_reactive::Signal<std::vector<Item>>(rows); });
    // Called twice, once for the tree piece and once for the separate connection, so both derive
    // their rows from the same signal with the same key and parent functions.
    auto source = [items] {
      return structure::branches([items] { return items.get(); },
                                 [](const Item& item) { return item.key; },
                                 [](const Item& item) -> std::optional<std::string> {
                                   if (item.parent.empty()) return std::nullopt;
                                   return item.parent;
                                 });
    };
    const RNode list = scope.enter([&] {
      vesk_core::build::BuildCx cx{tree->root_node()};
      return vesk_core::build::build_piece(
          structure::tree(
              source(),
              [](structure::ItemSlot<Item, std::string> slot) { return Row{std::move(slot)}; }),
          cx);
    });
    toolkit->show_rows(*tree->node_handle_any(list), 0, 20);
    const auto alone = source().connect();
    const vesk_spec::NodeId node = vesk_core::tree::to_node_id(list);

    double expand = 0;
    double refresh = 0;
    std::size_t next = 0;
    for (auto _ : state) {
      // The event names its row by token, so the token must be hashed from exactly the key text
      // built above. Only root keys are used, as those rows have children to show.
      const std::uint64_t token = structure::key_token("root " + std::to_string(next));
      // 37 and 100 share no factor, so the steps 0, 37, 74, 11 and so on reach all 100 roots
      // before one repeats.
      next = (next + 37) % kRoots;
      expand += pieces_bench::seconds_of([&] {
        toolkit->emit(node, vesk_spec::Event::Disclosure{token, true});
        vesk_reactive::flush_sync();
      });
      refresh += pieces_bench::seconds_of([&] {
        // untrack keeps the refresh's read of the items signal from subscribing anything.
        benchmark::DoNotOptimize(vesk_reactive::untrack([&] { return alone->refresh(); }));
      });
      // Collapsing again outside the timed part keeps open rows from piling up, so each expansion
      // starts from the same visible rows.
      toolkit->emit(node, vesk_spec::Event::Disclosure{token, false});
      vesk_reactive::flush_sync();
    }
    // Both times are sums over all iterations, so this is a ratio of totals. A zero refresh time
    // gives 0 instead of a division by zero.
    const double ratio = refresh > 0 ? expand / refresh : 0;
    state.counters["ratio"] = ratio;
    if (ratio > 4) state.SkipWithError("expanding a row costs more than 4 refreshes");
    // The scope goes while the tree is still installed, because `installed` is declared outside
    // this block and is destroyed later.
    scope.dispose();
  }
}
BENCHMARK(BM_ComposedExpansionOverRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
