// The save pass over a container's state, and the change sink and end-of-turn hook that feed and
// run it.
#pragma once

#include "container_inner.hpp"

#include <vesk_persistence/sql.hpp>

#include <span>
#include <vector>

namespace vesk_persistence {

// Where a save step's parameters come from.
enum class StepSource : std::uint8_t {
  // The step's own parameters, `rows` equal-sized groups of them.
  Own,
  // The rows of the store `store` whose handles are the plan's insert list `list` from `first`
  // to `end`, read as the step runs and upserted `chunk_rows` rows a group.
  Inserted,
  // The rows of the plan's write list from `first` to `end` that update one row each with the
  // shape `list` (its columns, then the key), read as the step runs.
  Updated,
};

// One statement of a save pass, run once for each of `rows` groups of its parameters (rows of
// one shape share one prepared statement).
struct SaveStep {
  std::string sql;
  std::vector<Value> parameters;
  std::size_t rows = 1;
  StepSource source = StepSource::Own;
  std::size_t first = 0;
  std::size_t end = 0;
  std::uint32_t list = 0;
  std::uint64_t store = 0;
  std::size_t chunk_rows = 0;
};

// One item of a plan's write list: what the item is in the top two bits of `kind_shape` (with
// the update's shape below them), and `at` where its details are.
struct WriteItem {
  std::uint32_t kind_shape = 0;
  std::uint32_t at = 0;
};

// The statements that write a taken dirty record, in order. Steps that read their rows as they
// run find them through the record's entries, the write list and the update shapes' columns;
// each table's inserted rows have a handle list of their own.
struct SavePlan {
  std::vector<SaveStep> steps;
  std::vector<std::vector<std::uint64_t>> insert_lists;
  std::vector<WriteItem> writes;
  std::vector<std::vector<std::size_t>> shape_columns;
  const DirtyRows::Entry* entries = nullptr;
};

// Writes the pending edits in one transaction; the statements it ran (with their parameters
// only when `with_parameters`: else one text per step), or the failure (the edits then stay
// pending and `last_error` holds the failure's text).
DbResult<std::vector<Statement>> save_pass(ContainerInner& inner, bool with_parameters = true);

// Rereads the held rows of the named tables (all without names); with `keep_pending`, rows with
// unsaved changes keep their values and stores changed as a whole are left alone.
DbResult<bool> refresh_held_rows(const ModelContainer& container,
                                 const std::optional<std::vector<std::string>>& names,
                                 bool keep_pending);

// The row changes a taken dirty record writes, for the transaction participant.
std::vector<RowChange> row_changes(const DirtyState& dirty, const TableRegistry& tables);

// The participant's side of a transaction, over the container's state.
DbResult<void> participant_begin_in(ContainerInner& inner, SqliteConnection& connection,
                                    std::uint8_t mode);
DbResult<void> participant_commit_in(ContainerInner& inner, SqliteConnection& connection,
                                     std::uint8_t mode);
void participant_rollback_in(ContainerInner& inner);

// Logs a failed save once per distinct failure text.
void log_save_failure(ContainerInner& inner, const DbError& error);

void install_sink(const ModelContainer& container);
void install_autosave(const ModelContainer& container);

}  // namespace vesk_persistence
