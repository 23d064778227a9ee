#include "save_pass.hpp"

#include <vesk_persistence/model.hpp>

#include <vesk_log/log.hpp>
#include <vesk_model/change.hpp>
#include <vesk_reactive/flush.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <unordered_set>

namespace vesk_persistence {

namespace {

// At most this many values are bound to one statement, unless one row alone has more.
constexpr std::size_t kMaxBound = 900;

std::string placeholders(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "?";
  }
  return out;
}

Condition row_condition(const TableHooks& table, std::uint64_t row) {
  return table.key_where ? table.key_where(row) : Condition("0", {});
}

void add_deleted(const TableHooks& table, std::uint64_t store, std::uint64_t row,
                 std::vector<Batch>& work, BatchIndex& index) {
  if (table.key_columns.size() == 1) {
    join_batch(work, index, store, std::nullopt, row);
    return;
  }
  Condition condition = row_condition(table, row);
  work.emplace_back(FinishedStatement{
      fmt::format("DELETE FROM {} WHERE {}", table_sql(table.schema, table.name), condition.first),
      std::move(condition.second)});
}

// One table's inserted rows: their handles are the plan's insert list `list`.
struct InsertRun {
  std::uint64_t table = 0;
  std::uint32_t list = 0;
};

// Writes one table's inserted rows as upserts of as many rows as fit the bound values: the full
// chunks one step (one prepared statement stepped once per chunk), the rest another. The rows'
// values are read as the steps run, a chunk at a time, so that no pass holds all of them.
void expand_inserts(const InsertRun& run, std::size_t rows, const TableHooks& table,
                    std::vector<SaveStep>& out) {
  const std::size_t columns = std::max<std::size_t>(1, table.columns.size());
  const std::size_t chunk = std::max<std::size_t>(1, kMaxBound / columns);
  const std::size_t full = rows / chunk;
  const auto step = [&](std::size_t first, std::size_t end, std::size_t groups) {
    SaveStep inserts{
        upsert_sql(table, std::min(chunk, end - first)), {}, groups, false, first, end};
    inserts.inserted = true;
    inserts.list = run.list;
    inserts.store = run.table;
    inserts.chunk_rows = chunk;
    out.push_back(std::move(inserts));
  };
  if (full > 0) step(0, full * chunk, full);
  if (rows > full * chunk) step(full * chunk, rows, 1);
}

// Turns the delete list into statements, moving the values out of it.
void expand(std::vector<Batch>& work, const TableRegistry& tables, std::vector<SaveStep>& out) {
  std::uint64_t named_table = 0;
  std::string table_name;
  bool named = false;
  for (Batch& batch : work) {
    if (auto* finished = std::get_if<FinishedStatement>(&batch)) {
      out.emplace_back(std::move(finished->sql), std::move(finished->parameters));
      continue;
    }
    // The delete list holds no inserts.
    if (std::holds_alternative<InsertGroup>(batch)) continue;
    auto& keyed = std::get<KeyedBatch>(batch);
    const auto table = tables.find(keyed.table);
    if (table == tables.end() || keyed.rows.empty()) continue;
    const TableHooks& hooks = table->second;
    if (!named || keyed.table != named_table) {
      named = true;
      named_table = keyed.table;
      table_name = table_sql(hooks.schema, hooks.name);
    }
    if (keyed.rows.size() == 1) {
      Condition condition = row_condition(hooks, keyed.rows.front());
      if (keyed.statement) {
        std::vector<Value> parameters = std::move(keyed.statement->second);
        for (Value& value : condition.second) parameters.push_back(std::move(value));
        out.emplace_back(fmt::format("UPDATE {} SET {} WHERE {}", table_name,
                                     keyed.statement->first, condition.first),
                         std::move(parameters));
      } else {
        out.emplace_back(fmt::format("DELETE FROM {} WHERE {}", table_name, condition.first),
                         std::move(condition.second));
      }
      continue;
    }
    const std::string key = ident(hooks.key_columns.front());
    const std::size_t set_count = keyed.statement ? keyed.statement->second.size() : 0;
    const std::size_t chunk =
        set_count >= kMaxBound ? 1 : std::max<std::size_t>(1, kMaxBound - set_count);
    for (std::size_t start = 0; start < keyed.rows.size(); start += chunk) {
      const std::size_t end = std::min(keyed.rows.size(), start + chunk);
      std::vector<Value> parameters;
      if (keyed.statement) parameters = keyed.statement->second;
      for (std::size_t r = start; r < end; ++r) parameters.push_back(key_param(keyed.rows[r]));
      if (keyed.statement) {
        out.emplace_back(fmt::format("UPDATE {} SET {} WHERE {} IN ({})", table_name,
                                     keyed.statement->first, key, placeholders(end - start)),
                         std::move(parameters));
      } else {
        out.emplace_back(fmt::format("DELETE FROM {} WHERE {} IN ({})", table_name, key,
                                     placeholders(end - start)),
                         std::move(parameters));
      }
    }
  }
}

// The SET clause of one table's updates that write one list of columns, with the texts built
// from it once.
struct SetShape {
  std::uint64_t store = 0;
  std::vector<std::size_t> positions;
  std::string set;
  std::string table_name;
  // The key column; and the whole update of one row, when the table's row condition is the key
  // column alone (else each row's condition is asked for).
  std::string key;
  std::optional<std::string> one_row;
};

// Rows of one table given the same columns and values, written by one UPDATE. The values are
// `count` values of the pass's value pool from `first` on, followed there by the first row's key.
struct UpdateBatch {
  std::uint32_t shape = 0;
  std::uint64_t hash = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t row = 0;
  // Rows that joined the first one.
  std::vector<std::uint64_t> more;
};

using Write = std::variant<FinishedStatement, InsertRun, UpdateBatch>;

// The positions in the write list of update batches, by their shape and values: open addressing
// over a table sized once for the pass, so that grouping a row allocates nothing. Each slot also
// keeps the high half of its batch's hash, so that probing past other batches rarely has to
// look at them in the write list.
class UpdateIndex {
 public:
  // Room for `count` batches.
  void reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
  }

