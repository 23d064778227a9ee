// Seven propagation shapes of the reactive runtime, each timed as one signal write followed by the
// flush that brings every memo and effect up to date: five fixed graphs, and two whose memo
// changes what it reads from run to run (switching, varying). Prints, per shape, the nanoseconds
// per write (best of several timed batches, after a warm-up of at least kWarmWrites writes and
// kWarmTime; at least kTimedWrites writes are timed in all, so that both sides are measured
// warm), the memo and effect runs per write and the heap allocations per write (counted by a
// replacement of the global allocator). The peer program in peer/shapes.mjs builds the same
// graphs and prints the same columns, and reactive_vs_peer.sh (and scripts/bench) compare the
// two.
//
// Usage: reactive_shapes [shape ...]   (default: all seven)
#include <vesk_reactive/reactive.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Counting allocator: every allocation made while `g_counting` is set adds one to `g_allocations`.
bool g_counting = false;
std::uint64_t g_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (g_counting) ++g_allocations;
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace {

using namespace vesk_reactive;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 9;
// At least this many writes warm a shape up, and at least this many are timed (over the batches).
constexpr int kWarmWrites = 50'000;
constexpr int kTimedWrites = 50'000;
// The warm-up also lasts at least this long, in blocks of kWarmBlock writes (a multiple of every
// period of the shapes' writes, so that the timed writes are the same on both sides however many
// blocks ran): a JIT-compiled peer reaches its fastest code only some time after its first
// writes, and both sides are treated alike.
constexpr std::chrono::milliseconds kWarmTime{500};
constexpr int kWarmBlock = 1000;

struct Counts {
  std::uint64_t memo_runs = 0;
  std::uint64_t effect_runs = 0;
};

struct Result {
  double ns_per_write = 0;
  double memo_runs = 0;
  double effect_runs = 0;
  double allocations = 0;
};

// Runs `write(i)` for warm-up (at least kWarmWrites writes and kWarmTime), then times
// kRepetitions batches of `writes` writes; reports the best batch and the runs and allocations of
// one more counted batch. The write is called
// directly (inlined), as the peer's optimised loop calls its closure, rather than through a
// std::function whose call would be timed as part of every write.
template <typename Write>
Result measure(int writes, Counts& counts, const Write& write) {
  int warm = std::max(writes, kWarmWrites);
  writes = std::max(writes, (kTimedWrites + kRepetitions - 1) / kRepetitions);
  // REACTIVE_SHAPES_QUICK=1 runs a tenth of the writes and warms up for no set time (for
  // instruction counts under a simulator, which must not depend on how fast it runs).
  bool timed_warm_up = true;
  if (const char* quick = std::getenv("REACTIVE_SHAPES_QUICK"); quick && *quick == '1') {
    writes = std::max(1, writes / 10);
    warm = std::max(1, warm / 10);
    timed_warm_up = false;
  }
  std::uint64_t next = 1;
  for (int i = 0; i < warm; ++i) write(next++);
  for (const auto warm_start = Clock::now();
       timed_warm_up && Clock::now() - warm_start < kWarmTime;) {
    for (int i = 0; i < kWarmBlock; ++i) write(next++);
  }
  double best = 1e300;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < writes; ++i) write(next++);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, ns / writes);
  }
  const Counts before = counts;
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < writes; ++i) write(next++);
  g_counting = false;
  Result result;
  result.ns_per_write = best;
  result.memo_runs = double(counts.memo_runs - before.memo_runs) / writes;
  result.effect_runs = double(counts.effect_runs - before.effect_runs) / writes;
  result.allocations = double(g_allocations) / writes;
  return result;
}

// 1 signal -> 1,000 chained memos -> 1 effect.
Result deep() {
  Counts counts;
  Signal<std::int64_t> source{0};
  std::vector<Memo<std::int64_t>> memos;
  memos.reserve(1000);
  memos.emplace_back([source, &counts] {
    ++counts.memo_runs;
    return source.get() + 1;
  });
  for (int i = 1; i < 1000; ++i) {
    const Memo<std::int64_t> previous = memos.back();
    memos.emplace_back([previous, &counts] {
      ++counts.memo_runs;
      return previous.get() + 1;
    });
  }
  std::int64_t sink = 0;
  const Memo<std::int64_t> last = memos.back();
  Effect effect([&] {
    ++counts.effect_runs;
    sink += last.get();
  });
  return measure(2000, counts, [&](std::uint64_t v) {
    source.set(static_cast<std::int64_t>(v));
    flush_sync();
  });
}

// 1 signal -> 1,000 memos, each with its own effect.
Result broad() {
  Counts counts;
  Signal<std::int64_t> source{0};
  std::int64_t sink = 0;
  for (int i = 0; i < 1000; ++i) {
    const Memo<std::int64_t> memo([source, i, &counts] {
      ++counts.memo_runs;
      return source.get() + i;
    });
    Effect([memo, &counts, &sink] {
      ++counts.effect_runs;
      sink += memo.get();
    });
  }
  return measure(1000, counts, [&](std::uint64_t v) {
    source.set(static_cast<std::int64_t>(v));
    flush_sync();
  });
}

// 1 signal -> 1,000 memos -> 1 sum memo -> 1 effect.
Result diamond() {
  Counts counts;
  Signal<std::int64_t> source{0};
  std::vector<Memo<std::int64_t>> memos;
  memos.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    memos.emplace_back([source, i, &counts] {
      ++counts.memo_runs;
      return source.get() + i;
    });
  }
  const Memo<std::int64_t> sum([&memos, &counts] {
    ++counts.memo_runs;
    std::int64_t total = 0;
    for (const auto& memo : memos) total += memo.get();
    return total;
  });
  std::int64_t sink = 0;
  Effect effect([&] {
    ++counts.effect_runs;
    sink += sum.get();
  });
  return measure(2000, counts, [&](std::uint64_t v) {
    source.set(static_cast<std::int64_t>(v));
    flush_sync();
  });
}

