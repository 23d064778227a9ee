/*
 * Brings rows held in memory back in line with the database after it was changed by something
 * other than the model. `refresh_held_rows` does the rereading, table by table, and the
 * container's methods wrap it with what must surround it. Unsaved edits are saved or refused
 * beforehand; relation memos are dropped and live queries rerun afterwards, once the held rows are
 * current. Where external changes are watched, the data version is noted so that the same change
 * is not handled twice.
 */
#include <vesk_persistence/container.hpp>

#include "container_inner.hpp"
#include "save_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vesk_persistence {

namespace {

// Held rows are reread in batches of this many keys.
constexpr std::size_t kRefreshBatch = 450;

// A copy of what one table's reread needs, so that the table map is no longer borrowed when
// queries and store hooks run.
struct RefreshJob {
  std::string select;
  std::string table;
  std::function<std::vector<std::uint64_t>()> resident_keys;
  std::function<DbResult<bool>(std::vector<std::vector<Value>>)> replace_rows;
  KeysWhere keys_where;
  std::uint64_t store = 0;
};

DbResult<std::optional<std::int64_t>> read_data_version(ContainerInner& inner) {
  std::optional<std::int64_t> version;
  auto conn = inner.connection.borrow_mut();
  auto done = (*conn)->query("PRAGMA data_version", {}, [&](const Row& row) {
    const Value value = row.get(0);
    const auto* integer = value.if_int();
    version = integer ? std::optional<std::int64_t>(*integer) : std::nullopt;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return version;
}

}  // namespace

// Passes `keep_pending` as false, so held rows with unsaved edits are reread like the others. The
// callers here save or refuse such edits first.
DbResult<bool> ModelContainer::refresh_resident_in(
    const std::optional<std::vector<std::string>>& names) const {
  return refresh_held_rows(*this, names, false);
}

// Returns true when at least one store reported a change. An error ends the loop at once, and
// tables handled before it keep their new rows.
DbResult<bool> refresh_held_rows(const ModelContainer& container,
                                 const std::optional<std::vector<std::string>>& names,
                                 bool keep_pending) {
  const std::shared_ptr<ContainerInner>& inner_ = container.inner();
  // Rows with unsaved changes keep their values: they are not reread, and are handed back to
  // the store as they stand so that the replacement leaves them alone.
  std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> pending;
  if (keep_pending) {
    const auto dirty = inner_->dirty.borrow();
    for (const auto& [store, rows] : dirty->rows_by_store)
      pending[store].insert(rows.begin(), rows.end());
    // Indexing alone adds an empty set when no row of the store was noted; the loop over the jobs
    // takes that as the mark of a store to leave out.
    for (const std::uint64_t store : dirty->whole_stores) pending[store];
  }
  std::vector<RefreshJob> jobs;
  // Runs parallel to `jobs`: the same index means the same table, so both must be filled together.
  std::vector<std::function<std::optional<std::vector<Value>>(std::uint64_t)>> current;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& [store, hooks] : *tables) {
      // The filter compares model table names, while the SQL text is built from the registration's
      // own schema and name.
      if (names && std::find(names->begin(), names->end(), hooks.model_table) == names->end()) {
        continue;
      }
      jobs.push_back(RefreshJob{select_list(hooks), table_sql(hooks.schema, hooks.name),
                                hooks.resident_keys, hooks.replace_rows, keys_where_of(hooks),
                                store});
      current.push_back(hooks.row_values);
    }
  }
  bool changed = false;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    RefreshJob& job = jobs[j];
    const auto kept = pending.find(job.store);
    // A store edited as a whole is left as it stands.
    if (kept != pending.end() && kept->second.empty()) continue;
    // Done even when no rows are held, since remembered blob bytes may be out of date as well.
    inner_->blob_memo.borrow_mut()->forget_store(job.store);
    std::vector<std::uint64_t> keys =
        job.resident_keys ? job.resident_keys() : std::vector<std::uint64_t>();
    std::vector<std::vector<Value>> rows;
    if (kept != pending.end()) {
      // With keys 1, 2 and 3 held and 2 pending, 1 and 3 stay to be read, and the present values
      // of 2 go straight into `rows`.
      std::erase_if(keys, [&](std::uint64_t key) {
        if (!kept->second.contains(key)) return false;
        if (current[j]) {
          if (auto values = current[j](key)) rows.push_back(std::move(*values));
        }
        return true;
      });
    }
    if ((keys.empty() && rows.empty()) || !job.replace_rows) continue;
    // 1000 keys are read as 450, 450 and 100. The store is touched only after the last batch, so a
    // failed read leaves it as it was.
    for (std::size_t start = 0; start < keys.size(); start += kRefreshBatch) {
      const std::size_t count = std::min(kRefreshBatch, keys.size() - start);
      auto [where, parameters] =
          job.keys_where(std::span<const std::uint64_t>(keys).subspan(start, count));
      auto conn = container.conn();
      auto done =
          conn->query(fmt::format("SELECT {} FROM {} WHERE {}", job.select, job.table, where),
                      parameters, [&](const Row& row) {
                        std::vector<Value> values;
                        values.reserve(row.len());
                        for (std::size_t i = 0; i < row.len(); ++i) {
                          values.push_back(row.get(i));
                        }
                        rows.push_back(std::move(values));
                      });
      if (!done) return std::unexpected(std::move(done.error()));
    }
    auto replaced = job.replace_rows(std::move(rows));
    if (!replaced) return std::unexpected(std::move(replaced.error()));
    changed = changed || *replaced;
  }
  return changed;
}