  // The batch equal to the candidate, or none after noting that `position` holds it.
  template <typename Equal>
  std::optional<std::size_t> find_or_add(std::uint64_t hash, std::size_t position,
                                         const Equal& equal) {
    const std::uint64_t tag = hash >> 32;
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const std::uint64_t held = slots_[slot];
      if (held == 0) {
        slots_[slot] = (tag << 32) | static_cast<std::uint32_t>(position + 1);
        return std::nullopt;
      }
      const std::size_t at = static_cast<std::uint32_t>(held) - 1;
      if ((held >> 32) == tag && equal(at)) return at;
    }
  }

 private:
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// The shapes of one pass, with the column positions of each list of changed fields.
class SetShapes {
 public:
  // The positions of the named fields among the table's columns, each once, unknown ones left
  // out.
  const std::vector<std::size_t>& positions_of(std::uint64_t store, const TableHooks& hooks,
                                               const std::vector<std::string_view>& fields) {
    if (last_fields_ < fields_.size() && fields_[last_fields_].store == store &&
        fields_[last_fields_].fields == fields) {
      return fields_[last_fields_].positions;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].store == store && fields_[i].fields == fields) {
        last_fields_ = i;
        return fields_[i].positions;
      }
    }
    FieldList list{store, fields, {}};
    for (const std::string_view field : fields) {
      const auto at = std::find(hooks.fields.begin(), hooks.fields.end(), field);
      if (at != hooks.fields.end()) {
        list.positions.push_back(static_cast<std::size_t>(at - hooks.fields.begin()));
      }
    }
    last_fields_ = fields_.size();
    fields_.push_back(std::move(list));
    return fields_.back().positions;
  }

  // The shape that sets the columns at `positions` of the store's table.
  std::uint32_t shape_of(std::uint64_t store, const TableHooks& hooks,
                         const std::vector<std::size_t>& positions, std::uint64_t first_row) {
    if (last_shape_ < shapes_.size() && shapes_[last_shape_].store == store &&
        shapes_[last_shape_].positions == positions) {
      return static_cast<std::uint32_t>(last_shape_);
    }
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
      if (shapes_[i].store == store && shapes_[i].positions == positions) {
        last_shape_ = i;
        return static_cast<std::uint32_t>(i);
      }
    }
    SetShape shape{store, positions, {}, table_sql(hooks.schema, hooks.name), {}, std::nullopt};
    for (const std::size_t position : positions) {
      if (!shape.set.empty()) shape.set += ", ";
      shape.set += ident(hooks.columns[position]) + " = ?";
    }
    if (hooks.key_columns.size() == 1) {
      shape.key = ident(hooks.key_columns.front());
      // The plain key condition is written here, and its one parameter taken from the row's
      // handle, only where the table's own condition for a row says exactly that.
      const Condition condition = row_condition(hooks, first_row);
      if (condition.first == shape.key + " = ?" &&
          condition.second == std::vector<Value>{key_param(first_row)}) {
        shape.one_row =
            fmt::format("UPDATE {} SET {} WHERE {}", shape.table_name, shape.set, condition.first);
      }
    }
    last_shape_ = shapes_.size();
    shapes_.push_back(std::move(shape));
    return static_cast<std::uint32_t>(last_shape_);
  }

  const SetShape& operator[](std::uint32_t shape) const { return shapes_[shape]; }

 private:
  struct FieldList {
    std::uint64_t store = 0;
    std::vector<std::string_view> fields;
    std::vector<std::size_t> positions;
  };
  std::vector<FieldList> fields_;
  std::vector<SetShape> shapes_;
  std::size_t last_fields_ = 0;
  std::size_t last_shape_ = 0;
};

std::uint64_t shape_hash(std::uint32_t shape, std::span<const Value> values) {
  std::uint64_t hash = parameter_hash(values) ^ (shape * 0x9E3779B97F4A7C15ull);
  // Spread the high bits into the low ones the index looks at.
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  hash ^= hash >> 32;
  return hash;
}

