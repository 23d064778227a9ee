// Write-to-flush propagation through the reactive runtime: a deep chain (of memos and of effects
// that write the next signal), a wide fan-out and a diamond grid. The counter ns_per_update is
// the time per propagated update (memo recomputation or effect run) of one write and its flush.
#include <vesk_reactive/reactive.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace vesk_reactive;

// Times the write-and-flush loop itself (set-up and tear-down excluded).
class Timed {
 public:
  Timed() : start_(std::chrono::steady_clock::now()) {}
  double elapsed_ns() const {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

void report(benchmark::State& state, double loop_ns, std::int64_t updates_per_write) {
  const double updates = static_cast<double>(state.iterations()) * updates_per_write;
  state.SetItemsProcessed(state.iterations() * updates_per_write);
  state.counters["updates_per_write"] = static_cast<double>(updates_per_write);
  state.counters["ns_per_update"] = updates > 0 ? loop_ns / updates : 0;
}

// source -> memo -> memo -> ... -> memo -> effect
void BM_ChainOfMemos(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  double loop_ns = 0;
  Scope scope = Scope::child();
  scope.enter([&] {
    Signal<std::int64_t> source{0};
    std::vector<Memo<std::int64_t>> memos;
    memos.reserve(depth);
    memos.emplace_back([source] { return source.get() + 1; });
    for (int i = 1; i < depth; ++i) {
      const Memo<std::int64_t> previous = memos.back();
      memos.emplace_back([previous] { return previous.get() + 1; });
    }
    std::int64_t sink = 0;
    const Memo<std::int64_t> last = memos.back();
    Effect effect([&sink, last] { sink = last.get(); });
    std::int64_t value = 0;
    const Timed timed;
    for (auto _ : state) {
      source.set(++value);
      flush_sync();
    }
    loop_ns = timed.elapsed_ns();
    benchmark::DoNotOptimize(sink);
  });
  scope.dispose();
  report(state, loop_ns, depth + 1);
}
BENCHMARK(BM_ChainOfMemos)->Arg(1000);

// source -> effect writes s1 -> effect writes s2 -> ... (one wave per link)
void BM_ChainOfEffects(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  double loop_ns = 0;
  Scope scope = Scope::child();
  scope.enter([&] {
    std::vector<Signal<std::int64_t>> signals;
    signals.reserve(depth + 1);
    signals.emplace_back(0);
    for (int i = 0; i < depth; ++i) {
      const Signal<std::int64_t> in = signals.back();
      const Signal<std::int64_t> out{0};
      signals.push_back(out);
      Effect([in, out] { out.set(in.get() + 1); });
    }
    std::int64_t value = 0;
    const Timed timed;
    for (auto _ : state) {
      signals.front().set(++value);
      flush_sync();
    }
    loop_ns = timed.elapsed_ns();
    benchmark::DoNotOptimize(signals.back().get_untracked());
  });
  scope.dispose();
  report(state, loop_ns, depth);
}
BENCHMARK(BM_ChainOfEffects)->Arg(1000);

// source -> N effects
void BM_FanOut(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  double loop_ns = 0;
  Scope scope = Scope::child();
  scope.enter([&] {
    Signal<std::int64_t> source{0};
    std::int64_t total = 0;
    for (int i = 0; i < width; ++i) {
      Effect([&total, source] { total += source.get(); });
    }
    std::int64_t value = 0;
    const Timed timed;
    for (auto _ : state) {
      source.set(++value);
      flush_sync();
    }
    loop_ns = timed.elapsed_ns();
    benchmark::DoNotOptimize(total);
  });
  scope.dispose();
  report(state, loop_ns, width);
}
BENCHMARK(BM_FanOut)->Arg(1000);

// A grid of diamonds: row 0 reads the source; cell (r, c) reads (r-1, c) and (r-1, c+1 mod W);
// one effect per cell of the last row.
void BM_DiamondGrid(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  double loop_ns = 0;
  Scope scope = Scope::child();
  scope.enter([&] {
    Signal<std::int64_t> source{0};
    std::vector<Memo<std::int64_t>> row;
    for (int c = 0; c < width; ++c) {
      row.emplace_back([source, c] { return source.get() + c; });
    }
    for (int r = 1; r < rows; ++r) {
      std::vector<Memo<std::int64_t>> next;
      for (int c = 0; c < width; ++c) {
        const Memo<std::int64_t> left = row[c];
        const Memo<std::int64_t> right = row[(c + 1) % width];
        next.emplace_back([left, right] { return (left.get() + right.get()) / 2; });
      }
      row = std::move(next);
    }
    std::int64_t total = 0;
    for (const auto& cell : row) {
      Effect([&total, cell] { total += cell.get(); });
    }
    std::int64_t value = 0;
    const Timed timed;
    for (auto _ : state) {
      source.set(++value);
      flush_sync();
    }
    loop_ns = timed.elapsed_ns();
    benchmark::DoNotOptimize(total);
  });
  scope.dispose();
  report(state, loop_ns, static_cast<std::int64_t>(width) * rows + width);
}
BENCHMARK(BM_DiamondGrid)->Args({32, 32});

}  // namespace
