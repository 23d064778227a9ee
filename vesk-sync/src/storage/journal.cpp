// The journal as the model container's transaction participant: the guard that lets the
// bookmark table be written, the recording of every changed object as hash-chained transactions
// of this replica, and the replication write that runs merges on the container's connection.
#include <vesk_sync/storage.hpp>

#include <vesk_persistence/container.hpp>

#include <utility>

namespace vesk_sync::storage {

namespace {

// Brackets each write transaction on the container's connection. begin picks a guard mode from the
// transaction's origin, triggers then collect the id of each bookmark that changes, and
// before_commit turns those ids into transactions through record_batch, for the local origin
// alone. Batches chain through the configuration row and the frontier, so one batch must finish
// its bookkeeping before the next starts. replication_write drives the same begin, work,
// before_commit path itself and rolls everything back if a step fails.
DbResult<bool> exists(SqliteConnection& conn, std::string_view sql) {
  bool any = false;
  auto done = conn.query(sql, {}, [&](const vesk_persistence::Row&) { any = true; });
  if (!done) return failed(done);
  return any;
}

// A NULL column reads as the empty text, as the bookmark model reads it.
DbResult<std::string> text_or_empty(const Value& value) {
  if (value.is_null()) return std::string();
  auto text = value.as_text();
  if (!text) return failed(text);
  return std::string(*text);
}

// An object may already carry a mark from a trigger, so a second mark has to be a silent no-op.
constexpr std::string_view kMarkDirty =
    "INSERT INTO _vesk_sync_dirty(object) VALUES(?) ON CONFLICT DO NOTHING";

}  // namespace

// The adapter and the hook may both be empty; without an adapter, records use revision and
// requirement 1. The identity is dereferenced for each batch and must not be null.
Journal::Journal(std::shared_ptr<const identity::Identity> identity,
                 std::shared_ptr<RecordAdapter> adapter, FaultHook fault_hook)
    : identity_(std::move(identity)),
      adapter_(std::move(adapter)),
      fault_hook_(std::move(fault_hook)) {}

// Any origin other than the two named ones leaves mode at 0, so the triggers abort its bookmark
// writes, and it skips the adapter and the health check. The mode is written inside the caller's
// transaction, so a rollback after a later failure here also restores the guard.
DbResult<void> Journal::begin(SqliteConnection& conn, std::uint8_t origin) {
  std::int64_t mode = 0;
  if (origin == kOriginLocal) {
    auto fenced = exists(conn, "SELECT id FROM _vesk_sync_fence");
    if (!fenced) return failed(fenced);
    if (*fenced) return std::unexpected(error("sync.epoch_frozen"));
    mode = 1;
  } else if (origin == kOriginReplication) {
    auto retired = exists(conn, "SELECT id FROM _vesk_sync_handoff");
    if (!retired) return failed(retired);
    if (*retired) return std::unexpected(error("sync.epoch_retired"));
    mode = 2;
  }
  if (auto done = run(conn, "UPDATE _vesk_sync_guard SET mode=? WHERE id=1", {Value(mode)});
      !done) {
    return done;
  }
  if (origin != kOriginLocal && origin != kOriginReplication) return {};
  if (origin == kOriginReplication && adapter_) {
    if (auto begun = adapter_->begin_replication(conn); !begun) return begun;
  }
  return healthy(conn);
}

DbResult<vesk_persistence::CommitRefresh> Journal::before_commit(
    SqliteConnection& conn, std::uint8_t origin,
    std::vector<vesk_persistence::RowChange> row_changes) {
  if (origin == kOriginReplication && fault_hook_) {
    if (auto hooked = fault_hook_(9); !hooked) return failed(hooked);
  }
  if (origin == kOriginLocal) {
    if (adapter_) {
      auto staged = adapter_->stage(conn, row_changes);
      if (!staged) return failed(staged);
      for (const Change& change : *staged) {
        if (auto checked = adapter_->check(change); !checked) return failed(checked);
        DbResult<void> written;
        if (change.value) {
          written = run(conn,
                        "INSERT INTO sync_bookmarks(id,url,title) VALUES(?,?,?) ON CONFLICT(id) "
                        "DO UPDATE SET url=excluded.url,title=excluded.title",
                        {text(change.id), text(change.value->url), text(change.value->title)});
        } else {
          written = run(conn, "DELETE FROM sync_bookmarks WHERE id=?", {text(change.id)});
        }
        if (!written) return failed(written);
        // The triggers alone would miss some staged changes: an upsert with the same url and title
        // does not pass the update trigger's WHEN clause, and deleting an absent row fires
        // nothing. The explicit mark gets these recorded too.
        if (auto marked = run(conn, kMarkDirty, {text(change.id)}); !marked) {
          return failed(marked);
        }
      }
    }
    // One call takes at most 128 objects, so 300 small changes with one requirement give batches
    // of 128, 128 and 44, and a fourth call that finds nothing and ends the loop.
    for (;;) {
      auto recorded = record_batch(conn);
      if (!recorded) return failed(recorded);
      if (!*recorded) break;
    }
  }
  // After a replication write the marks name rows changed by merges. Left in place, they would be
  // recorded by the next local commit as this replica's own edits.
  if (auto done = run(conn, "DELETE FROM _vesk_sync_dirty", {}); !done) return failed(done);
  // Closing the guard belongs to the same transaction, so the committed mode is 0 and a bookmark
  // write that did not pass through begin is aborted.
  if (auto done = run(conn, "UPDATE _vesk_sync_guard SET mode=0 WHERE id=1", {}); !done) {
    return failed(done);
  }
  if (origin == kOriginLocal && adapter_) {
    if (auto tables = adapter_->refresh_targets()) {
      return vesk_persistence::RefreshTables{std::move(*tables)};
    }
    return vesk_persistence::RefreshEverything{};
  }
  return vesk_persistence::RefreshNothing{};
}

// Records one transaction from the dirty marks and returns false once none are left. At least one
// object is taken on each success: the first sets the batch requirement and is exempt from the
// budget, so the caller's loop advances.
DbResult<bool> Journal::record_batch(SqliteConnection& conn) {
  auto dirty = rows(conn, "SELECT object FROM _vesk_sync_dirty ORDER BY object LIMIT 128", {});
  if (!dirty) return failed(dirty);
  if (dirty->empty()) return false;
  if (fault_hook_) {
    if (auto hooked = fault_hook_(0); !hooked) return failed(hooked);
  }
  auto configured = config(conn);
  if (!configured) return failed(configured);
  if (configured->clock > kMaxClock) return std::unexpected(error("sync.clock_exhausted"));
  if (configured->next_sequence >= kSequenceExhausted) {
    return std::unexpected(error("sync.sequence_exhausted"));
  }
  auto context = frontier(conn);
  if (!context) return failed(context);
  std::optional<std::string> previous;
  // Sequence 1 has no predecessor. For next_sequence 5 the frontier row of this actor must stand
  // exactly at 4; as there is one row per actor, a frontier that lags or runs ahead also ends in
  // sync.missing_predecessor.
  if (configured->next_sequence > 1) {
    auto predecessor =
        rows(conn, "SELECT hash FROM _vesk_sync_frontiers WHERE actor=? AND sequence=?",
             {text(configured->actor), integer(configured->next_sequence - 1)});
    if (!predecessor) return failed(predecessor);
    if (predecessor->empty()) return std::unexpected(error("sync.missing_predecessor"));
    auto hash = predecessor->back()[0].as_text();
    if (!hash) return failed(hash);
    previous = std::string(*hash);
  }
  const std::uint32_t revision = reader(adapter_.get());
  std::vector<Change> changes;
  std::optional<std::uint32_t> batch_requirement;
  std::size_t budget = kBatchBudgetStart;
  for (const auto& row : *dirty) {
    auto object = row[0].as_text();
    if (!object) return failed(object);
    Change change{std::string(*object), std::nullopt};
    auto current = rows(conn, "SELECT url,title FROM sync_bookmarks WHERE id=?", {text(*object)});
    if (!current) return failed(current);
    // No row means the object was deleted, and the change keeps its empty value to say so.
    if (!current->empty()) {
      auto url = text_or_empty(current->back()[0]);
      if (!url) return failed(url);
      auto title = text_or_empty(current->back()[1]);
      if (!title) return failed(title);
      change.value = BookmarkValue{std::move(*url), std::move(*title)};
    }
    const std::uint32_t requirement = adapter_ ? adapter_->requires_revision(change) : 1;
    // A requirement above this replica's own revision would produce a record that it could not
    // read itself.
    if (requirement == 0 || requirement > revision) {
      return std::unexpected(error("sync.invalid_requirement"));
    }
    if (!batch_requirement) batch_requirement = requirement;
    // A transaction carries a single requirement. With requirements 1, 2, 1 this batch takes the
    // first and third objects; the second stays dirty for the next batch.
    if (requirement != *batch_requirement) continue;
    auto json = change.to_json();
    if (!json) return std::unexpected(error("sync.encode"));
    budget += json->size();
    // The object that overflows the budget stays dirty and opens a later batch. A lone oversized
    // change goes on to encode_record, which may refuse it.
    if (budget > kBatchBudgetLimit && !changes.empty()) break;
    if (adapter_) {
      if (auto checked = adapter_->check(change); !checked) return failed(checked);
    }
    changes.push_back(std::move(change));
  }
  wire::Transaction transaction;
  transaction.version = 5;
  transaction.requires_revision = batch_requirement.value_or(1);
  transaction.revision = revision;
  transaction.space = configured->space;
  transaction.actor = configured->actor;
  transaction.sequence = configured->next_sequence;
  transaction.lamport = configured->clock + 1;
  transaction.previous = std::move(previous);
  transaction.context = std::move(*context);
  transaction.changes = std::move(changes);
  if (configured->space != identity_->space.id || configured->actor != identity_->actor) {
    return std::unexpected(error("sync.invalid_or_oversized_transaction"));
  }
  auto bytes = identity_->encode_record(transaction);
  if (!bytes) return std::unexpected(error("sync.invalid_or_oversized_transaction"));
  // The digest covers the encoded bytes, and the next transaction names it as its previous hash.
  const std::string hash = wire::digest(*bytes);
  if (auto stored = reserve(conn, transaction, hash, *bytes, true); !stored) return failed(stored);
  if (auto merged = merge(conn, transaction, adapter_ != nullptr, adapter_.get()); !merged) {
    return failed(merged);
  }
  // Only the recorded objects lose their marks. This follows the merge, so a mark that a bookmark
  // write in the merge set again on one of them goes too.
  for (const Change& change : transaction.changes) {
    if (auto done = run(conn, "DELETE FROM _vesk_sync_dirty WHERE object=?", {text(change.id)});
        !done) {
      return failed(done);
    }
  }
  // The next batch reads both counters back through config. From next_sequence 3 and clock 7, this
  // transaction has sequence 3 and lamport 8, and the row moves to 4 and 8.
  if (auto done = run(conn, "UPDATE _vesk_sync_config SET next_sequence=?,clock=? WHERE id=1",
                      {integer(transaction.sequence + 1), integer(transaction.lamport)});
      !done) {
    return failed(done);
  }
  if (fault_hook_) {
    if (auto hooked = fault_hook_(1); !hooked) return failed(hooked);
  }
  return true;
}

// The work runs with guard mode 2 and must not commit by itself. An error from the final refresh
// comes after the commit, so the merged data stays stored even though the call reports failure.
DbResult<void> replication_write(const vesk_persistence::ModelContainer& container,
                                 Journal& journal,
                                 const std::function<DbResult<void>(SqliteConnection&)>& work) {
  // Local edits go first, in a local write of their own: a merge below must see them.
  if (auto saved = container.save(); !saved) return saved;
  {
    auto lease = container.conn();
    SqliteConnection& conn = *lease;
    if (auto begun = conn.begin(); !begun) return begun;
    // Wrapping the steps in a lambda brings each early return, a failed commit included, to the
    // single rollback below.
    auto body = [&]() -> DbResult<void> {
      if (auto started = journal.begin(conn, kOriginReplication); !started) return started;
      if (auto done = work(conn); !done) return done;
      auto finished = journal.before_commit(conn, kOriginReplication, {});
      if (!finished) return failed(finished);
      return conn.commit();
    }();
    if (!body) {
      (void)conn.rollback();
      return body;
    }
  }
  // Projections wrote the bookmark table behind the container's back.
  return container.refresh_committed_in(std::vector<std::string>{"sync_bookmarks"});
}

}  // namespace vesk_sync::storage
