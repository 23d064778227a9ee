// The planner database's reads against SQLite driven by hand, on the same WAL file in one run.
// BM_Load reads 10,000 items through Database::load (rows decoded into documents and an ordered
// map); BM_RawLoad steps the same SELECT through sqlite3 and parses each JSON text with
// nlohmann::json. BM_Index maps 100,000 item ids to their receipt through Database::index;
// BM_RawIndex steps the same LEFT JOIN through sqlite3 and copies both columns into a vector,
// BM_RawIndexMap into the same ordered map as the database's result. Compare each pair's times
// of one run: the database should stay within 1.3 times the raw figure.
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace vp = vesk_persistence;
using veskapp::database::Database;
using veskapp::database::ImportItem;
using veskapp::model::Document;
using veskapp::model::Kind;

constexpr std::string_view kServer = "https://dav.example.com/planner/";
constexpr std::string_view kRemoteActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";

// A planner file of `count` items, half of them with a receipt for kServer, opened both as a
// database and as a plain sqlite3 handle. The database is left open at exit: its container's
// signals belong to the thread's reactive runtime, which is gone by the time statics go.
struct Store {
  std::filesystem::path dir;
  Database* database = nullptr;
  sqlite3* raw = nullptr;

  explicit Store(std::size_t count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veskapp-bench-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    vp::Sqlite options;
    options.path = dir / "tarnwick-v1.sqlite";
    auto opened = Database::open(std::move(options));
    if (!opened) std::abort();
    database = new Database(std::move(*opened));
    std::vector<ImportItem> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      Document document = Document::make(fmt::format("{:032x}", i * 2654435761u + 1), Kind::task);
      bool refused = document.set(kRemoteActor, "title", fmt::format("Task number {}", i));
      refused |= document.set(kRemoteActor, "body",
                              fmt::format("Notes for task {}: call, write, follow up.", i));
      refused |= document.set(kRemoteActor, "due", "2026-12-24");
      refused |= document.set(kRemoteActor, "star", i % 3 == 0 ? "1" : "0");
      refused |= document.set(kRemoteActor, "tag:work", "1");
      if (refused) std::abort();
      items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", i)});
    }
    auto imported = database->import_group(kServer, items);
    if (!imported) std::abort();
    for (const auto& item : *imported) {
      if (!item) std::abort();
    }
    // Half of the items keep their receipt.
    if (!database->container().conn()->execute("DELETE FROM planner_receipt WHERE rowid%2=0")) {
      std::abort();
    }
    if (sqlite3_open_v2((dir / "tarnwick-v1.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
      std::abort();
    }
  }
  ~Store() {
    sqlite3_close(raw);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Store& store_of(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Store>> stores;
  auto& store = stores[count];
  if (!store) store = std::make_unique<Store>(count);
  return *store;
}

void BM_Load(benchmark::State& state) {
  Store& store = store_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto loaded = store.database->load();
    if (!loaded || loaded->size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawLoad(benchmark::State& state) {
  Store& store = store_of(static_cast<std::size_t>(state.range(0)));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(store.raw, "SELECT id,json FROM planner_document", -1, &statement,
                         nullptr) != SQLITE_OK) {
    std::abort();
  }
  for (auto _ : state) {
    std::vector<std::pair<std::string, nlohmann::json>> documents;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const auto* json = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      const int json_size = sqlite3_column_bytes(statement, 1);
      documents.emplace_back(id, nlohmann::json::parse(json, json + json_size));
    }
    sqlite3_reset(statement);
    if (documents.size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(documents);
  }
  sqlite3_finalize(statement);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Index(benchmark::State& state) {
  Store& store = store_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto index = store.database->index(kServer);
    if (!index || index->size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawIndex(benchmark::State& state) {
  Store& store = store_of(static_cast<std::size_t>(state.range(0)));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(store.raw,
                         "SELECT d.id,r.validator FROM planner_document d\n"
                         "  LEFT JOIN planner_receipt r ON r.id=d.id AND r.server=?",
                         -1, &statement, nullptr) != SQLITE_OK) {
    std::abort();
  }
  for (auto _ : state) {
    sqlite3_bind_text(statement, 1, kServer.data(), static_cast<int>(kServer.size()),
                      SQLITE_STATIC);
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      std::optional<std::string> validator;
      if (sqlite3_column_type(statement, 1) != SQLITE_NULL) {
        validator.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
      }
      rows.emplace_back(id, std::move(validator));
    }
    sqlite3_reset(statement);
    if (rows.size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(statement);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawIndexMap(benchmark::State& state) {
  Store& store = store_of(static_cast<std::size_t>(state.range(0)));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(store.raw,
                         "SELECT d.id,r.validator FROM planner_document d\n"
                         "  LEFT JOIN planner_receipt r ON r.id=d.id AND r.server=?",
                         -1, &statement, nullptr) != SQLITE_OK) {
    std::abort();
  }
  for (auto _ : state) {
    sqlite3_bind_text(statement, 1, kServer.data(), static_cast<int>(kServer.size()),
                      SQLITE_STATIC);
    veskapp::model::TextMap<std::optional<std::string>> receipts;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      std::optional<std::string> validator;
      if (sqlite3_column_type(statement, 1) != SQLITE_NULL) {
        validator.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
      }
      receipts.insert_or_assign(receipts.end(), std::string(id), std::move(validator));
    }
    sqlite3_reset(statement);
    if (receipts.size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(receipts);
  }
  sqlite3_finalize(statement);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Load)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLoad)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Index)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawIndex)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawIndexMap)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
