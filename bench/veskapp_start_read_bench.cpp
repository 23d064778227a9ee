// The read-ahead worker's path on a planner file of 10,000 tasks (made as the cold-start
// benchmark makes its file): started and taken as the program's first open does, so the time is
// the worker's whole run (reading the rows, decoding the documents, building the scene's index
// and the sidebar's first counts). Release build:
//   build/release/bench/veskapp_start_read_bench
#include "read_ahead.hpp"

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using veskapp::database::Database;
using veskapp::database::ImportItem;
using veskapp::model::Document;
using veskapp::model::Kind;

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

// Writes a planner file of 10,000 tasks in write-ahead-log mode, as the program leaves its file.
void write_planner(const fs::path& file) {
  vesk_persistence::Sqlite options;
  options.path = file;
  options.busy_timeout_ms = 5000;
  options.wal = true;
  options.foreign_keys = true;
  auto opened = Database::open(std::move(options));
  if (!opened) std::abort();
  std::vector<ImportItem> items;
  for (std::size_t i = 0; i < 10'000; ++i) {
    Document document = Document::make(fmt::format("{:032x}", i * 2654435761u + 1), Kind::task);
    constexpr std::string_view kActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";
    bool refused = document.set(kActor, "title", fmt::format("Task number {}", i));
    refused |= document.set(kActor, "body", fmt::format("Notes for task {}.", i));
    if (refused) std::abort();
    items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", i)});
  }
  if (!opened->import_group("https://dav.example.com/planner/", items)) std::abort();
}

const Seed& seed() {
  static const Seed made{fresh_folder()};
  static const fs::path file = [] {
    const fs::path path = made.folder / "tarnwick-v1.sqlite";
    write_planner(path);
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
