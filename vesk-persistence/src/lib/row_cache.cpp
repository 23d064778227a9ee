/*
 * Moves rows between the database and the in-memory stores: loads those that are missing, evicts
 * rows above the cache limit, and runs small queries for keys or a single number. Loads copy a
 * table's hooks first and run with the table map free, then hand the loaded keys to the limit
 * check so that it does not evict them again. Rows with unsaved changes shape both directions:
 * deleted ones are not loaded back, and edited ones are not evicted. The key and number queries
 * leave the stores alone.
 */
#include <vesk_persistence/container.hpp>

#include "container_inner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_set>

namespace vesk_persistence {

namespace {

constexpr std::size_t kLoadBatch = 450;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A sum that wrapped round would give a tiny threshold and start an eviction at nearly every load;
// this one stops at the largest value.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > kNoLimit - b ? kNoLimit : a + b;
}

}  // namespace

namespace {

// What a load needs of a table's registration, copied so that the table map is not borrowed
// while rows arrive.
struct RowCacheLoader {
  std::string select;
  std::string table_text;
  std::function<bool(std::uint64_t)> holds;
  std::function<DbResult<std::vector<std::uint64_t>>(std::vector<std::vector<Value>>)> load_rows;
  decltype(TableHooks::load_from) load_from;

  explicit RowCacheLoader(const TableHooks& hooks)
      : select(select_list(hooks)),
        table_text(table_sql(hooks.schema, hooks.name)),
        holds(hooks.holds),
        load_rows(hooks.load_rows),
        load_from(hooks.load_from) {}

  // When false, `fault_into` and `fault_all` return success without loading anything.
  bool can_load() const { return load_from || load_rows; }

  // Runs the statement and makes the rows it reads resident, leaving out the rows the store
  // holds and those `skip` names; gives the keys loaded. A registration without `load_from`
  // loads every row read (the batches ask only for rows not held).
  DbResult<std::vector<std::uint64_t>> load(const ModelContainer& container, std::string_view sql,
                                            const std::vector<Value>& parameters,
                                            const std::function<bool(std::uint64_t)>& skip,
                                            std::size_t expected) const {
    // `load_from` runs the query itself through the function given to it and takes each row as it
    // arrives, so the result is not collected in between.
    if (load_from) {
      return load_from(
          [&](const std::function<void(const Row&)>& row) {
            auto conn = container.conn();
            // Only the SQLite driver can hand out rows in place. Other connections give a null
            // pointer here and take the general `query`.
            if (auto* driver = dynamic_cast<SqliteConn*>(&*conn)) {
              return driver->query_in_place(sql, parameters, row);
            }
            return conn->query(sql, parameters, row);
          },
          skip, expected);
    }
    std::vector<std::vector<Value>> rows;
    rows.reserve(expected);
    {
      // The connection is let go at the end of this statement, before `load_rows` runs. `skip` is
      // not consulted on this path.
      auto done = container.conn()->query(sql, parameters, [&](const Row& row) {
        std::vector<Value> values;
        values.reserve(row.len());
        for (std::size_t i = 0; i < row.len(); ++i) values.push_back(row.get(i));
        rows.push_back(std::move(values));
      });
      if (!done) return std::unexpected(std::move(done.error()));
    }
    return load_rows(std::move(rows));
  }
};

}  // namespace

// Makes the named rows resident where they are not yet. An unknown table, or keys that are all
// held or deleted, count as success.
DbResult<void> ModelContainer::fault_into(std::uint64_t table,
                                          std::span<const std::uint64_t> keys) const {
  std::optional<RowCacheLoader> loader;
  KeysWhere keys_where;
  {
    const auto tables = inner_->tables.borrow();
    const auto found = tables->find(table);
    if (found == tables->end()) return {};
    loader.emplace(found->second);
    keys_where = keys_where_of(found->second);
  }
  std::vector<std::uint64_t> wanted;
  {
    const auto dirty = inner_->dirty.borrow();
    for (const std::uint64_t key : keys) {
      if (loader->holds && loader->holds(key)) continue;
      const auto state = dirty->rows.find({table, key});
      // The database still has a row whose delete is unsaved, and loading it would bring it back.
      if (state != dirty->rows.end() && std::holds_alternative<DirtyDeleted>(state->second)) {
        continue;
      }
      wanted.push_back(key);
    }
  }
  if (wanted.empty() || !loader->can_load()) return {};
  std::vector<std::uint64_t> loaded;
  for (std::size_t start = 0; start < wanted.size(); start += kLoadBatch) {
    const std::size_t count = std::min(kLoadBatch, wanted.size() - start);
    auto [where, parameters] =
        keys_where(std::span<const std::uint64_t>(wanted).subspan(start, count));
    // No `skip` is needed, as `wanted` has already lost the held and deleted keys.
    auto keys_loaded = loader->load(
        *this, fmt::format("SELECT {} FROM {} WHERE {}", loader->select, loader->table_text, where),
        parameters, {}, count);
    if (!keys_loaded) return std::unexpected(std::move(keys_loaded.error()));
    loaded.insert(loaded.end(), keys_loaded->begin(), keys_loaded->end());
  }
  // Only keys that were asked for are protected from the eviction that follows; others the loader
  // reports remain open to it.
  const std::unordered_set<std::uint64_t> wanted_set(wanted.begin(), wanted.end());
  std::erase_if(loaded, [&](std::uint64_t key) { return !wanted_set.contains(key); });
  enforce_cache_limit(table, loaded, false);
  return {};
}