// 1,000 signals -> 1 sum memo -> 1 effect; write i sets signal i mod 1,000.
Result fan_in() {
  Counts counts;
  std::vector<Signal<std::int64_t>> signals;
  signals.reserve(1000);
  for (int i = 0; i < 1000; ++i) signals.emplace_back(0);
  const Memo<std::int64_t> sum([&signals, &counts] {
    ++counts.memo_runs;
    std::int64_t total = 0;
    for (const auto& signal : signals) total += signal.get();
    return total;
  });
  std::int64_t sink = 0;
  Effect effect([&] {
    ++counts.effect_runs;
    sink += sum.get();
  });
  return measure(5000, counts, [&](std::uint64_t v) {
    signals[v % 1000].set(static_cast<std::int64_t>(v));
    flush_sync();
  });
}

// 1 signal -> memo (x & 0) -> 100 chained memos -> 1 effect: the first memo never changes, so
// nothing behind it runs.
Result avoidable() {
  Counts counts;
  Signal<std::int64_t> source{0};
  const Memo<std::int64_t> zero([source, &counts] {
    ++counts.memo_runs;
    return source.get() & 0;
  });
  std::vector<Memo<std::int64_t>> memos;
  memos.reserve(100);
  Memo<std::int64_t> previous = zero;
  for (int i = 0; i < 100; ++i) {
    memos.emplace_back([previous, &counts] {
      ++counts.memo_runs;
      return previous.get() + 1;
    });
    previous = memos.back();
  }
  std::int64_t sink = 0;
  Effect effect([&] {
    ++counts.effect_runs;
    sink += previous.get();
  });
  return measure(200000, counts, [&](std::uint64_t v) {
    source.set(static_cast<std::int64_t>(v));
    flush_sync();
  });
}

// 4 sources, a choice signal -> 1 memo reading the chosen source -> 1 effect. Write v, by v mod 4:
// 0 moves the choice on (the memo drops one source and takes another), 1 sets the chosen source,
// 2 sets a source not chosen and 3 the one chosen before (neither reaches the memo).
Result switching() {
  Counts counts;
  Signal<std::int64_t> choice{0};
  std::vector<Signal<std::int64_t>> sources;
  sources.reserve(4);
  for (int i = 0; i < 4; ++i) sources.emplace_back(i * 1'000'000);
  const Memo<std::int64_t> chosen([&sources, choice, &counts] {
    ++counts.memo_runs;
    return sources[static_cast<std::size_t>(choice.get())].get();
  });
  std::int64_t sink = 0;
  Effect effect([&] {
    ++counts.effect_runs;
    sink += chosen.get();
  });
  return measure(50'000, counts, [&](std::uint64_t v) {
    const std::int64_t current = choice.get_untracked();
    switch (v % 4) {
      case 0:
        choice.set((current + 1) % 4);
        break;
      case 1:
        sources[static_cast<std::size_t>(current)].set(static_cast<std::int64_t>(v));
        break;
      case 2:
        sources[static_cast<std::size_t>((current + 2) % 4)].set(static_cast<std::int64_t>(v));
        break;
      default:
        sources[static_cast<std::size_t>((current + 3) % 4)].set(static_cast<std::int64_t>(v));
    }
    flush_sync();
  });
}

// 100 sources and a count signal -> 1 memo summing the first `count` sources -> 1 effect. Even
// writes set the count to one of 1 … 100 (the memo reads that many sources from then on), odd
// writes set source v mod 100 (read or not, as the count stands).
Result varying() {
  Counts counts;
  Signal<std::int64_t> count{50};
  std::vector<Signal<std::int64_t>> sources;
  sources.reserve(100);
  for (int i = 0; i < 100; ++i) sources.emplace_back(i);
  const Memo<std::int64_t> sum([&sources, count, &counts] {
    ++counts.memo_runs;
    std::int64_t total = 0;
    const auto n = static_cast<std::size_t>(count.get());
    for (std::size_t i = 0; i < n; ++i) total += sources[i].get();
    return total;
  });
  std::int64_t sink = 0;
  Effect effect([&] {
    ++counts.effect_runs;
    sink += sum.get();
  });
  return measure(20'000, counts, [&](std::uint64_t v) {
    if (v % 2 == 0) {
      count.set(static_cast<std::int64_t>((v * 37) % 100 + 1));
    } else {
      sources[v % 100].set(static_cast<std::int64_t>(v));
    }
    flush_sync();
  });
}

struct Shape {
  std::string_view name;
  Result (*run)();
};

constexpr Shape kShapes[] = {
    {"deep", deep},           {"broad", broad},     {"diamond", diamond},
    {"fan-in", fan_in},       {"avoidable", avoidable}, {"switching", switching},
    {"varying", varying},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  std::printf("%-10s %14s %12s %12s %12s\n", "shape", "ns_per_write", "memo_runs", "effect_runs",
              "allocations");
  for (const Shape& shape : kShapes) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) {
      continue;
    }
    Result result;
    Scope scope = Scope::child();
    scope.enter([&] { result = shape.run(); });
    scope.dispose();
    std::printf("%-10.*s %14.1f %12.1f %12.1f %12.2f\n", int(shape.name.size()), shape.name.data(),
                result.ns_per_write, result.memo_runs, result.effect_runs, result.allocations);
  }
  return 0;
}