// Turns the list of inserts and updates into statements, moving the values out of it.
void expand_writes(std::vector<Write>& work, std::vector<Value>& pool,
                   const std::vector<std::vector<std::uint64_t>>& insert_lists,
                   const TableRegistry& tables, const SetShapes& shapes,
                   std::vector<SaveStep>& out) {
  std::uint64_t conditioned_shape = std::numeric_limits<std::uint64_t>::max();
  std::string last_condition;
  std::string last_update;
  // The open run of one-row updates: its shape, and the size of `out` while it is the last step.
  std::uint32_t run_shape = 0;
  std::size_t run_end = std::numeric_limits<std::size_t>::max();
  for (std::size_t index = 0; index < work.size(); ++index) {
    Write& item = work[index];
    if (auto* finished = std::get_if<FinishedStatement>(&item)) {
      out.emplace_back(std::move(finished->sql), std::move(finished->parameters));
      continue;
    }
    if (auto* run = std::get_if<InsertRun>(&item)) {
      const auto table = tables.find(run->table);
      if (table != tables.end()) {
        expand_inserts(*run, insert_lists[run->list].size(), table->second, out);
      }
      continue;
    }
    auto& batch = std::get<UpdateBatch>(item);
    const SetShape& shape = shapes[batch.shape];
    const auto values = std::span(pool).subspan(batch.first, batch.count);
    if (batch.more.empty()) {
      if (shape.one_row) {
        // A run of such rows is one step: one prepared statement stepped once per row.
        // Its rows' values and keys lie next to each other in the pool, in order.
        if (run_end != out.size() || run_shape != batch.shape ||
            out.back().pool_end != batch.first) {
          out.push_back(SaveStep{*shape.one_row, {}, 0, true, batch.first, batch.first});
          run_shape = batch.shape;
          run_end = out.size();
        }
        SaveStep& step = out.back();
        step.pool_end = batch.first + batch.count + 1;
        ++step.rows;
        continue;
      }
      const auto table = tables.find(shape.store);
      if (table == tables.end()) continue;
      Condition condition = row_condition(table->second, batch.row);
      std::vector<Value> parameters(std::make_move_iterator(values.begin()),
                                    std::make_move_iterator(values.end()));
      parameters.reserve(values.size() + condition.second.size());
      for (Value& value : condition.second) parameters.push_back(std::move(value));
      // Rows given the same columns share the text: build it once per run of them.
      if (conditioned_shape != batch.shape || condition.first != last_condition) {
        conditioned_shape = batch.shape;
        last_condition = condition.first;
        last_update =
            fmt::format("UPDATE {} SET {} WHERE {}", shape.table_name, shape.set, last_condition);
      }
      out.emplace_back(last_update, std::move(parameters));
      continue;
    }
    batch.more.insert(batch.more.begin(), batch.row);
    const std::size_t set_count = values.size();
    const std::size_t chunk =
        set_count >= kMaxBound ? 1 : std::max<std::size_t>(1, kMaxBound - set_count);
    for (std::size_t start = 0; start < batch.more.size(); start += chunk) {
      const std::size_t end = std::min(batch.more.size(), start + chunk);
      std::vector<Value> parameters;
      parameters.reserve(set_count + (end - start));
      parameters.assign(values.begin(), values.end());
      for (std::size_t r = start; r < end; ++r) parameters.push_back(key_param(batch.more[r]));
      out.emplace_back(fmt::format("UPDATE {} SET {} WHERE {} IN ({})", shape.table_name, shape.set,
                                   shape.key, placeholders(end - start)),
                       std::move(parameters));
    }
  }
}

void set_error(ContainerInner& inner, const DbError& error) {
  inner.last_error.set(to_string(error));
}

void clear_error(ContainerInner& inner) {
  if (inner.last_error.get_untracked().has_value()) inner.last_error.set(std::nullopt);
}

// The lists a pass builds its statements in. A thread keeps one set between its passes, emptied
// but not freed, so that large passes reuse memory instead of faulting in fresh pages (and
// giving them back) each time.
struct FoldScratch {
  std::vector<Write> work;
  UpdateIndex updates;
  std::vector<Value> pool;
  std::vector<std::vector<std::uint64_t>> insert_lists;
  // The values of one chunk of inserted rows while it is written.
  std::vector<Value> chunk;
  std::vector<SaveStep> steps;
  bool busy = false;
};

// The thread's scratch while no other pass of the thread uses it, else a fresh one.
class ScratchLease {
 public:
  ScratchLease() {
    thread_local FoldScratch kept;
    if (!kept.busy) {
      scratch_ = &kept;
      kept.busy = true;
    } else {
      own_ = std::make_unique<FoldScratch>();
      scratch_ = own_.get();
    }
  }
  ~ScratchLease() { scratch_->busy = false; }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  FoldScratch& operator*() const { return *scratch_; }

 private:
  FoldScratch* scratch_ = nullptr;
  std::unique_ptr<FoldScratch> own_;
};

void fold_into(const DirtyState& dirty, const TableRegistry& tables, FoldScratch& scratch,
               SavePlan& plan);

}  // namespace

SavePlan fold(const DirtyState& dirty, const TableRegistry& tables) {
  FoldScratch scratch;
  SavePlan plan;
  fold_into(dirty, tables, scratch, plan);
  return plan;
}