DbResult<void> ModelContainer::refresh_committed_in(
    const std::optional<std::vector<std::string>>& names) const {
  if (has_pending_changes()) {
    return db_error(DbErrorKind::Deny, "refresh committed state before making further model edits");
  }
  if (auto refreshed = refresh_resident_in(names); !refreshed) {
    return std::unexpected(std::move(refreshed.error()));
  }
  if (names) {
    invalidate_relation_memos_of(*names);
    requery_tables(*names);
  } else {
    invalidate_relation_memos();
    requery_all();
  }
  // Without noting the version here, the next `check_external` would take the change just handled
  // for a new one.
  if (inner_->watch_external) {
    auto version = read_data_version(*inner_);
    if (!version) return std::unexpected(std::move(version.error()));
    inner_->data_version = *version;
  }
  // Reached only when every step has succeeded. After a failure a set flag stays set, and the next
  // save pass tries the refresh again.
  inner_->refresh_pending = false;
  if (inner_->last_error.get_untracked().has_value()) inner_->last_error.set(std::nullopt);
  return {};
}

DbResult<void> ModelContainer::rescan() const {
  // The reread replaces held rows whether edited or not, so edits have to reach the database
  // first.
  if (auto saved = save(); !saved) return std::unexpected(std::move(saved.error()));
  inner_->blob_memo.borrow_mut()->clear();
  if (auto refreshed = refresh_resident_in(std::nullopt); !refreshed) {
    return std::unexpected(std::move(refreshed.error()));
  }
  invalidate_relation_memos();
  requery_all();
  if (inner_->watch_external) {
    auto version = read_data_version(*inner_);
    if (!version) return std::unexpected(std::move(version.error()));
    inner_->data_version = *version;
  }
  return {};
}

DbResult<bool> ModelContainer::check_external() const {
  if (!inner_->watch_external) return false;
  auto version = read_data_version(*inner_);
  if (!version) return std::unexpected(std::move(version.error()));
  if (!*version || inner_->data_version == *version) return false;
  if (auto saved = save(); !saved) return std::unexpected(std::move(saved.error()));
  if (auto refreshed = refresh_resident_in(std::nullopt); !refreshed) {
    return std::unexpected(std::move(refreshed.error()));
  }
  invalidate_relation_memos();
  requery_all();
  // Stored last, and as read before the reread. After a failure the old number makes the next
  // check try again, and a commit that lands during the reread shows up as a newer number next
  // time.
  inner_->data_version = *version;
  return true;
}

}  // namespace vesk_persistence
