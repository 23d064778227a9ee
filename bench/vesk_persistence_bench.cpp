// Live queries: BM_Requery saves a one-row edit that a predicate query (a tenth of the rows,
// sorted) reads, so the pass re-runs the query; BM_RawRequery runs the same UPDATE and then
// steps the same compiled SELECT through sqlite3. The ratio should stay within 1.5 and flat as N
// grows. BM_MarkPerChange is the cost of one field change with 1,000 live queries on the table
// (none of which reads the field, so each is looked at).
//
// BM_CacheLoad and BM_RawLoad: every row of a table loaded (see there).
//
// The save pass against SQLite driven by hand. Each pair writes the same N rows to a fresh WAL
// file: the Save* case through the model store and one save pass, the Raw* case through one
// prepared statement stepped once per row inside one transaction. Inserts are N new rows of three
// columns; updates set one field of each of N saved rows to a value of its own. Compare the
// pairs' times of one run: the save pass should stay within 1.3 times the raw figure. The
// counter "cpu_ms" is the CPU time of the same timed part: on a shared machine the commit's wait
// for the disk swings the wall-clock figures far more than either side's own work does.
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/live_query.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/queries/snapshot.hpp>

#include <vesk_model/change.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace vp = vesk_persistence;
using vesk_model::Keyed;
using vp::Value;

struct Item {
  std::int64_t id = 0;
  std::string title;
  std::int64_t rank = 0;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  vesk_model::AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const vesk_model::AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    return {
        "items",
        {{"id", "id", "INTEGER", true}, {"title", "title", "TEXT"}, {"rank", "rank", "INTEGER"}}};
  }
  std::vector<Value> to_row() const { return {Value(id), Value(title), Value(rank)}; }
  static vp::DbResult<Item> from_row(const vp::Row& row) {
    Item item;
    item.id = row.get(0).as_int().value_or(0);
    if (const Value cell = row.get(1); const auto* text = cell.if_text()) item.title = *text;
    item.rank = row.get(2).as_int().value_or(0);
    return item;
  }
};

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::filesystem::path file() { return path_ / fmt::format("db{}.sqlite", ++count_); }

 private:
  std::filesystem::path path_;
  int count_ = 0;
};

vp::ModelContainer open_container(const std::filesystem::path& path) {
  vp::Sqlite options;
  options.path = path;
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<Item>());
  auto container = vp::ModelContainer::open_with(std::move(options), std::move(registrations));
  if (!container) std::abort();
  container->set_autosave(false);
  // Every row stays resident, so that updates reach all N of them.
  container->set_cache_limit(std::numeric_limits<std::size_t>::max());
  return std::move(*container);
}

void insert_rows(vesk_model::Store<Keyed<Item>>& store, std::int64_t n) {
  for (std::int64_t i = 1; i <= n; ++i) {
    Item item{i, fmt::format("title {}", i), i};
    store.restructure(static_cast<std::uint64_t>(i), "create", vesk_model::Op::Insert,
                      [&](Keyed<Item>& rows) { rows.upsert(std::move(item)); });
  }
}

void set_titles(vesk_model::Store<Keyed<Item>>& store, std::int64_t n, int round) {
  for (std::int64_t i = 1; i <= n; ++i) {
    store.write_field(static_cast<std::uint64_t>(i), "title",
                      [&](Item& item) { item.title = fmt::format("edit {} {}", round, i); });
  }
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The wall-clock seconds `f` takes; with `cpu`, its thread's CPU seconds are added there. The
// CPU figure leaves out the commit's wait for the disk, which swings a lot on a busy machine.
template <typename F>
double seconds(F&& f, double* cpu = nullptr) {
  const double cpu_start = thread_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  f();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu != nullptr) *cpu += thread_cpu_seconds() - cpu_start;
  return wall;
}