namespace {

// Builds the plan in the scratch's lists (the plan takes the pool and the step list).
void fold_into(const DirtyState& dirty, const TableRegistry& tables, FoldScratch& scratch,
               SavePlan& plan) {
  scratch.pool.clear();
  scratch.steps.clear();
  for (std::vector<std::uint64_t>& kept : scratch.insert_lists) kept.clear();
  plan.pool = std::move(scratch.pool);
  plan.steps = std::move(scratch.steps);
  plan.insert_lists = std::move(scratch.insert_lists);
  std::vector<SaveStep>& statements = plan.steps;
  std::vector<Value>& pool = plan.pool;
  // Work list A: inserts and updates; B: deletes.
  std::vector<Write>& work_a = scratch.work;
  work_a.clear();
  std::vector<Batch> work_b;
  BatchIndex index_b;
  UpdateIndex& updates = scratch.updates;
  SetShapes shapes;
  bool updates_sized = false;
  // The work list position of each table's inserts, and how many insert pools are in use.
  std::unordered_map<std::uint64_t, std::size_t> insert_runs;
  std::uint32_t insert_lists_used = 0;
  work_a.reserve(dirty.row_order.size());

  // Phase 1: stores changed as a whole are written whole.
  for (const std::uint64_t store : dirty.whole_stores) {
    const auto table = tables.find(store);
    if (table == tables.end() || !table->second.all_rows) continue;
    // One upsert text, stepped once per row.
    const std::string sql = upsert_sql(table->second, 1);
    const std::size_t first = statements.size();
    for (auto& [row, values] : table->second.all_rows()) {
      if (statements.size() > first && !values.empty() &&
          statements.back().parameters.size() == statements.back().rows * values.size()) {
        SaveStep& step = statements.back();
        for (Value& value : values) step.parameters.push_back(std::move(value));
        ++step.rows;
      } else {
        statements.push_back(SaveStep{sql, std::move(values), 1});
      }
    }
  }

  // Phase 2: rows. Runs of rows of one store look their table up once.
  std::optional<std::uint64_t> current_store;
  const TableHooks* current = nullptr;
  bool whole = false;
  std::vector<std::size_t> included;
  // The record's rows are held in the order they were first noted.
  for (const DirtyRows::Entry& entry : dirty.rows) {
    const DirtyRow& state = entry.second;
    const auto [store, row] = entry.first;
    if (current_store != store) {
      current_store = store;
      const auto table = tables.find(store);
      current = table == tables.end() ? nullptr : &table->second;
      whole = std::find(dirty.whole_stores.begin(), dirty.whole_stores.end(), store) !=
              dirty.whole_stores.end();
    }
    if (!current) continue;
    const TableHooks& hooks = *current;
    if (std::holds_alternative<DirtyDeleted>(state)) {
      // Rows of a store written whole are upserted from what the store holds; a deleted row is
      // not held any more, so its DELETE is still owed.
      add_deleted(hooks, store, row, work_b, index_b);
      continue;
    }
    if (whole || !hooks.row_values) continue;
    if (std::holds_alternative<DirtyInserted>(state)) {
      // Only the handle is kept: the values are read when the row's upsert runs.
      if (hooks.holds ? !hooks.holds(row) : !hooks.row_values(row)) continue;
      auto [at, created] = insert_runs.try_emplace(store, work_a.size());
      if (created) {
        const std::uint32_t list = insert_lists_used++;
        if (plan.insert_lists.size() <= list) plan.insert_lists.emplace_back();
        // Room for every row still to come (a kept list mostly has it already).
        plan.insert_lists[list].reserve(static_cast<std::size_t>(dirty.rows.end() - &entry));
        work_a.emplace_back(InsertRun{store, list});
      }
      plan.insert_lists[std::get<InsertRun>(work_a[at->second]).list].push_back(row);
      continue;
    }
    auto values = hooks.row_values(row);
    if (!values) continue;
    const auto& fields = std::get<DirtyUpdated>(state).fields;
    if (fields.empty()) {
      work_a.emplace_back(FinishedStatement{upsert_sql(hooks, 1), std::move(*values)});
      continue;
    }
    // The changed columns, less deferred ones whose bytes are not loaded (they keep what the
    // database holds).
    included.clear();
    for (const std::size_t position : shapes.positions_of(store, hooks, fields)) {
      if (hooks.is_deferred(position) &&
          (position >= values->size() || (*values)[position].is_null())) {
        continue;
      }
      included.push_back(position);
    }
    if (included.empty()) continue;
    const std::uint32_t shape = shapes.shape_of(store, hooks, included, row);
    if (hooks.key_columns.size() != 1) {
      std::vector<Value> set_values;
      set_values.reserve(included.size());
      for (const std::size_t position : included) {
        set_values.push_back(position < values->size() ? std::move((*values)[position]) : Value());
      }
      Condition condition = row_condition(hooks, row);
      for (Value& value : condition.second) set_values.push_back(std::move(value));
      work_a.emplace_back(
          FinishedStatement{fmt::format("UPDATE {} SET {} WHERE {}", shapes[shape].table_name,
                                        shapes[shape].set, condition.first),
                            std::move(set_values)});
      continue;
    }
    if (!updates_sized) {
      updates.reserve(dirty.row_order.size());
      pool.reserve(dirty.row_order.size() * (included.size() + 1));
      updates_sized = true;
    }
    // The values and the key go to the pool; a row that joins an equal batch takes them back off.
    const std::size_t first = pool.size();
    for (const std::size_t position : included) {
      pool.push_back(position < values->size() ? std::move((*values)[position]) : Value());
    }
    const std::size_t count = pool.size() - first;
    pool.push_back(key_param(row));
    const auto set_values = std::span<const Value>(pool).subspan(first, count);
    const std::uint64_t hash = shape_hash(shape, set_values);
    const auto joined = updates.find_or_add(hash, work_a.size(), [&](std::size_t position) {
      const auto* batch = std::get_if<UpdateBatch>(&work_a[position]);
      return batch && batch->hash == hash && batch->shape == shape &&
             batch->count == set_values.size() &&
             std::equal(set_values.begin(), set_values.end(), pool.begin() + batch->first);
    });
    if (joined) {
      std::get<UpdateBatch>(work_a[*joined]).more.push_back(row);
      pool.resize(first);
    } else {
      work_a.emplace_back(UpdateBatch{shape, hash, first, set_values.size(), row, {}});
    }
  }

  // Phase 3: expansion, inserts and updates first, deletes last.
  statements.reserve(statements.size() + work_a.size() + work_b.size());
  expand_writes(work_a, pool, plan.insert_lists, tables, shapes, statements);
  expand(work_b, tables, statements);
  if (work_a.capacity() > 65536 && work_a.capacity() / 4 > work_a.size()) work_a = {};
  work_a.clear();
}

}  // namespace