DbResult<void> ModelContainer::fault_all(std::uint64_t table) const {
  std::optional<RowCacheLoader> loader;
  {
    const auto tables = inner_->tables.borrow();
    const auto found = tables->find(table);
    if (found == tables->end()) return {};
    loader.emplace(found->second);
  }
  if (!loader->can_load()) return {};
  // Without `load_from` there is no way to leave out held or deleted rows, and a whole-table read
  // would include both.
  if (!loader->load_from) {
    return db_error(DbErrorKind::Unsupported,
                    fmt::format("the table {} cannot be loaded whole", loader->table_text));
  }
  // Rows deleted in memory stay deleted until the save pass writes the delete.
  std::unordered_set<std::uint64_t> deleted;
  {
    const auto dirty = inner_->dirty.borrow();
    if (const auto noted = dirty->rows_by_store.find(table); noted != dirty->rows_by_store.end()) {
      for (const std::uint64_t key : noted->second) {
        const auto state = dirty->rows.find({table, key});
        if (state != dirty->rows.end() && std::holds_alternative<DirtyDeleted>(state->second)) {
          deleted.insert(key);
        }
      }
    }
  }
  // Left empty when nothing is deleted, which tells the loader that there is nothing to leave out.
  std::function<bool(std::uint64_t)> skip;
  if (!deleted.empty()) skip = [&](std::uint64_t key) { return deleted.contains(key); };
  // Room for every row is made before the first arrives: a vector grown row by row would
  // write each row twice and take about twice the fresh memory.
  std::size_t expected = 0;
  {
    // The count only sizes the memory. With no positive count `expected` stays 0 and the load
    // still runs.
    auto counted = conn()->query(fmt::format("SELECT count(*) FROM {}", loader->table_text), {},
                                 [&](const Row& row) {
                                   if (const auto count = row.get(0).as_int(); count && *count > 0) {
                                     expected = static_cast<std::size_t>(*count);
                                   }
                                 });
    if (!counted) return std::unexpected(std::move(counted.error()));
  }
  auto loaded =
      loader->load(*this, fmt::format("SELECT {} FROM {}", loader->select, loader->table_text), {},
                   skip, expected);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // All rows just loaded are protected, so a table larger than the limit stays above it for now.
  enforce_cache_limit(table, *loaded, false);
  return {};
}

// Evicts rows once a table has grown well past the limit, not at each row above it. With a limit
// of 1000 the slack is 1000 / 8 = 125, so the first eviction starts above 1125 rows. At 1200 rows
// it asks for 200 to go; if they do, the next threshold is 1000 + 125 = 1125. If none can go, it
// is 1200 + 150 = 1350, so the same rows are not searched again at every load. `forced` ignores
// threshold and slack and acts on any excess.
void ModelContainer::enforce_cache_limit(std::uint64_t table,
                                         std::span<const std::uint64_t> protected_keys,
                                         bool forced) const {
  const std::size_t limit = inner_->row_cache_limit;
  if (limit == kNoLimit) return;
  std::function<std::size_t()> resident_count;
  std::function<std::vector<std::uint64_t>()> resident_keys;
  std::function<std::size_t(std::span<const std::uint64_t>, std::size_t)> evict;
  {
    const auto tables = inner_->tables.borrow();
    const auto found = tables->find(table);
    if (found == tables->end()) return;
    resident_count = found->second.resident_count;
    resident_keys = found->second.resident_keys;
    evict = found->second.evict;
  }
  if (!resident_count || !resident_keys || !evict) return;
  const std::size_t resident = resident_count();
  const std::size_t slack = forced ? 0 : std::clamp<std::size_t>(limit / 8, 64, 4096);
  {
    // The threshold is raised before the search, so that the early return for a store edited as a
    // whole also leaves one behind. A save pass clears the thresholds afterwards, since written
    // rows may then be evicted.
    auto thresholds = inner_->eviction_thresholds.borrow_mut();
    const auto threshold = thresholds->find(table);
    if (forced) {
      if (resident <= limit) return;
    } else if (threshold != thresholds->end()) {
      if (resident <= threshold->second) return;
    } else if (resident <= saturating_add(limit, slack)) {
      return;
    }
    (*thresholds)[table] =
        saturating_add(resident, std::max<std::size_t>(1, std::max(slack, resident / 8)));
  }
  const std::vector<std::uint64_t> keys = resident_keys();
  std::vector<std::uint64_t> candidates;
  {
    const auto dirty = inner_->dirty.borrow();
    // Each row of such a store may carry unsaved edits, so none is a candidate.
    if (std::find(dirty->whole_stores.begin(), dirty->whole_stores.end(), table) !=
        dirty->whole_stores.end()) {
      return;
    }
    const std::unordered_set<std::uint64_t> spared(protected_keys.begin(), protected_keys.end());
    for (const std::uint64_t key : keys) {
      // The save pass reads a dirty row's values from its store, so evicting the row before then
      // would lose the edit.
      if (spared.contains(key) || dirty->rows.contains({table, key})) continue;
      candidates.push_back(key);
    }
  }
  // Counted over all held rows, not just the candidates, so fewer rows than this may be free to
  // go.
  const std::size_t excess = keys.size() > limit ? keys.size() - limit : 0;
  const std::size_t evicted = evict(candidates, excess);
  if (evicted > 0) {
    // `evict` reports a number, not which rows went, so the store is asked again. Without a
    // `holds` hook every candidate counts as gone.
    std::function<bool(std::uint64_t)> holds;
    {
      const auto tables = inner_->tables.borrow();
      const auto found = tables->find(table);
      if (found != tables->end()) holds = found->second.holds;
    }
    std::vector<std::uint64_t> gone;
    for (const std::uint64_t key : candidates) {
      if (!holds || !holds(key)) gone.push_back(key);
    }
    auto memo = inner_->blob_memo.borrow_mut();
    if (memo->len() > 0) {
      for (const std::uint64_t key : gone) memo->forget_row(table, key);
    }
  }
  const std::size_t left = resident > evicted ? resident - evicted : 0;
  (*inner_->eviction_thresholds.borrow_mut())[table] =
      saturating_add(std::max(limit, left), std::max<std::size_t>(1, std::max(slack, left / 8)));
}

