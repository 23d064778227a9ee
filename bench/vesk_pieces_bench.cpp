// Costs of keyed item sources: hashing keys into row tokens, and refreshing a connection of many
// rows (one key call and one hash per row).
#include <vesk_pieces/structure/items.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::structure;

void BM_KeyTokenOfAnId(benchmark::State& state) {
  const std::string key(static_cast<std::size_t>(state.range(0)), 'k');
  for (auto _ : state) benchmark::DoNotOptimize(key_token(key));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyTokenOfAnId)->Arg(16)->Arg(72)->Arg(1024);

void BM_RefreshRows(benchmark::State& state) {
  std::vector<std::string> ids;
  for (int i = 0; i < state.range(0); ++i) ids.push_back("document-" + std::to_string(i));
  auto conn = connect(items([&] { return ids; }, [](const std::string& id) { return id; }));
  for (auto _ : state) benchmark::DoNotOptimize(conn->refresh());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefreshRows)->Arg(100)->Arg(10000);

}  // namespace
