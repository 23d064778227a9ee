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

// Logs a failed save once per distinct failure text.
void log_save_failure(ContainerInner& inner, const DbError& error);

void install_sink(const ModelContainer& container);
void install_autosave(const ModelContainer& container);

}  // namespace vesk_persistence
