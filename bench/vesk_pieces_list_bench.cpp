// One changed item in a long list: the run of the list's rows watch (a refresh of the items and
// their tokens, the token comparison and the native list's synchronisation, which rebinds the
// live cells) against a refresh of the same items alone, in the same run. The counter `ratio`
// is the watch's time over the refresh's; above 3 the benchmark reports an error.
#include <vesk_pieces/structure/list.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>

#include "pieces_bench_support.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

using vesk_core::tree::RNode;
namespace structure = vesk_pieces::structure;

struct Item {
  std::string key;
  std::string text;
};

// A row: a label showing the item's text.
using Row = pieces_bench::LabelRow<Item, &Item::text>;

void BM_ListOneChangedItemOverRefresh(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const pieces_bench::RecordingTree installed;
  vesk_testing::RecordingToolkit* toolkit = &installed.toolkit();
  vesk_core::tree::Tree* tree = &installed.tree();
  {
    const vesk_reactive::Scope scope =
        vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    std::vector<Item> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(Item{"item " + std::to_string(i), "x"});
    const auto items = scope.enter([&] { return vesk_reactive::Signal<std::vector<Item>>(rows); });
    auto source = [items] {
      return structure::items([items] { return items.get(); },
                              [](const Item& item) { return item.key; });
    };
    const RNode list = scope.enter([&] {
      vesk_core::build::BuildCx cx{tree->root_node()};
      return vesk_core::build::build_piece(
          structure::list(
              source(),
              [](structure::ItemSlot<Item, std::string> slot) { return Row{std::move(slot)}; }),
          cx);
    });
    toolkit->show_rows(*tree->node_handle_any(list), 0, 20);
    const auto alone = structure::connect(source());

    double watch = 0;
    double refresh = 0;
    std::size_t changed = 0;
    for (auto _ : state) {
      rows[changed].text = rows[changed].text == "x" ? "y" : "x";
      changed = (changed + 7919) % count;
      items.set(rows);
      watch += pieces_bench::seconds_of([] { vesk_reactive::flush_sync(); });
      refresh += pieces_bench::seconds_of([&] {
        benchmark::DoNotOptimize(vesk_reactive::untrack([&] { return alone->refresh(); }));
      });
    }
    const double ratio = refresh > 0 ? watch / refresh : 0;
    state.counters["ratio"] = ratio;
    if (ratio > 3) state.SkipWithError("the rows watch costs more than 3 refreshes");
    scope.dispose();
  }
}
BENCHMARK(BM_ListOneChangedItemOverRefresh)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