namespace {

// Rereads the tables SQLite's own foreign-key actions wrote into, in up to 16 rounds. A failed
// reread leaves its tables listed for the next pass and sets `last_error`; false then.
bool reread_engine_cascaded(ContainerInner& inner) {
  const auto self = inner.weak_from_this().lock();
  if (!self) return true;  // the container is going away
  const ModelContainer container(self);
  for (int round = 0; round < 16; ++round) {
    std::vector<std::string> tables = std::exchange(*inner.engine_cascaded.borrow_mut(), {});
    if (tables.empty()) return true;
    inner.refreshing = true;
    auto reread = container.refresh_resident_in(tables);
    inner.refreshing = false;
    if (reread) {
      container.invalidate_relation_memos_of(tables);
      container.requery_tables(tables);
      continue;
    }
    {
      auto owed = inner.engine_cascaded.borrow_mut();
      for (auto& table : tables) {
        if (std::find(owed->begin(), owed->end(), table) == owed->end()) {
          owed->push_back(std::move(table));
        }
      }
    }
    set_error(inner, reread.error());
    return false;
  }
  return true;
}

// What follows a written (or empty) pass: cache limits of the touched tables, the blob memo,
// the reread of engine-cascaded tables, and the error signal.
void post_commit(ContainerInner& inner, const DirtyState& taken,
                 const std::vector<Statement>& statements) {
  inner.eviction_thresholds.borrow_mut()->clear();
  const auto self = inner.weak_from_this().lock();
  if (!self) return;  // written while the last handle goes: nothing is left to keep current
  const ModelContainer container(self);
  std::vector<std::uint64_t> touched = taken.whole_stores;
  for (const RowId& id : taken.row_order) {
    // Rows come in runs of one store: the list stays short.
    if (touched.empty() || touched.back() != id.first) touched.push_back(id.first);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const std::uint64_t table : touched) container.enforce_cache_limit(table, {}, false);

  // Blob bytes just written are what the database now holds: keep them in the memo. Only
  // tables with blob columns give bytes to keep, and deleted rows have something to forget only
  // when the memo holds anything.
  std::vector<std::uint64_t> blob_stores;
  {
    const auto tables = inner.tables.borrow();
    for (const std::uint64_t store : touched) {
      const auto table = tables->find(store);
      if (table == tables->end() || !table->second.deferred_values) continue;
      const auto& flags = table->second.deferred;
      if (std::find(flags.begin(), flags.end(), true) != flags.end()) blob_stores.push_back(store);
    }
  }
  const bool memo_held = inner.blob_memo.borrow()->len() > 0;
  std::vector<RowId> deleted;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> changed;
  if (memo_held || !blob_stores.empty()) {
    for (const auto& [id, state] : taken.rows) {
      const bool blobs =
          std::find(blob_stores.begin(), blob_stores.end(), id.first) != blob_stores.end();
      if (!blobs && !memo_held) continue;
      if (std::holds_alternative<DirtyDeleted>(state)) {
        if (memo_held) deleted.push_back(id);
      } else if (blobs) {
        changed[id.first].push_back(id.second);
      }
    }
  }
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string_view, std::vector<std::uint8_t>>>
      written;
  {
    const auto tables = inner.tables.borrow();
    for (const std::uint64_t store : taken.whole_stores) {
      const auto table = tables->find(store);
      if (table == tables->end() || !table->second.resident_keys) continue;
      if (std::find(blob_stores.begin(), blob_stores.end(), store) == blob_stores.end()) continue;
      auto& rows = changed[store];
      for (const std::uint64_t row : table->second.resident_keys()) rows.push_back(row);
    }
    for (auto& [store, rows] : changed) {
      const auto table = tables->find(store);
      if (table == tables->end() || !table->second.deferred_values) continue;
      const auto& flags = table->second.deferred;
      if (std::find(flags.begin(), flags.end(), true) == flags.end()) continue;
      for (auto& [row, column, bytes] : table->second.deferred_values(rows)) {
        written.emplace_back(store, row, column, std::move(bytes));
      }
    }
  }
  if (!written.empty() || !deleted.empty()) {
    auto memo = inner.blob_memo.borrow_mut();
    for (auto& [store, row, column, bytes] : written) {
      memo->insert({store, row, column}, blob::share(std::move(bytes)), inner.blob_memo_limit);
    }
    for (const RowId& id : deleted) memo->forget_row(id.first, id.second);
  }

  if (reread_engine_cascaded(inner)) clear_error(inner);
  container.run_deferred_requeries(statements);
}

}  // namespace

namespace {

// Runs a step of inserted rows: reads each chunk's values from the rows' store, one chunk at a
// time into `chunk`, and steps the upsert once per chunk. With `ran`, each chunk's values are
// added there. A row gone from its store since the pass was planned fails the step (the pass is
// then rolled back and its edits stay pending).
DbResult<std::uint64_t> write_inserted(ContainerInner& inner, SqliteConnection& connection,
                                       const std::vector<std::uint64_t>& rows, const SaveStep& step,
                                       std::vector<Value>& chunk,
                                       std::vector<std::vector<Value>>* ran) {
  std::uint64_t changed = 0;
  for (std::size_t start = step.pool_first; start < step.pool_end; start += step.chunk_rows) {
    const std::size_t end = std::min(step.pool_end, start + step.chunk_rows);
    chunk.clear();
    {
      const auto tables = inner.tables.borrow();
      const auto table = tables->find(step.store);
      for (std::size_t r = start; r < end; ++r) {
        auto values = table == tables->end() ? std::nullopt : table->second.row_values(rows[r]);
        if (!values) {
          return db_error(
              DbErrorKind::Driver,
              fmt::format("a row to insert left its store during the save in `{}`", step.sql));
        }
        for (Value& value : *values) chunk.push_back(std::move(value));
      }
    }
    auto done = connection.execute_each(step.sql, chunk, chunk.size());
    if (!done) return done;
    changed += *done;
    if (ran) ran->push_back(chunk);
  }
  return changed;
}

}  // namespace

