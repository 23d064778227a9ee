// The read-ahead worker's path on a planner file of 10,000 tasks (made as the cold-start
// benchmark makes its file): started and taken as the program's first open does, so the time is
// the worker's whole run (reading the rows, decoding the documents, building the scene's index
// and the sidebar's first counts). Release build:
//   build/release/bench/veskapp_start_read_bench
#include "read_ahead.hpp"
#include "veskapp_start_seed.hpp"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Seed {
  fs::path folder;
  ~Seed() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

fs::path fresh_folder() {
  std::string pattern = (fs::temp_directory_path() / "veskapp-start-read-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

const Seed& seed() {
  static const Seed made{fresh_folder()};
  static const fs::path file = [] {
    const fs::path path = made.folder / "tarnwick-v1.sqlite";
    if (!veskapp_bench::write_start_planner(path)) std::abort();
    return path;
  }();
  (void)file;
  return made;
}

void BM_ReadAheadOfTenThousandTasks(benchmark::State& state) {
  const fs::path file = seed().folder / "tarnwick-v1.sqlite";
  for (auto _ : state) {
    veskapp::detail::Reading::start(file, "2026-12-16");
    auto reading = veskapp::detail::Reading::take(file);
    if (!reading) std::abort();
    auto preload = std::move(*reading).still_current();
    if (!preload || preload->items().size() != 10'000) std::abort();
    benchmark::DoNotOptimize(preload);
  }
}
BENCHMARK(BM_ReadAheadOfTenThousandTasks)->Unit(benchmark::kMillisecond);

}  // namespace