// A limit of 0 becomes 1. The ids are copied first because `enforce_cache_limit` borrows the table
// map itself, and the new limit is applied at once.
void ModelContainer::set_cache_limit(std::size_t limit) const {
  inner_->row_cache_limit = std::max<std::size_t>(limit, 1);
  std::vector<std::uint64_t> ids;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& entry : *tables) ids.push_back(entry.first);
  }
  for (const std::uint64_t id : ids) enforce_cache_limit(id, {}, true);
}

std::size_t ModelContainer::cache_limit() const {
  return inner_->row_cache_limit;
}

// If the save fails, nothing is disposed and the participant stays. The disposers are copied out
// so that they run with the table map free.
DbResult<void> ModelContainer::worker_dispose_caches() const {
  // Rows with unsaved edits would be skipped by the next pass once dropped: write them first.
  if (auto saved = save(); !saved) return saved;
  std::vector<std::function<void()>> disposers;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& entry : *tables) {
      if (entry.second.dispose) disposers.push_back(entry.second.dispose);
    }
  }
  for (const auto& dispose : disposers) dispose();
  set_participant(nullptr);
  return {};
}

// Reads the first column of each row. Values that are no handle are left out, so the result can be
// shorter than the number of rows.
DbResult<std::vector<std::uint64_t>> ModelContainer::select_ids_checked(
    std::string_view sql, const std::vector<Value>& parameters) const {
  std::vector<std::uint64_t> keys;
  auto done = conn()->query(sql, parameters, [&](const Row& row) {
    if (const auto key = value_to_handle(row.get(0))) keys.push_back(*key);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return keys;
}

DbResult<std::vector<std::uint64_t>> ModelContainer::select_id_column_checked(
    std::string_view sql) const {
  return select_ids_checked(sql, {});
}

// A failed query gives an empty list, just as one without rows does; only `last_error` tells them
// apart, and success does not clear it.
std::vector<std::uint64_t> ModelContainer::select_id_column(
    std::string_view sql, const std::vector<Value>& parameters) const {
  auto keys = select_ids_checked(sql, parameters);
  if (!keys) {
    inner_->last_error.set(to_string(keys.error()));
    return {};
  }
  return std::move(*keys);
}

// The last row decides. An integer 3 becomes 3.0, while NULL or text gives no value, as does a
// query without rows. A failure gives no value either, but sets `last_error`.
std::optional<double> ModelContainer::select_real(std::string_view sql,
                                                  const std::vector<Value>& parameters) const {
  std::optional<double> reading;
  bool any = false;
  auto done = conn()->query(sql, parameters, [&](const Row& row) {
    any = true;
    const Value value = row.get(0);
    if (const auto* integer = value.if_int()) {
      reading = static_cast<double>(*integer);
    } else if (const auto* real = value.if_real()) {
      reading = *real;
    } else {
      reading = std::nullopt;
    }
  });
  if (!done) {
    inner_->last_error.set(to_string(done.error()));
    return std::nullopt;
  }
  return any ? reading : std::nullopt;
}

}  // namespace vesk_persistence
