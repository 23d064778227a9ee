// Costs of native list cells: scrolling a long list through a window of cells, where every cell
// that leaves is recycled and rebound to a row that comes in (no content is built after the
// first screen), and the back end's height queries, which read the height kept by the last
// layout.
#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using vesk_core::tree::RNode;

// The content of one row: a fixed height.
class RowLayout final : public vesk_core::layout::Layout {
 public:
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                              const vesk_core::layout::SizeProposal& proposal) override {
    return {proposal.width.value_or(0), 22};
  }
  void place(vesk_core::layout::LayoutOps&, std::span<const RNode>,
             const vesk_geometry::Rect&) override {}
};

struct ListFixture {
  explicit ListFixture(std::uint64_t rows) {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    toolkit = owned.get();
    vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    auto made = std::make_unique<vesk_core::tree::Tree>(std::move(owned), root_view, 800, 600);
    tree = made.get();
    vesk_core::tree::install_tree(std::move(made));
    list = tree->create_node("vesk.list", vesk_spec::props::ListProps{},
                             std::make_shared<vesk_core::layout::PassThrough>(), {}, true, true,
                             vesk_reactive::Scope::current());
    tree->attach(tree->root_node(), list);
    vesk_core::list::ListDriver driver;
    driver.count = [rows] { return rows; };
    driver.key_at = [](std::uint64_t row) { return row + 1; };
    auto layout = std::make_shared<RowLayout>();
    driver.build_row = [layout](std::uint64_t, RNode host) {
      const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
      scope.enter([&] {
        vesk_core::build::BuildCx cx{host};
        cx.layout_only(layout, {}, false);
      });
      return vesk_core::list::BuiltRow{
          scope, std::make_shared<const std::function<void(std::uint64_t)>>(
                     [](std::uint64_t row) { benchmark::DoNotOptimize(row); })};
    };
    tree->install_list(list, std::move(driver));
    view = *tree->node_handle_any(list);
  }
  ~ListFixture() { vesk_core::tree::uninstall_tree(); }

  vesk_testing::RecordingToolkit* toolkit = nullptr;
  vesk_core::tree::Tree* tree = nullptr;
  RNode list;
  vesk_spec::View view;
};

// Scrolls 10 000 rows through a window of 30 rows, one row per step.
void BM_ScrollThroughRecycledCells(benchmark::State& state) {
  ListFixture fixture(10'000);
  std::uint64_t first = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.toolkit->show_rows(fixture.view, first, 30));
    first = (first + 1) % 9'970;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollThroughRecycledCells);

// The back end asks every shown cell for its height.
void BM_CellHeightQueries(benchmark::State& state) {
  ListFixture fixture(1'000);
  const std::vector<void*> cells = fixture.toolkit->show_rows(fixture.view, 0, 30);
  const vesk_spec::ListSource& source =
      *vesk_testing::RecordingToolkit::recorded(fixture.view).rows().list_source;
  for (auto _ : state) {
    for (void* cell : cells) benchmark::DoNotOptimize(source.height(cell));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_CellHeightQueries);

}  // namespace
