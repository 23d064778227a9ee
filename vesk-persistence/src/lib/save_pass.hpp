// The save pass over a container's state, and the change sink and end-of-turn hook that feed and
// run it.
#pragma once

#include "container_inner.hpp"

#include <vesk_persistence/sql.hpp>

#include <vector>

namespace vesk_persistence {

// Builds the statements that write a taken dirty record.
std::vector<Statement> fold(const DirtyState& dirty, const TableRegistry& tables);

// Writes the pending edits in one transaction; the statements it ran, or the failure (the edits
// then stay pending and `last_error` holds the failure's text).
DbResult<std::vector<Statement>> save_pass(ContainerInner& inner);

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
