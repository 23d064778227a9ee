// Row diffs of driven lists on 10,000 and 100,000 key tokens (one row appended, one row moved,
// 100 and 512 mixed edits), each beside the edit script of dtl (a general O(NP) sequence diff) on
// the same lists in the same run (goal: at most dtl's time), and the same changes on 15,625 up to
// 1,000,000 rows in 4x steps (goal: at most 4.5 times the time per step). scripts/bench reads the
// counters.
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

// Random distinct tokens; the edits are a third deletes, a third inserts and a third moves. The
// places of the edits are drawn as fractions of the list from a stream that does not depend on
// the number of rows, so that a change touches the same share of a list at every size.
Lists make_lists(std::size_t rows, int change) {
  std::mt19937_64 tokens(0xD1FFu + rows + static_cast<std::uint64_t>(change));
  std::mt19937_64 random(0xED17u + static_cast<std::uint64_t>(change));
  Lists lists;
  lists.before.resize(rows);
  for (std::uint64_t& token : lists.before) token = tokens();
  lists.after = lists.before;
  Tokens& after = lists.after;
  auto pick = [&](std::size_t size) {
    const double fraction = static_cast<double>(random() >> 11) * 0x1.0p-53;
    return std::min(size - 1, static_cast<std::size_t>(fraction * static_cast<double>(size)));
  };
  auto move_one = [&] {
    const std::size_t from = pick(after.size());
    const std::uint64_t token = after[from];
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(pick(after.size() + 1)), token);
  };
  switch (change) {
    case kAppendOne:
      after.push_back(tokens());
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
                         tokens());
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
    ->ArgsProduct({{kAppendOne, kOneMove, kEdits100, kEdits512}, {10'000, 100'000}})
    ->Unit(benchmark::kMicrosecond);

void BM_DtlEditScript(benchmark::State& state) {
  const Lists lists =
      make_lists(static_cast<std::size_t>(state.range(1)), static_cast<int>(state.range(0)));
  state.SetLabel(name_of(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(dtl_edit_script(lists));
}
BENCHMARK(BM_DtlEditScript)
    ->ArgsProduct({{kAppendOne, kOneMove, kEdits100, kEdits512}, {10'000, 100'000}})
    ->Unit(benchmark::kMicrosecond);

// Both on the same lists, alternately; the counter `ratio` is the diff's time over dtl's, and
// `ours_us` and `dtl_us` are their times per diff. The goal is a ratio of at most 1.
void BM_DiffRowsOverDtl(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0));
  const Lists lists = make_lists(static_cast<std::size_t>(state.range(1)), change);
  state.SetLabel(name_of(change));
  if (!vesk_core::list::diff_rows(lists.before, lists.after)) {
    state.SkipWithError("the change reloads instead of splicing");
    return;
  }
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    ours += seconds_of([&] { return diff_rows(lists); });
    theirs += seconds_of([&] { return dtl_edit_script(lists); });
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours / runs * 1e6;
  state.counters["dtl_us"] = theirs / runs * 1e6;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_DiffRowsOverDtl)
    ->ArgsProduct({{kAppendOne, kOneMove, kEdits100, kEdits512}, {10'000, 100'000}})
    ->Unit(benchmark::kMillisecond);

// The same change on 15,625, 62,500, 250,000 and 1,000,000 rows, in turn: the counters `us_<rows>`
// are the times per diff, `step` the largest time over the time at a quarter of the rows (the
// goal is at most 4.5).
void BM_DiffRowsScaling(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0));
  state.SetLabel(name_of(change));
  constexpr std::size_t kSizes[] = {15'625, 62'500, 250'000, 1'000'000};
  std::vector<Lists> lists;
  for (const std::size_t rows : kSizes) {
    lists.push_back(make_lists(rows, change));
    if (!vesk_core::list::diff_rows(lists.back().before, lists.back().after)) {
      state.SkipWithError("the change reloads instead of splicing");
      return;
    }
  }
  std::vector<double> times(lists.size(), 0.0);
  for (auto _ : state) {
    for (std::size_t at = 0; at < lists.size(); ++at) {
      times[at] += seconds_of([&] { return diff_rows(lists[at]); });
    }
  }
  const double runs = static_cast<double>(state.iterations());
  double step = 0;
  for (std::size_t at = 0; at < lists.size(); ++at) {
    state.counters["us_" + std::to_string(kSizes[at])] = times[at] / runs * 1e6;
    if (at > 0) step = std::max(step, times[at] / times[at - 1]);
  }
  state.counters["step"] = step;
}
BENCHMARK(BM_DiffRowsScaling)->DenseRange(kAppendOne, kEdits512)->Unit(benchmark::kMillisecond);

}  // namespace
