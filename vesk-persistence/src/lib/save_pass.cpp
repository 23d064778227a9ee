#include "save_pass.hpp"

#include <vesk_persistence/model.hpp>

#include <vesk_log/log.hpp>
#include <vesk_model/change.hpp>
#include <vesk_reactive/flush.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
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
    out.push_back(SaveStep{upsert_sql(table, std::min(chunk, end - first)),
                           {},
                           groups,
                           StepSource::Inserted,
                           first,
                           end,
                           run.list,
                           run.table,
                           chunk});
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

// What an item of the write list is (the top two bits of its `kind_shape`, the update's shape
// below them).
enum WriteKind : std::uint32_t {
  // A statement of its own: `at` is its place among the pass's finished statements.
  kWriteFinished = 0,
  // A table's inserted rows: `at` is the place of the table's run among the insert runs.
  kWriteInserts = 1,
  // An update of one row: `at` is the row's place among the dirty record's entries.
  kWriteRow = 2,
  // An update of rows given equal values: `at` is the place of their handles (the first row's
  // first) among the joined lists.
  kWriteJoined = 3,
};
constexpr std::uint32_t kShapeBits = 30;
constexpr std::uint32_t kShapeMask = (std::uint32_t{1} << kShapeBits) - 1;

WriteItem write_item(WriteKind kind, std::uint32_t shape, std::size_t at) {
  return WriteItem{(static_cast<std::uint32_t>(kind) << kShapeBits) | (shape & kShapeMask),
                   static_cast<std::uint32_t>(at)};
}

WriteKind kind_of(const WriteItem& item) {
  return static_cast<WriteKind>(item.kind_shape >> kShapeBits);
}

std::uint32_t shape_of_item(const WriteItem& item) {
  return item.kind_shape & kShapeMask;
}

// The positions in the write list of updates, by their shape and values: open addressing over
// a table sized once for the pass at four bytes a slot, so that grouping a row allocates nothing
// and a large pass writes little fresh memory. A slot holds the item's position plus one in its
// low bits and, in the bits the positions leave free, the high bits of the item's hash, so that
// probing past other items rarely has to compare their values.
class UpdateIndex {
 public:
  // Room for `count` items, at positions below `count`, in `storage` when it has room.
  void reserve(std::size_t count, std::vector<std::uint32_t> storage) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_ = std::move(storage);
    slots_.assign(size, 0);
    mask_ = size - 1;
    position_bits_ = std::min<unsigned>(32, static_cast<unsigned>(std::bit_width(count)));
    tag_bits_ = 32 - position_bits_;
  }

  // The table's memory, leaving the index empty.
  std::vector<std::uint32_t> release() { return std::exchange(slots_, {}); }

  // Starts fetching the first slot the hash looks at.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(slots_.data() + (hash & mask_)); }

  // The item equal to the candidate, or none after noting that `position` holds it.
  template <typename Equal>
  std::optional<std::size_t> find_or_add(std::uint64_t hash, std::size_t position,
                                         const Equal& equal) {
    const std::uint32_t tag =
        tag_bits_ == 0 ? 0 : static_cast<std::uint32_t>(hash >> (64 - tag_bits_));
    const std::uint32_t low =
        position_bits_ >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << position_bits_) - 1;
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const std::uint32_t held = slots_[slot];
      if (held == 0) {
        slots_[slot] =
            (tag_bits_ == 0 ? 0 : tag << position_bits_) | static_cast<std::uint32_t>(position + 1);
        return std::nullopt;
      }
      const std::size_t at = (held & low) - 1;
      if ((tag_bits_ == 0 || (held >> position_bits_) == tag) && equal(at)) return at;
    }
  }

 private:
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  unsigned position_bits_ = 32;
  unsigned tag_bits_ = 0;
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
  std::size_t size() const { return shapes_.size(); }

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

// Adds the values of the row's columns at `columns` to `out`, read from its store; false when the
// store does not hold the row.
bool read_columns(const TableHooks& hooks, const std::vector<std::size_t>& columns,
                  std::uint64_t row, std::vector<Value>& out) {
  auto values = hooks.row_values ? hooks.row_values(row) : std::nullopt;
  if (!values) return false;
  for (const std::size_t position : columns) {
    out.push_back(position < values->size() ? std::move((*values)[position]) : Value());
  }
  return true;
}

