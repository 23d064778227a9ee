// The save pass over a container's state, and the change sink and end-of-turn hook that feed and
// run it.
#pragma once

#include "container_inner.hpp"

#include <vesk_persistence/sql.hpp>

#include <span>
#include <vector>

namespace vesk_persistence {

// One statement of a save pass, run once for each of `rows` equal-sized groups of its
// parameters (rows of one shape share one prepared statement). The parameters are its own, or
// with `pooled` the plan's pool from `pool_first` to `pool_end`. With `inserted`, the step
// upserts rows of the store `store` read from it as the step runs, `chunk_rows` rows a group:
// those whose handles are the plan's insert list `list` from `pool_first` to `pool_end`.
struct SaveStep {
  std::string sql;
  std::vector<Value> parameters;
  std::size_t rows = 1;
  bool pooled = false;
  std::size_t pool_first = 0;
  std::size_t pool_end = 0;
  bool inserted = false;
  std::uint32_t list = 0;
  std::uint64_t store = 0;
  std::size_t chunk_rows = 0;
};

// The statements that write a taken dirty record, in order, with the values of updates in
// `pool` and the handles of each table's inserted rows in a list of their own.
struct SavePlan {
  std::vector<SaveStep> steps;
  std::vector<Value> pool;
  std::vector<std::vector<std::uint64_t>> insert_lists;

  std::span<Value> parameters(SaveStep& step) {
    if (!step.pooled) return step.parameters;
    return std::span(pool).subspan(step.pool_first, step.pool_end - step.pool_first);
  }
};

// Builds the statements that write a taken dirty record.
SavePlan fold(const DirtyState& dirty, const TableRegistry& tables);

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
