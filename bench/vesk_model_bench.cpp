// Writes to a 100,000-row keyed store, with and without an undo stack watching it (Arg 1 / 0):
// announced bulk inserts (which must stay linear), field writes to every row, silent loading,
// and undoing and redoing a whole bulk insert. The counter ns_per_row is the time per row.
#include <vesk_model/model.hpp>

#include <vesk_reactive/reactive.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace vesk_model;

constexpr std::uint64_t kRows = 100'000;

struct Row {
  std::uint64_t id = 0;
  std::int64_t amount = 0;
  double position = 0;

  Key key() const { return Key::integer(id); }
  std::uint64_t handle() const { return id; }
  AnyValue read_field(std::string_view name) const {
    if (name == "amount") return AnyValue::of(amount);
    if (name == "position") return AnyValue::of(position);
    return {};
  }
  bool apply_field(std::string_view name, const AnyValue& value) {
    if (name == "amount" && value.holds<std::int64_t>()) {
      amount = *value.get<std::int64_t>();
      return true;
    }
    if (name == "position" && value.holds<double>()) {
      position = *value.get<double>();
      return true;
    }
    return false;
  }
};

using RowStore = Store<Keyed<Row>>;

std::uint64_t g_next_store = 1;

std::vector<Row> make_rows() {
  std::vector<Row> rows;
  rows.reserve(kRows);
  for (std::uint64_t i = 0; i < kRows; ++i) rows.push_back(Row{i, 0, static_cast<double>(i)});
  return rows;
}

void report(benchmark::State& state, std::uint64_t rows = kRows) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(rows),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Announced inserts (Arg 2: 10,000 or 100,000), appended one by one in one turn, then the turn
// ends. The time per row stays flat from 10,000 to 100,000 rows: bulk inserts are linear.
void BM_BulkInsert(benchmark::State& state) {
  const bool undo = state.range(0) != 0;
  const std::uint64_t count = static_cast<std::uint64_t>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    RowStore store(g_next_store++);
    std::optional<UndoStack> stack;
    if (undo) {
      stack.emplace(100);
      stack->watch(store);
    }
    state.ResumeTiming();
    for (std::uint64_t i = 0; i < count; ++i) {
      store.restructure(i, "create", Op::Insert, [i](Keyed<Row>& rows) {
        rows.upsert(Row{i, 0, static_cast<double>(i)});
      });
    }
    vesk_reactive::flush_sync();
    state.PauseTiming();
    if (undo && stack->undo_depth() != 1) state.SkipWithError("the inserts did not make one unit");
    stack.reset();
    store.dispose_contents();
    state.ResumeTiming();
  }
  report(state, count);
}
BENCHMARK(BM_BulkInsert)
    ->Args({0, 10'000})
    ->Args({0, 100'000})
    ->Args({1, 10'000})
    ->Args({1, 100'000})
    ->Unit(benchmark::kMillisecond);

// One field write to every row of a loaded 100,000-row store, in one turn (with a stack, each
// turn becomes one unit of 100,000 field changes).
void BM_FieldWrites(benchmark::State& state) {
  const bool undo = state.range(0) != 0;
  RowStore store(g_next_store++);
  store.populate(make_rows());
  std::optional<UndoStack> stack;
  if (undo) {
    stack.emplace(10);
    stack->watch(store);
  }
  std::int64_t round = 0;
  for (auto _ : state) {
    ++round;
    for (std::uint64_t i = 0; i < kRows; ++i) {
      store.write_field(i, "amount", [round](Row& row) { row.amount = round; });
    }
    vesk_reactive::flush_sync();
  }
  report(state);
}
BENCHMARK(BM_FieldWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Silent loading of 100,000 rows (what opening a database does): announces nothing, so a
// watching undo stack costs nothing here.
void BM_Populate(benchmark::State& state) {
  const bool undo = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<RowStore> store(std::in_place, g_next_store++);
    std::optional<UndoStack> stack;
    if (undo) {
      stack.emplace(100);
      stack->watch(*store);
    }
    std::vector<Row> rows = make_rows();
    state.ResumeTiming();
    store->populate(std::move(rows));
    benchmark::DoNotOptimize(store->version());
    state.PauseTiming();
    stack.reset();
    store.reset();
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_Populate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Undo, then redo, of one unit holding 100,000 inserts.
void BM_UndoRedoBulkInsert(benchmark::State& state) {
  RowStore store(g_next_store++);
  UndoStack stack(100);
  stack.watch(store);
  for (std::uint64_t i = 0; i < kRows; ++i) {
    store.restructure(i, "create", Op::Insert, [i](Keyed<Row>& rows) {
      rows.upsert(Row{i, 0, 0});
    });
  }
  vesk_reactive::flush_sync();
  for (auto _ : state) {
    if (!stack.undo() || !stack.redo()) state.SkipWithError("nothing to replay");
  }
  if (store.with_untracked([](const Keyed<Row>& rows) { return rows.len(); }) != kRows) {
    state.SkipWithError("the replays lost rows");
  }
  report(state);
}
BENCHMARK(BM_UndoRedoBulkInsert)->Unit(benchmark::kMillisecond);

}  // namespace
