// Row diffs of driven lists on 10,000 key tokens (one row appended, one row moved, 100 and 512
// mixed edits), each beside the edit script of dtl (a general O(NP) sequence diff) on the same
// lists in the same run, and the cost of 512 edits on 100,000 rows against 10,000. The
// comparisons report their ratio as a counter and fail when diffing 512 edits costs more than
// dtl, or 100,000 rows more than 20 times 10,000.
#include <vesk_core/list/sync.hpp>

#include <benchmark/benchmark.h>
#include <dtl/dtl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::uint64_t>;

struct Lists {
  Tokens before;
  Tokens after;
};

enum Change : int { kAppendOne = 0, kOneMove = 1, kEdits100 = 2, kEdits512 = 3 };

const char* name_of(int change) {
  switch (change) {
    case kAppendOne:
      return "append 1";
    case kOneMove:
      return "one move";
    case kEdits100:
      return "100 mixed edits";
    default:
      return "512 mixed edits";
  }
}

// Random distinct tokens; the edits are a third deletes, a third inserts and a third moves.
Lists make_lists(std::size_t rows, int change) {
  std::mt19937_64 random(0xD1FFu + rows + static_cast<std::uint64_t>(change));
  Lists lists;
  lists.before.resize(rows);
  for (std::uint64_t& token : lists.before) token = random();
  lists.after = lists.before;
  Tokens& after = lists.after;
  auto pick = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };
  auto move_one = [&] {
    const std::size_t from = pick(after.size());
    const std::uint64_t token = after[from];
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(pick(after.size() + 1)), token);
  };
  switch (change) {
    case kAppendOne:
      after.push_back(random());
      break;
    case kOneMove:
      move_one();
      break;
    default: {
      const int edits = change == kEdits100 ? 100 : 512;
      for (int edit = 0; edit < edits; ++edit) {
        switch (edit % 3) {
          case 0:
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(pick(after.size())));
            break;
          case 1:
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(pick(after.size() + 1)),
                         random());
            break;
          default:
            move_one();
        }
      }
    }
  }
  return lists;
}

std::size_t diff_rows(const Lists& lists) {
  const auto splice = vesk_core::list::diff_rows(lists.before, lists.after);
  return splice ? splice->size() : 0;
}

std::size_t dtl_edit_script(const Lists& lists) {
  dtl::Diff<std::uint64_t, Tokens> diff(lists.before, lists.after);
  diff.compose();
  return diff.getSes().getSequence().size();
}

template <typename F>
double seconds_of(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(run());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DiffRows(benchmark::State& state) {
  const Lists lists =
      make_lists(static_cast<std::size_t>(state.range(1)), static_cast<int>(state.range(0)));
  state.SetLabel(name_of(static_cast<int>(state.range(0))));
  if (!vesk_core::list::diff_rows(lists.before, lists.after)) {
    state.SkipWithError("the change reloads instead of splicing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(diff_rows(lists));
}
BENCHMARK(BM_DiffRows)
    ->ArgsProduct({{kAppendOne, kOneMove, kEdits100, kEdits512}, {10'000}})
    ->Args({kEdits512, 100'000})
    ->Unit(benchmark::kMicrosecond);

void BM_DtlEditScript(benchmark::State& state) {
  const Lists lists = make_lists(10'000, static_cast<int>(state.range(0)));
  state.SetLabel(name_of(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(dtl_edit_script(lists));
}
BENCHMARK(BM_DtlEditScript)->DenseRange(kAppendOne, kEdits512)->Unit(benchmark::kMicrosecond);

// Both on the same lists, alternately; the counter `ratio` is the diff's time over dtl's.
void BM_DiffRowsOverDtl(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0));
  const Lists lists = make_lists(10'000, change);
  state.SetLabel(name_of(change));
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    ours += seconds_of([&] { return diff_rows(lists); });
    theirs += seconds_of([&] { return dtl_edit_script(lists); });
  }
  const double ratio = theirs > 0 ? ours / theirs : 0;
  state.counters["ratio"] = ratio;
  if (change == kEdits512 && ratio > 1) state.SkipWithError("512 edits cost more than dtl");
}
BENCHMARK(BM_DiffRowsOverDtl)->DenseRange(kAppendOne, kEdits512)->Unit(benchmark::kMillisecond);

// 512 edits on 100,000 rows over 512 edits on 10,000 rows: at most 20.
void BM_DiffRowsScaling(benchmark::State& state) {
  const Lists small = make_lists(10'000, kEdits512);
  const Lists large = make_lists(100'000, kEdits512);
  double small_time = 0;
  double large_time = 0;
  for (auto _ : state) {
    small_time += seconds_of([&] { return diff_rows(small); });
    large_time += seconds_of([&] { return diff_rows(large); });
  }
  const double ratio = small_time > 0 ? large_time / small_time : 0;
  state.counters["ratio"] = ratio;
  if (ratio > 20) state.SkipWithError("100,000 rows cost more than 20 times 10,000");
}
BENCHMARK(BM_DiffRowsScaling)->Unit(benchmark::kMillisecond);

}  // namespace