DbResult<std::vector<Statement>> save_pass(ContainerInner& inner, bool with_parameters) {
  if (inner.saving) return std::vector<Statement>();
  if (inner.refresh_pending) {
    // State committed outside the pass is owed to the held rows first. Rows with pending edits
    // keep them (their edits are written next); the others are reread.
    ModelContainer container(inner.shared_from_this());
    if (!container.has_pending_changes()) {
      if (auto refreshed = container.refresh_committed_in(std::nullopt); !refreshed) {
        return std::unexpected(std::move(refreshed.error()));
      }
    } else if (auto reread = refresh_held_rows(container, std::nullopt, true); !reread) {
      auto denied =
          db_error(DbErrorKind::Deny, "refresh committed state before making further model edits");
      set_error(inner, denied.error());
      return denied;
    } else {
      container.requery_all();
      inner.refresh_pending = false;
      clear_error(inner);
    }
  }
  DirtyState taken;
  {
    auto dirty = inner.dirty.borrow_mut();
    if (!dirty->empty()) taken = std::exchange(*dirty, DirtyState());
  }
  if (taken.empty()) {
    // A reread of cascaded tables that failed in an earlier pass is still owed.
    const bool owed = !inner.engine_cascaded.borrow()->empty();
    if (owed && reread_engine_cascaded(inner)) clear_error(inner);
    if (const auto self = inner.weak_from_this().lock()) {
      ModelContainer(self).run_deferred_requeries({});
    }
    return std::vector<Statement>();
  }
  inner.saving = true;
  const ScratchLease scratch;
  SavePlan plan;
  std::vector<SaveStep>& steps = plan.steps;
  std::vector<RowChange> changes;
  const bool has_participant = inner.participant.borrow()->get() != nullptr;
  // Hands the plan's lists back to the scratch, emptied.
  const auto give_back = [&] {
    // A list far larger than this pass needed goes: one huge pass pins no memory for good.
    if (plan.pool.capacity() > 65536 && plan.pool.capacity() / 4 > plan.pool.size()) {
      plan.pool = {};
    }
    plan.pool.clear();
    plan.steps.clear();
    for (std::vector<std::uint64_t>& kept : plan.insert_lists) {
      if (kept.capacity() > 65536 && kept.capacity() / 4 > kept.size()) kept = {};
      kept.clear();
    }
    (*scratch).pool = std::move(plan.pool);
    (*scratch).steps = std::move(plan.steps);
    (*scratch).insert_lists = std::move(plan.insert_lists);
  };
  {
    const auto tables = inner.tables.borrow();
    fold_into(taken, *tables, *scratch, plan);
    if (has_participant && !steps.empty()) changes = row_changes(taken, *tables);
  }
  DbResult<void> written;
  // The values of each chunk of inserted rows as it was written, for callers that ask for them.
  std::vector<std::vector<Value>> inserted;
  if (!steps.empty()) {
    auto conn = inner.connection.borrow_mut();
    SqliteConnection& connection = **conn;
    const auto rollback = [&] {
      if (inner.in_write) return;
      (void)connection.execute("ROLLBACK");
      participant_rollback_in(inner);
    };
    if (!inner.in_write) {
      // The write lock is taken at once: a deferred transaction that reads first (a participant
      // does) and meets another connection's write lock fails busy at its first write instead
      // of waiting the busy time-out.
      if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) {
        written = std::unexpected(std::move(begun.error()));
      } else if (auto admitted = participant_begin_in(inner, connection, 0); !admitted) {
        (void)connection.execute("ROLLBACK");
        written = std::unexpected(std::move(admitted.error()));
      }
    }
    if (written && has_participant) {
      auto pending = inner.pending_changes.borrow_mut();
      for (RowChange& change : changes) merge_row_change(*pending, std::move(change));
    }
    for (std::size_t i = 0; written && i < steps.size(); ++i) {
      SaveStep& step = steps[i];
      const auto parameters = plan.parameters(step);
      auto done =
          step.inserted ? write_inserted(inner, connection, plan.insert_lists[step.list], step,
                                         (*scratch).chunk, with_parameters ? &inserted : nullptr)
          : step.rows == 1 && !step.pooled
              ? connection.execute(step.sql, step.parameters)
              : connection.execute_each(step.sql, parameters, parameters.size() / step.rows);
      if (!done) {
        rollback();
        written = std::unexpected(std::move(done.error()));
      }
    }
    if (written && !inner.in_write) {
      if (auto admitted = participant_commit_in(inner, connection, 0); !admitted) {
        rollback();
        written = std::unexpected(std::move(admitted.error()));
      } else if (auto committed = connection.execute("COMMIT"); !committed) {
        rollback();
        written = std::unexpected(std::move(committed.error()));
      }
    }
  }
  inner.saving = false;
  if (!written) {
    {
      auto dirty = inner.dirty.borrow_mut();
      DirtyState meanwhile = std::exchange(*dirty, std::move(taken));
      dirty->merge_from(std::move(meanwhile));
    }
    give_back();
    set_error(inner, written.error());
    return std::unexpected(std::move(written.error()));
  }
  // What ran: a statement per row for callers that ask for it, else each step's text alone
  // (what live queries look at).
  std::vector<Statement> statements;
  statements.reserve(with_parameters ? taken.row_order.size() + steps.size() : steps.size());
  auto chunks = inserted.begin();
  for (SaveStep& step : steps) {
    if (!with_parameters) {
      statements.emplace_back(std::move(step.sql), std::vector<Value>());
    } else if (step.inserted) {
      for (std::size_t group = 0; group < step.rows && chunks != inserted.end(); ++group) {
        statements.emplace_back(step.sql, std::move(*chunks++));
      }
    } else if (step.rows == 1 && !step.pooled) {
      statements.emplace_back(std::move(step.sql), std::move(step.parameters));
    } else {
      const auto parameters = plan.parameters(step);
      const std::size_t width = parameters.size() / step.rows;
      for (std::size_t start = 0; start < parameters.size(); start += width) {
        const auto row = parameters.subspan(start, width);
        statements.emplace_back(step.sql, std::vector<Value>(std::make_move_iterator(row.begin()),
                                                             std::make_move_iterator(row.end())));
      }
    }
  }
  give_back();
  post_commit(inner, taken, statements);
  if (const auto self = inner.weak_from_this().lock(); self && !inner.in_write) {
    if (auto refreshed = ModelContainer(self).participant_refresh(); !refreshed) {
      return std::unexpected(std::move(refreshed.error()));
    }
  }
  return statements;
}

void log_save_failure(ContainerInner& inner, const DbError& error) {
  const std::string text = to_string(error);
  if (text == inner.last_logged_failure) return;
  inner.last_logged_failure = text;
  vesk_log::log(vesk_log::Level::Error, "vesk_persistence",
                fmt::format("saving model changes failed: {}", text));
}