// What a pass's write list points into while its statements are built.
struct WriteDetails {
  std::vector<FinishedStatement> finished;
  std::vector<InsertRun> inserts;
  std::vector<std::vector<std::uint64_t>> joined;
};

// Turns the list of inserts and updates into statements, moving the finished ones' values out.
// Runs of one-row updates of one shape become one step whose rows are read as it runs; the other
// updates read their values here.
void expand_writes(const std::vector<WriteItem>& writes, const DirtyRows::Entry* entries,
                   WriteDetails& details,
                   const std::vector<std::vector<std::uint64_t>>& insert_lists,
                   const TableRegistry& tables, const SetShapes& shapes,
                   std::vector<SaveStep>& out) {
  std::uint64_t conditioned_shape = std::numeric_limits<std::uint64_t>::max();
  std::string last_condition;
  std::string last_update;
  // The open run of one-row updates: its shape, and the size of `out` while it is the last step.
  std::uint32_t run_shape = 0;
  std::size_t run_end = std::numeric_limits<std::size_t>::max();
  for (std::size_t index = 0; index < writes.size(); ++index) {
    const WriteItem item = writes[index];
    const WriteKind kind = kind_of(item);
    if (kind == kWriteFinished) {
      FinishedStatement& finished = details.finished[item.at];
      out.emplace_back(std::move(finished.sql), std::move(finished.parameters));
      continue;
    }
    if (kind == kWriteInserts) {
      const InsertRun& run = details.inserts[item.at];
      const auto table = tables.find(run.table);
      if (table != tables.end()) {
        expand_inserts(run, insert_lists[run.list].size(), table->second, out);
      }
      continue;
    }
    const std::uint32_t shape_index = shape_of_item(item);
    const SetShape& shape = shapes[shape_index];
    const auto table = tables.find(shape.store);
    if (table == tables.end()) continue;
    const TableHooks& hooks = table->second;
    if (kind == kWriteRow) {
      if (shape.one_row) {
        // A run of such rows is one step: one prepared statement stepped once per row, its
        // values read from the store as the step runs.
        if (run_end != out.size() || run_shape != shape_index) {
          out.push_back(SaveStep{*shape.one_row,
                                 {},
                                 0,
                                 StepSource::Updated,
                                 index,
                                 index,
                                 shape_index,
                                 shape.store,
                                 0});
          run_shape = shape_index;
          run_end = out.size();
        }
        SaveStep& step = out.back();
        step.end = index + 1;
        ++step.rows;
        continue;
      }
      const std::uint64_t row = entries[item.at].first.second;
      Condition condition = row_condition(hooks, row);
      std::vector<Value> parameters;
      parameters.reserve(shape.positions.size() + condition.second.size());
      if (!read_columns(hooks, shape.positions, row, parameters)) continue;
      for (Value& value : condition.second) parameters.push_back(std::move(value));
      // Rows given the same columns share the text: build it once per run of them.
      if (conditioned_shape != shape_index || condition.first != last_condition) {
        conditioned_shape = shape_index;
        last_condition = condition.first;
        last_update =
            fmt::format("UPDATE {} SET {} WHERE {}", shape.table_name, shape.set, last_condition);
      }
      out.emplace_back(last_update, std::move(parameters));
      continue;
    }
    const std::vector<std::uint64_t>& rows = details.joined[item.at];
    std::vector<Value> values;
    if (!read_columns(hooks, shape.positions, rows.front(), values)) continue;
    const std::size_t set_count = values.size();
    const std::size_t chunk =
        set_count >= kMaxBound ? 1 : std::max<std::size_t>(1, kMaxBound - set_count);
    for (std::size_t start = 0; start < rows.size(); start += chunk) {
      const std::size_t end = std::min(rows.size(), start + chunk);
      std::vector<Value> parameters;
      parameters.reserve(set_count + (end - start));
      parameters.assign(values.begin(), values.end());
      for (std::size_t r = start; r < end; ++r) parameters.push_back(key_param(rows[r]));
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
  std::vector<WriteItem> writes;
  std::vector<std::vector<std::uint64_t>> insert_lists;
  // The values of one chunk of rows read from their store while it is written.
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

// Builds the plan in the scratch's lists (the plan takes the write, step and insert lists).
//
// Updates that set one row's columns keep only the row's place and the shape in the write list:
// their values are read from the store again when their step runs, so that a pass over many
// rows holds no copy of them. Rows given equal values are found through their hashes; the
// values of a row found so are read again to compare them.
//
// The index of updates by their values lives in the memory of the record's own table of rows by
// id (`updates` keeps it): the taken record is only walked in order from here on, unless the
// pass fails and it has to be found in again.
void fold_into(DirtyState& dirty, const TableRegistry& tables, FoldScratch& scratch,
               UpdateIndex& updates, SavePlan& plan) {
  scratch.steps.clear();
  scratch.writes.clear();
  for (std::vector<std::uint64_t>& kept : scratch.insert_lists) kept.clear();
  plan.steps = std::move(scratch.steps);
  plan.insert_lists = std::move(scratch.insert_lists);
  plan.writes = std::move(scratch.writes);
  plan.entries = dirty.rows.begin();
  std::vector<SaveStep>& statements = plan.steps;
  // Write list A: inserts and updates; B: deletes.
  std::vector<WriteItem>& writes = plan.writes;
  WriteDetails details;
  std::vector<Batch> work_b;
  BatchIndex index_b;
  SetShapes shapes;
  bool updates_sized = false;
  // The place among the insert runs of each table's inserts, and how many insert lists are in
  // use.
  std::unordered_map<std::uint64_t, std::size_t> insert_runs;
  std::uint32_t insert_lists_used = 0;
  writes.reserve(dirty.rows.size());
  // Updates of one row each, waiting for their slots of the index: they are grouped in order a
  // few at a time, so that the cache misses of their slots overlap.
  struct PendingUpdate {
    const TableHooks* hooks = nullptr;
    std::uint32_t shape = 0;
    std::uint64_t hash = 0;
    std::size_t entry = 0;
    std::vector<Value> values;
  };
  std::array<PendingUpdate, 16> pending;
  std::size_t pending_count = 0;
  // The values of the write item last compared with an update, and its position.
  std::vector<Value> compared_values;
  std::size_t compared_at = std::numeric_limits<std::size_t>::max();
  // Adds the pending updates to the write list: each joins an earlier update of its shape that
  // sets equal values, else is an item of its own.
  const auto group_pending = [&] {
    for (std::size_t p = 0; p < pending_count; ++p) {
      PendingUpdate& update = pending[p];
      const std::uint32_t shape = update.shape;
      const auto joined = updates.find_or_add(update.hash, writes.size(), [&](std::size_t at) {
        const WriteItem& item = writes[at];
        if ((kind_of(item) != kWriteRow && kind_of(item) != kWriteJoined) ||
            shape_of_item(item) != shape) {
          return false;
        }
        if (compared_at != at) {
          // Equal shapes are of one store: the item's row is read through the same table.
          compared_values.clear();
          compared_at = std::numeric_limits<std::size_t>::max();
          const std::uint64_t first_row = kind_of(item) == kWriteRow
                                              ? dirty.rows.begin()[item.at].first.second
                                              : details.joined[item.at].front();
          if (!read_columns(*update.hooks, shapes[shape].positions, first_row, compared_values)) {
            return false;
          }
          compared_at = at;
        }
        return compared_values == update.values;
      });
      if (!joined) {
        writes.push_back(write_item(kWriteRow, shape, update.entry));
        continue;
      }
      WriteItem& batch = writes[*joined];
      if (kind_of(batch) == kWriteRow) {
        details.joined.push_back({dirty.rows.begin()[batch.at].first.second});
        batch = write_item(kWriteJoined, shape, details.joined.size() - 1);
      }
      details.joined[batch.at].push_back(dirty.rows.begin()[update.entry].first.second);
    }
    pending_count = 0;
  };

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
      auto [at, created] = insert_runs.try_emplace(store, details.inserts.size());
      if (created) {
        const std::uint32_t list = insert_lists_used++;
        if (plan.insert_lists.size() <= list) plan.insert_lists.emplace_back();
        // Room for every row still to come (a kept list mostly has it already).
        plan.insert_lists[list].reserve(static_cast<std::size_t>(dirty.rows.end() - &entry));
        details.inserts.push_back(InsertRun{store, list});
        group_pending();
        writes.push_back(write_item(kWriteInserts, 0, at->second));
      }
      plan.insert_lists[details.inserts[at->second].list].push_back(row);
      continue;
    }
    auto values = hooks.row_values(row);
    if (!values) continue;
    const auto& fields = std::get<DirtyUpdated>(state).fields;
    if (fields.empty()) {
      group_pending();
      details.finished.push_back(FinishedStatement{upsert_sql(hooks, 1), std::move(*values)});
      writes.push_back(write_item(kWriteFinished, 0, details.finished.size() - 1));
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
      std::vector<Value> parameters;
      for (const std::size_t position : included) {
        parameters.push_back(position < values->size() ? std::move((*values)[position]) : Value());
      }
      Condition condition = row_condition(hooks, row);
      for (Value& value : condition.second) parameters.push_back(std::move(value));
      group_pending();
      details.finished.push_back(
          FinishedStatement{fmt::format("UPDATE {} SET {} WHERE {}", shapes[shape].table_name,
                                        shapes[shape].set, condition.first),
                            std::move(parameters)});
      writes.push_back(write_item(kWriteFinished, 0, details.finished.size() - 1));
      continue;
    }
    if (!updates_sized) {
      updates.reserve(dirty.rows.size(), dirty.rows.lend_lookup());
      updates_sized = true;
    }
    PendingUpdate& update = pending[pending_count++];
    update.hooks = &hooks;
    update.shape = shape;
    update.entry = static_cast<std::size_t>(&entry - dirty.rows.begin());
    update.values.clear();
    for (const std::size_t position : included) {
      update.values.push_back(position < values->size() ? std::move((*values)[position]) : Value());
    }
    update.hash = shape_hash(shape, update.values);
    updates.prefetch(update.hash);
    if (pending_count == pending.size()) group_pending();
  }
  group_pending();

  // Phase 3: expansion, inserts and updates first, deletes last.
  expand_writes(writes, plan.entries, details, plan.insert_lists, tables, shapes, statements);
  expand(work_b, tables, statements);
  plan.shape_columns.resize(shapes.size());
  for (std::uint32_t shape = 0; shape < shapes.size(); ++shape) {
    plan.shape_columns[shape] = shapes[shape].positions;
  }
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

// Runs a step whose rows are read from their store as it runs: one chunk of rows at a time into
// `chunk`, each inserted chunk one upsert and each updated row one group of the step's
// statement. With `ran`, each chunk's values are added there. A row gone from its store since
// the pass was planned fails the step (the pass is then rolled back and its edits stay pending).
DbResult<std::uint64_t> write_stored(ContainerInner& inner, SqliteConnection& connection,
                                     const SavePlan& plan, const SaveStep& step,
                                     std::vector<Value>& chunk,
                                     std::vector<std::vector<Value>>* ran) {
  const bool inserted = step.source == StepSource::Inserted;
  const std::vector<std::size_t>* columns = inserted ? nullptr : &plan.shape_columns[step.list];
  // Updates: the row's columns and its key a group, as many rows a chunk as fit the bound
  // values of one multi-row statement (a chunk stays small while it is written).
  const std::size_t width = inserted ? 0 : columns->size() + 1;
  const std::size_t chunk_rows =
      inserted ? step.chunk_rows : std::max<std::size_t>(1, kMaxBound / width);
  std::uint64_t changed = 0;
  std::size_t next = step.first;
  while (next < step.end) {
    chunk.clear();
    {
      const auto tables = inner.tables.borrow();
      const auto table = tables->find(step.store);
      const TableHooks* hooks = table == tables->end() ? nullptr : &table->second;
      const auto left = [&] {
        return db_error(DbErrorKind::Driver,
                        fmt::format("a row to {} left its store during the save in `{}`",
                                    inserted ? "insert" : "update", step.sql));
      };
      if (inserted) {
        const std::vector<std::uint64_t>& rows = plan.insert_lists[step.list];
        const std::size_t end = std::min(step.end, next + chunk_rows);
        for (; next < end; ++next) {
          auto values = hooks ? hooks->row_values(rows[next]) : std::nullopt;
          if (!values) return left();
          for (Value& value : *values) chunk.push_back(std::move(value));
        }
      } else {
        for (std::size_t taken = 0; next < step.end && taken < chunk_rows; ++next) {
          const WriteItem item = plan.writes[next];
          if (kind_of(item) != kWriteRow) continue;
          const std::uint64_t row = plan.entries[item.at].first.second;
          if (!hooks || !read_columns(*hooks, *columns, row, chunk)) return left();
          chunk.push_back(key_param(row));
          ++taken;
        }
      }
    }
    if (chunk.empty()) continue;
    auto done = connection.execute_each(step.sql, chunk, inserted ? chunk.size() : width);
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
  UpdateIndex updates;
  SavePlan plan;
  std::vector<SaveStep>& steps = plan.steps;
  std::vector<RowChange> changes;
  const bool has_participant = inner.participant.borrow()->get() != nullptr;
  // Hands the plan's lists back to the scratch, emptied.
  const auto give_back = [&] {
    // A list far larger than this pass needed goes: one huge pass pins no memory for good.
    if (plan.writes.capacity() > 65536 && plan.writes.capacity() / 4 > plan.writes.size()) {
      plan.writes = {};
    }
    plan.writes.clear();
    plan.steps.clear();
    for (std::vector<std::uint64_t>& kept : plan.insert_lists) {
      if (kept.capacity() > 65536 && kept.capacity() / 4 > kept.size()) kept = {};
      kept.clear();
    }
    (*scratch).writes = std::move(plan.writes);
    (*scratch).steps = std::move(plan.steps);
    (*scratch).insert_lists = std::move(plan.insert_lists);
  };
  {
    const auto tables = inner.tables.borrow();
    fold_into(taken, *tables, *scratch, updates, plan);
    if (has_participant && !steps.empty()) changes = row_changes(taken, *tables);
  }
  DbResult<void> written;
  // The values of each chunk of rows read from their store as it was written, for callers that
  // ask for them, and how many chunks there were when each step ended.
  std::vector<std::vector<Value>> ran;
  std::vector<std::size_t> ran_after(steps.size(), 0);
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
      const SaveStep& step = steps[i];
      auto done = step.source != StepSource::Own
                      ? write_stored(inner, connection, plan, step, (*scratch).chunk,
                                     with_parameters ? &ran : nullptr)
                  : step.rows == 1 ? connection.execute(step.sql, step.parameters)
                                   : connection.execute_each(step.sql, step.parameters,
                                                             step.parameters.size() / step.rows);
      ran_after[i] = ran.size();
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
    // The record is found in again when edits made meanwhile are put on top of it.
    if (!taken.rows.indexed()) taken.rows.reindex(updates.release());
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
  // Each row's values apart, as one statement each.
  const auto per_row = [&](const std::string& sql, std::span<Value> parameters, std::size_t width) {
    if (width == 0) return;
    for (std::size_t start = 0; start < parameters.size(); start += width) {
      const auto row = parameters.subspan(start, width);
      statements.emplace_back(sql, std::vector<Value>(std::make_move_iterator(row.begin()),
                                                      std::make_move_iterator(row.end())));
    }
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SaveStep& step = steps[i];
    if (!with_parameters) {
      statements.emplace_back(std::move(step.sql), std::vector<Value>());
      continue;
    }
    switch (step.source) {
      case StepSource::Inserted:
        for (std::size_t c = i == 0 ? 0 : ran_after[i - 1]; c < ran_after[i]; ++c) {
          statements.emplace_back(step.sql, std::move(ran[c]));
        }
        break;
      case StepSource::Updated:
        for (std::size_t c = i == 0 ? 0 : ran_after[i - 1]; c < ran_after[i]; ++c) {
          per_row(step.sql, ran[c], plan.shape_columns[step.list].size() + 1);
        }
        break;
      case StepSource::Own:
        if (step.rows == 1) {
          statements.emplace_back(std::move(step.sql), std::move(step.parameters));
        } else {
          per_row(step.sql, step.parameters, step.parameters.size() / step.rows);
        }
        break;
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
