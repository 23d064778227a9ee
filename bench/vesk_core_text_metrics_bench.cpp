// Costs of the text-metrics cache: a hit through `measure_text` (key building, the cell loan and
// the lookup; it must allocate nothing once the key buffer has grown), a hit on caches of growing
// size (lookups stay constant-time), and a stream of misses that keeps retiring generations.
#include <vesk_core/text_metrics.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC takes the inlined malloc/free
// pair for a mismatch, which it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using vesk_spec::CanvasFont;

// The recording back end, measuring without writing its call log (which would grow without end).
class QuietToolkit final : public vesk_testing::RecordingToolkit {
 public:
  std::optional<vesk_spec::TextMetrics> measure_text(std::string_view text, const CanvasFont&,
                                                     double size) override {
    return vesk_spec::TextMetrics::approximate(text, size);
  }
};

struct InstalledTree {
  InstalledTree() {
    auto owned = std::make_unique<QuietToolkit>();
    vesk_spec::View root_view = owned->open_first_window(vesk_spec::WindowOptions{});
    vesk_core::tree::install_tree(
        std::make_unique<vesk_core::tree::Tree>(std::move(owned), root_view, 800, 600));
  }
  ~InstalledTree() { vesk_core::tree::uninstall_tree(); }
};

CanvasFont inter() {
  CanvasFont font;
  font.family = "Inter";
  font.weight = vesk_spec::FontWeight::Semibold;
  return font;
}

std::vector<std::string> texts(std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("List row title {}", i));
  return out;
}

// One text measured again and again: every call after the first is a hit.
void BM_MeasureTextHit(benchmark::State& state) {
  InstalledTree installed;
  vesk_core::clear_text_metrics_cache();
  const CanvasFont font = inter();
  vesk_core::measure_text("Inbox", font, 13);
  const std::size_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(vesk_core::measure_text("Inbox", font, 13));
  state.counters["allocs_per_hit"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MeasureTextHit);

// Hits spread over `range(0)` resident texts (up to both generations full).
void BM_MeasureTextHitAmong(benchmark::State& state) {
  InstalledTree installed;
  vesk_core::clear_text_metrics_cache();
  const CanvasFont font = inter();
  const std::vector<std::string> all = texts(static_cast<std::size_t>(state.range(0)));
  for (const std::string& text : all) vesk_core::measure_text(text, font, 13);
  // Touch the first generation once, so that every text is in the current one.
  for (const std::string& text : all) vesk_core::measure_text(text, font, 13);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk_core::measure_text(all[i], font, 13));
    if (++i == all.size()) i = 0;
  }
}
BENCHMARK(BM_MeasureTextHitAmong)->Arg(16)->Arg(256)->Arg(1000);

// Texts never seen before (a cycle far larger than both generations): a back-end measurement and
// an insertion each time, with a retirement every 512 calls.
void BM_MeasureTextMiss(benchmark::State& state) {
  InstalledTree installed;
  vesk_core::clear_text_metrics_cache();
  const CanvasFont font = inter();
  const std::vector<std::string> all = texts(8192);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk_core::measure_text(all[i], font, 13));
    if (++i == all.size()) i = 0;
  }
}
BENCHMARK(BM_MeasureTextMiss);

}  // namespace
