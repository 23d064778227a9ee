// Compaction: moving the journal between its rows (frontiers and candidates) and a checkpoint
// state with the same content, and pruning the transactions a set of heads covers. None of
// these opens or ends a transaction; each runs inside its caller's.
#pragma once

#include <vesk_sync/state.hpp>
#include <vesk_sync/storage.hpp>

namespace vesk_sync::compaction {

using vesk_persistence::DbResult;
using vesk_persistence::SqliteConnection;

// The journal is healthy and its epoch not frozen ("sync.epoch_frozen").
DbResult<void> allowed(SqliteConnection& conn);
// The frontiers and candidates as a state of the given space.
DbResult<state::State> capture(SqliteConnection& conn, const identity::Space& space);
// Writes `next` into the journal, given the state `current` it holds now: frontiers, the
// candidates of every object whose list differs (projected again), and the clock.
DbResult<void> store_state(SqliteConnection& conn, const state::State& next,
                           const state::State& current, storage::RecordAdapter* adapter);
// Deletes the transactions at or below each head's sequence (applied ones with
// `applied_only`, else all but unpublished local ones) and the loaded-file marks that are
// unapplied and match no transaction.
DbResult<void> prune(SqliteConnection& conn, const state::Heads& heads, bool applied_only);

}  // namespace vesk_sync::compaction