void install_sink(const ModelContainer& container) {
  std::weak_ptr<ContainerInner> weak = container.inner();
  container.inner()->sink_id =
      vesk_model::install_change_sink([weak](const vesk_model::Change& change) {
        const auto inner = weak.lock();
        if (!inner) return;
        if (!(change.author && *change.author == "database")) {
          const auto tables = inner->tables.borrow();
          auto dirty = inner->dirty.borrow_mut();
          dirty->note(change, *tables);
        }
        // Live queries and relations see every change, the container's own loads included.
        const ModelContainer container(inner);
        container.mark_queries_stale(change);
        container.relations_on_change(change);
      });
}

void install_autosave(const ModelContainer& container) {
  std::weak_ptr<ContainerInner> weak = container.inner();
  vesk_reactive::on_turn_end([weak] {
    const auto inner = weak.lock();
    if (!inner || !inner->autosave) return;
    if (inner->dirty.borrow()->empty()) return;
    if (auto saved = save_pass(*inner, false); !saved) {
      log_save_failure(*inner, saved.error());
    } else {
      inner->last_logged_failure.clear();
    }
  });
}

DbResult<void> ModelContainer::save() const {
  auto saved = save_pass(*inner_, false);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

DbResult<std::vector<Statement>> ModelContainer::save_now() const {
  return save_pass(*inner_);
}

bool ModelContainer::autosave() const {
  return inner_->autosave;
}

void ModelContainer::set_autosave(bool on) const {
  inner_->autosave = on;
}

bool ModelContainer::has_pending_changes() const {
  return !inner_->dirty.borrow()->empty();
}

std::vector<std::pair<std::uint64_t, DirtyRow>> ModelContainer::dirty_rows_of(
    std::uint64_t store) const {
  std::vector<std::pair<std::uint64_t, DirtyRow>> out;
  const auto dirty = inner_->dirty.borrow();
  const auto rows = dirty->rows_by_store.find(store);
  if (rows == dirty->rows_by_store.end()) return out;
  for (const std::uint64_t row : rows->second) {
    const auto state = dirty->rows.find({store, row});
    if (state != dirty->rows.end()) out.emplace_back(row, state->second);
  }
  return out;
}

std::optional<DirtyRow> ModelContainer::dirty_state_of(std::uint64_t store,
                                                       std::uint64_t row) const {
  const auto dirty = inner_->dirty.borrow();
  const auto state = dirty->rows.find({store, row});
  if (state == dirty->rows.end()) return std::nullopt;
  return state->second;
}

void ModelContainer::note_engine_cascade(std::string_view table) const {
  auto tables = inner_->engine_cascaded.borrow_mut();
  if (std::find(tables->begin(), tables->end(), table) == tables->end()) {
    tables->emplace_back(table);
  }
}

std::vector<std::string> ModelContainer::engine_cascaded_tables() const {
  return *inner_->engine_cascaded.borrow();
}

bool ModelContainer::engine_cascade_allowed() const {
  return !vesk_model::values_wanted() && inner_->participant.borrow()->get() == nullptr;
}

namespace detail {

std::vector<std::string> create_statements(const ModelSchema& schema,
                                           const std::optional<std::string>& database) {
  std::vector<std::string> statements;
  std::string columns;
  std::vector<std::string> keys;
  for (const ColumnSpec& column : schema.columns) {
    if (!columns.empty()) columns += ", ";
    columns += ident(column.name);
    if (!column.sql_type.empty()) columns += " " + std::string(column.sql_type);
    if (column.not_null) columns += " NOT NULL";
    if (column.default_value) {
      if (auto literal = sql_literal(*column.default_value)) columns += " DEFAULT " + *literal;
    }
    if (column.key) keys.emplace_back(column.name);
  }
  if (!keys.empty()) columns += ", PRIMARY KEY (" + column_list(keys) + ")";
  statements.push_back(fmt::format("CREATE TABLE IF NOT EXISTS {} ({})",
                                   table_sql(database, schema.table), columns));
  for (const ColumnSpec& column : schema.columns) {
    if (!column.indexed && !column.unique) continue;
    const std::string name = fmt::format("{}_{}_{}", column.unique ? "vesk_uidx" : "vesk_idx",
                                         schema.table, column.name);
    statements.push_back(fmt::format("CREATE {}INDEX IF NOT EXISTS {} ON {} ({})",
                                     column.unique ? "UNIQUE " : "", table_sql(database, name),
                                     ident(schema.table), ident(column.name)));
  }
  return statements;
}

std::vector<SideTable> side_tables(const ModelSchema& schema, const TableHooks& hooks) {
  std::vector<SideTable> out;
  const std::string table = ident(schema.table);
  if (hooks.has_fts()) {
    // The side table's own rowid follows the table's, so that triggers find a row's entry
    // without scanning; its key column is what queries select.
    const std::string name = std::string(schema.table) + "_fts";
    const auto [columns, guard] = fts_update_guard(hooks.fts_key, hooks.fts_columns);
    std::string definitions = ident(hooks.fts_key) + " UNINDEXED";
    std::string news;
    std::vector<std::string> names{hooks.fts_key};
    for (const auto& column : hooks.fts_columns) {
      if (column != hooks.fts_key) names.push_back(column);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) {
        definitions += ", " + ident(names[i]);
        news += ", ";
      }
      news += "new." + ident(names[i]);
    }
    const std::string side = ident(name);
    SideTable fts{
        name,
        fmt::format("CREATE VIRTUAL TABLE IF NOT EXISTS {} USING fts5({})", side, definitions),
        {},
        fmt::format("INSERT INTO {} (rowid, {}) SELECT rowid, {} FROM {}", side, columns, columns,
                    table)};
    const std::string insert =
        fmt::format("INSERT INTO {} (rowid, {}) VALUES (new.rowid, {});", side, columns, news);
    const std::string remove = fmt::format("DELETE FROM {} WHERE rowid = old.rowid;", side);
    const std::string prefix = fmt::format("vesk_fts_{}_", schema.table);
    fts.triggers.emplace_back(prefix + "insert",
                              fmt::format("CREATE TRIGGER {} AFTER INSERT ON {} BEGIN {} END",
                                          ident(prefix + "insert"), table, insert));
    fts.triggers.emplace_back(prefix + "delete",
                              fmt::format("CREATE TRIGGER {} AFTER DELETE ON {} BEGIN {} END",
                                          ident(prefix + "delete"), table, remove));
    fts.triggers.emplace_back(
        prefix + "update",
        fmt::format("CREATE TRIGGER {} AFTER UPDATE ON {} WHEN {} BEGIN {} {} END",
                    ident(prefix + "update"), table, guard, remove, insert));
    out.push_back(std::move(fts));
  }
  if (hooks.geo) {
    // An R*Tree whose id column carries the key column's name; a row without both coordinates
    // has no entry.
    const std::string name = std::string(schema.table) + "_geo";
    const std::string side = ident(name);
    const std::string key = ident(hooks.fts_key);
    const std::string lat = ident(hooks.geo->first);
    const std::string lon = ident(hooks.geo->second);
    const auto entry = [&](std::string_view row) {
      return fmt::format(
          "INSERT OR REPLACE INTO {0} ({1}, min_lat, max_lat, min_lon, max_lon) SELECT {2}{1}, "
          "{2}{3}, {2}{3}, {2}{4}, {2}{4} WHERE {2}{3} IS NOT NULL AND {2}{4} IS NOT NULL",
          side, key, row, lat, lon);
    };
    const std::string remove = fmt::format("DELETE FROM {} WHERE {} = old.{};", side, key, key);
    SideTable geo{name,
                  fmt::format("CREATE VIRTUAL TABLE IF NOT EXISTS {} USING rtree({}, min_lat, "
                              "max_lat, min_lon, max_lon)",
                              side, key),
                  {},
                  fmt::format("INSERT INTO {0} ({1}, min_lat, max_lat, min_lon, max_lon) SELECT "
                              "{1}, {2}, {2}, {3}, {3} FROM {4} WHERE {2} IS NOT NULL AND {3} IS "
                              "NOT NULL",
                              side, key, lat, lon, table)};
    const std::string prefix = fmt::format("vesk_geo_{}_", schema.table);
    geo.triggers.emplace_back(prefix + "insert",
                              fmt::format("CREATE TRIGGER {} AFTER INSERT ON {} BEGIN {}; END",
                                          ident(prefix + "insert"), table, entry("new.")));
    geo.triggers.emplace_back(prefix + "delete",
                              fmt::format("CREATE TRIGGER {} AFTER DELETE ON {} BEGIN {} END",
                                          ident(prefix + "delete"), table, remove));
    geo.triggers.emplace_back(
        prefix + "update",
        fmt::format("CREATE TRIGGER {} AFTER UPDATE OF {}, {}, {} ON {} BEGIN {} {}; END",
                    ident(prefix + "update"), key, lat, lon, table, remove, entry("new.")));
    out.push_back(std::move(geo));
  }
  return out;
}

DbResult<void> register_table(ModelContainer& container, const ModelSchema& schema,
                              std::uint64_t store_id, TableHooks hooks, std::type_index type,
                              std::shared_ptr<void> store) {
  if (schema.geo) {
    const auto key = std::find_if(schema.columns.begin(), schema.columns.end(),
                                  [](const ColumnSpec& column) { return column.key; });
    if (key == schema.columns.end() || key->sql_type != "INTEGER") {
      return db_error(
          DbErrorKind::Schema,
          fmt::format("`{}` declares a spatial index but has no INTEGER key", schema.table));
    }
  }
  if (!schema.fts.empty() && hooks.key_columns.empty()) {
    return db_error(DbErrorKind::Schema,
                    fmt::format("`{}` declares a full-text index but has no key", schema.table));
  }
  for (const ColumnSpec& column : schema.columns) {
    if (column.default_value) {
      if (auto literal = sql_literal(*column.default_value); !literal) {
        return std::unexpected(std::move(literal.error()));
      }
    }
  }
  const auto statements = create_statements(schema, hooks.schema);
  std::string fingerprint;
  for (const auto& statement : statements) {
    auto done = container.conn()->execute(statement);
    if (!done) return std::unexpected(std::move(done.error()));
    if (!fingerprint.empty()) fingerprint += ";\n";
    fingerprint += statement;
  }
  for (const SideTable& side :
       hooks.schema ? std::vector<SideTable>() : side_tables(schema, hooks)) {
    auto existed = container.table_exists(side.name);
    if (!existed) return std::unexpected(std::move(existed.error()));
    if (auto done = container.conn()->execute(side.create); !done) {
      return std::unexpected(std::move(done.error()));
    }
    for (const auto& [name, trigger] : side.triggers) {
      if (auto done = container.ensure_trigger(name, std::nullopt, trigger); !done) return done;
    }
    // A side table added to a table that already holds rows starts with all of them.
    if (!*existed) {
      if (auto done = container.conn()->execute(side.fill); !done) {
        return std::unexpected(std::move(done.error()));
      }
    }
    fingerprint += ";\n" + side.create;
    for (const auto& trigger : side.triggers) fingerprint += ";\n" + trigger.second;
  }
  const std::string fingerprint_key =
      hooks.schema ? fmt::format("{}.{}", *hooks.schema, schema.table) : std::string(schema.table);
  if (auto stored = container.store_fingerprint(fingerprint_key, fingerprint); !stored) {
    return stored;
  }
  container.inner()->tables.borrow_mut()->insert_or_assign(store_id, std::move(hooks));
  container.inner()->stores.borrow_mut()->insert_or_assign(type, std::move(store));
  return {};
}

std::shared_ptr<void> find_store(const ModelContainer& container, std::type_index type) {
  const auto stores = container.inner()->stores.borrow();
  const auto found = stores->find(type);
  return found == stores->end() ? nullptr : found->second;
}

}  // namespace detail

}  // namespace vesk_persistence