// Reports the CPU time of the timed parts as "cpu_ms", milliseconds per iteration.
void report_cpu(benchmark::State& state, double cpu) {
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_SaveInsert(benchmark::State& state) {
  const auto n = state.range(0);
  Folder folder;
  double cpu = 0;
  for (auto _ : state) {
    auto container = open_container(folder.file());
    auto store = vp::cache<Item>(container);
    insert_rows(store, n);
    state.SetIterationTime(seconds(
        [&] {
          if (!container.save()) std::abort();
        },
        &cpu));
  }
  report_cpu(state, cpu);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SaveUpdate(benchmark::State& state) {
  const auto n = state.range(0);
  Folder folder;
  auto container = open_container(folder.file());
  auto store = vp::cache<Item>(container);
  insert_rows(store, n);
  if (!container.save()) std::abort();
  int round = 0;
  double cpu = 0;
  for (auto _ : state) {
    set_titles(store, n, ++round);
    state.SetIterationTime(seconds(
        [&] {
          if (!container.save()) std::abort();
        },
        &cpu));
  }
  report_cpu(state, cpu);
  state.SetItemsProcessed(state.iterations() * n);
}

// The same table on a like file, written by hand.
sqlite3* open_raw(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::abort();
  }
  sqlite3_exec(db,
               "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; CREATE TABLE items (id "
               "INTEGER, title TEXT, rank INTEGER, PRIMARY KEY (id))",
               nullptr, nullptr, nullptr);
  return db;
}

void run_prepared(sqlite3* db, const char* sql, std::int64_t n, int round, bool insert) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  for (std::int64_t i = 1; i <= n; ++i) {
    const std::string title =
        insert ? fmt::format("title {}", i) : fmt::format("edit {} {}", round, i);
    if (insert) {
      sqlite3_bind_int64(statement, 1, i);
      sqlite3_bind_text(statement, 2, title.data(), static_cast<int>(title.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(statement, 3, i);
    } else {
      sqlite3_bind_text(statement, 1, title.data(), static_cast<int>(title.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(statement, 2, i);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_RawInsert(benchmark::State& state) {
  const auto n = state.range(0);
  Folder folder;
  double cpu = 0;
  for (auto _ : state) {
    sqlite3* db = open_raw(folder.file());
    state.SetIterationTime(seconds(
        [&] {
          run_prepared(db, "INSERT INTO items (id, title, rank) VALUES (?, ?, ?)", n, 0, true);
        },
        &cpu));
    sqlite3_close(db);
  }
  report_cpu(state, cpu);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_RawUpdate(benchmark::State& state) {
  const auto n = state.range(0);
  Folder folder;
  sqlite3* db = open_raw(folder.file());
  run_prepared(db, "INSERT INTO items (id, title, rank) VALUES (?, ?, ?)", n, 0, true);
  int round = 0;
  double cpu = 0;
  for (auto _ : state) {
    ++round;
    state.SetIterationTime(seconds(
        [&] { run_prepared(db, "UPDATE items SET title = ? WHERE id = ?", n, round, false); },
        &cpu));
  }
  sqlite3_close(db);
  report_cpu(state, cpu);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Requery(benchmark::State& state) {
  namespace q = vesk_persistence::queries;
  const auto n = state.range(0);
  Folder folder;
  auto container = open_container(folder.file());
  auto store = vp::cache<Item>(container);
  insert_rows(store, n);
  if (!container.save()) std::abort();
  auto query = vp::live::keys_of<Item>(
      container, q::Fetch{}.filter(q::Pred::lt("rank", Value(n / 10))).sort(q::Sort::desc("rank")));
  std::int64_t round = 0;
  for (auto _ : state) {
    // Moves row 1 in and out of the answer.
    const std::int64_t rank = ++round % 2 == 0 ? 1 : n;
    store.write_field(1, "rank", [&](Item& item) { item.rank = rank; });
    state.SetIterationTime(seconds([&] {
      if (!container.save()) std::abort();
    }));
  }
  if (query.version() == 0) std::abort();
}

void BM_RawRequery(benchmark::State& state) {
  namespace q = vesk_persistence::queries;
  const auto n = state.range(0);
  Folder folder;
  const auto path = folder.file();
  {
    auto container = open_container(path);
    auto store = vp::cache<Item>(container);
    insert_rows(store, n);
    if (!container.save()) std::abort();
  }
  vp::SqlSnapshot snapshot;
  snapshot.tables.push_back({"items", "\"items\"", "id", std::nullopt, std::nullopt, "id"});
  const auto compiled = q::compile_fetch(
      "items", q::Fetch{}.filter(q::Pred::lt("rank", Value(n / 10))).sort(q::Sort::desc("rank")),
      snapshot);
  if (!compiled) std::abort();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v3(db, "UPDATE \"items\" SET \"rank\" = ? WHERE \"id\" = ?", -1,
                     SQLITE_PREPARE_PERSISTENT, &update, nullptr);
  sqlite3_prepare_v3(db, compiled->first.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr);
  std::int64_t round = 0;
  std::vector<std::uint64_t> keys;
  for (auto _ : state) {
    const std::int64_t rank = ++round % 2 == 0 ? 1 : n;
    state.SetIterationTime(seconds([&] {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_bind_int64(update, 1, rank);
      sqlite3_bind_int64(update, 2, 1);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      sqlite3_reset(update);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      keys.clear();
      sqlite3_bind_int64(select, 1, n / 10);
      while (sqlite3_step(select) == SQLITE_ROW) {
        keys.push_back(static_cast<std::uint64_t>(sqlite3_column_int64(select, 0)));
      }
      sqlite3_reset(select);
    }));
  }
  sqlite3_finalize(update);
  sqlite3_finalize(select);
  sqlite3_close(db);
}

void BM_MarkPerChange(benchmark::State& state) {
  namespace q = vesk_persistence::queries;
  Folder folder;
  auto container = open_container(folder.file());
  auto store = vp::cache<Item>(container);
  insert_rows(store, 10);
  if (!container.save()) std::abort();
  std::vector<vp::LiveQuery> queries;
  for (int i = 0; i < 1000; ++i) {
    queries.push_back(vp::live::keys_of<Item>(
        container, q::Fetch{}.filter(q::Pred::eq("rank", Value(i))).sort(q::Sort::asc("rank"))));
  }
  int round = 0;
  for (auto _ : state) {
    store.write_field(1, "title", [&](Item& item) { item.title = (++round % 2) ? "a" : "b"; });
  }
  state.SetItemsProcessed(state.iterations());
}

// Loading every row of a table into a fresh container's cache (the row cache's one-statement
// load of the whole table) against stepping SELECT over the whole table into a vector of the
// same rows. The ratio should stay within 1.5 and flat as N grows. BM_CacheLoadByKeys loads the
// same rows by naming every key (batches of keys), for comparison.
void cache_load(benchmark::State& state, bool by_keys) {
  const auto n = state.range(0);
  Folder folder;
  const auto path = folder.file();
  {
    auto container = open_container(path);
    auto store = vp::cache<Item>(container);
    insert_rows(store, n);
    if (!container.save()) std::abort();
  }
  std::vector<std::uint64_t> keys;
  for (std::int64_t i = 1; i <= n; ++i) {
    keys.push_back(vesk_model::Key::integer(static_cast<std::uint64_t>(i)).handle());
  }
  double cpu = 0;
  for (auto _ : state) {
    auto container = open_container(path);
    auto store = vp::cache<Item>(container);
    state.SetIterationTime(seconds(
        [&] {
          if (!(by_keys ? container.fault_into(store.key(), keys)
                        : container.fault_all(store.key()))) {
            std::abort();
          }
        },
        &cpu));
    if (store.with_untracked([](const Keyed<Item>& rows) { return rows.len(); }) !=
        static_cast<std::size_t>(n)) {
      std::abort();
    }
  }
  report_cpu(state, cpu);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_CacheLoad(benchmark::State& state) {
  cache_load(state, false);
}

void BM_CacheLoadByKeys(benchmark::State& state) {
  cache_load(state, true);
}

void BM_RawLoad(benchmark::State& state) {
  const auto n = state.range(0);
  Folder folder;
  const auto path = folder.file();
  {
    sqlite3* db = open_raw(path);
    run_prepared(db, "INSERT INTO items (id, title, rank) VALUES (?, ?, ?)", n, 0, true);
    sqlite3_close(db);
  }
  double cpu = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<Item> rows;
    state.SetIterationTime(seconds([&] {
      sqlite3_stmt* select = nullptr;
      sqlite3_prepare_v3(db, "SELECT id, title, rank FROM items", -1, 0, &select, nullptr);
      while (sqlite3_step(select) == SQLITE_ROW) {
        Item item;
        item.id = sqlite3_column_int64(select, 0);
        item.title.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                          static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
        item.rank = sqlite3_column_int64(select, 2);
        rows.push_back(std::move(item));
      }
      sqlite3_finalize(select);
    }, &cpu));
    if (rows.size() != static_cast<std::size_t>(n)) std::abort();
    sqlite3_close(db);
  }
  report_cpu(state, cpu);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_CacheLoad)
    ->Arg(100'000)
    ->Arg(400'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheLoadByKeys)
    ->Arg(100'000)
    ->Arg(400'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLoad)
    ->Arg(100'000)
    ->Arg(400'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requery)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRequery)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkPerChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveInsert)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUpdate)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(64'000)
    ->Arg(256'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawUpdate)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(64'000)
    ->Arg(256'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
