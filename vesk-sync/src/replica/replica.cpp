// A replica's run: publishing its member file and transactions to a store, taking in the files
// of the other members, applying what is ready, and pruning what every step has settled.
#include <vesk_sync/replica.hpp>

#include <vesk_sync/compaction.hpp>
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/membership.hpp>
#include <vesk_sync/wire.hpp>

#include <vesk_persistence/container.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk_sync {

namespace {

using storage::integer;
using store::Bytes;
using store::FolderPath;
using store::Store;
using store::StoreResult;
using vesk_persistence::DbError;
using vesk_persistence::DbResult;
using vesk_persistence::SqliteConnection;
using vesk_persistence::Value;

// Transaction files taken in per database transaction, and merges per replication write.
constexpr std::size_t kTakeInBatch = 64;
// Caps how much one write merges. The apply loop starts another write as long as the last one
// merged something, so the cap splits the work and leaves none of it out.
constexpr std::size_t kMergesPerWrite = 1024;

// The key must be the whole message or be followed by a space. "sync.fork" therefore doesn't match
// "sync.fork_quarantined", while "sync.wrong_space" matches a message that adds details after a
// blank.
bool has_key(const DbError& error, std::string_view key) {
  return error.kind == vesk_persistence::DbErrorKind::Driver && error.message.starts_with(key) &&
         (error.message.size() == key.size() || error.message[key.size()] == ' ');
}

// Gives two journal errors a kind of their own; the others stay database errors with their
// message.
Error from_database(DbError error) {
  if (has_key(error, "sync.epoch_retired")) return Error::of(ErrorKind::epoch_retired);
  if (has_key(error, "sync.fork_quarantined")) return Error::of(ErrorKind::fork);
  return Error::database(std::move(error));
}

// Moves the error out of the result, so it may be called only on a failed one, and the result's
// error is spent afterwards.
template <typename T>
std::unexpected<Error> database_failure(DbResult<T>& result) {
  return std::unexpected(from_database(std::move(result.error())));
}

template <typename T>
std::unexpected<Error> store_failure(StoreResult<T>& result) {
  return std::unexpected(Error::store(std::move(result.error())));
}

// Runs `work` in a database transaction of its own; it writes only the journal's side tables.
template <typename Work>
DbResult<void> side_write(const vesk_persistence::ModelContainer& container, Work&& work) {
  auto lease = container.conn();
  SqliteConnection& conn = *lease;
  if (auto begun = conn.begin(); !begun) return begun;
  DbResult<void> body = work(conn);
  // Commits only if the work succeeded. A failed commit takes the same way out as failed work, and
  // the rollback's own result is dropped so that the caller sees the first error.
  if (body) body = conn.commit();
  if (!body) (void)conn.rollback();
  return body;
}

DbResult<void> run_sql(SqliteConnection& conn, std::string_view sql,
                       const std::vector<Value>& params) {
  auto done = conn.execute(sql, params);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// Creates the object; when one exists, reads it back and replaces other bytes.
vesk_async::Task<StoreResult<void>> publish(Store& store, FolderPath folder, std::string name,
                                            Bytes bytes) {
  auto existed = co_await store.create(folder, name, bytes);
  if (!existed) co_return std::unexpected(std::move(existed.error()));
  // create reports whether the object was there before; false means these bytes have just been
  // written.
  if (!*existed) co_return StoreResult<void>{};
  auto held = co_await store.get(folder, name);
  if (!held) co_return std::unexpected(std::move(held.error()));
  // Finding the same bytes counts as success, so a run that stopped between upload and mark can
  // repeat the upload. An object that has vanished since, or holds other bytes, goes on to put.
  if (*held && **held == bytes) co_return StoreResult<void>{};
  auto replaced = co_await store.put(folder, name, bytes);
  if (!replaced) co_return std::unexpected(std::move(replaced.error()));
  co_return StoreResult<void>{};
}

// Owns copies of the hash and bytes, because the rows they were read from are gone by the time the
// file is uploaded.
struct Outgoing {
  std::uint64_t sequence = 0;
  std::string hash;
  Bytes bytes;
};

// A fetched file waiting for flush. The bytes stay as received beside the decoded transaction,
// since the hash in the file name was checked against them.
struct Incoming {
  std::string name;
  std::string hash;
  wire::Transaction transaction;
  Bytes bytes;
};

// The ready keys that mean a transaction can never be merged as it is.
bool never_mergeable(const DbError& error) {
  for (std::string_view key : {"sync.hash_chain_mismatch", "sync.invalid_lamport",
                               "sync.non_closed_context", "sync.missing_dependency"}) {
    if (has_key(error, key)) return true;
  }
  return false;
}

// These errors reject one member file and let the run go on; any other error from insert_member
// ends it.
bool refused_member(const DbError& error) {
  for (std::string_view key :
       {"sync.invalid_member", "sync.wrong_space", "sync.member_collision", "sync.member_limit"}) {
    if (has_key(error, key)) return true;
  }
  return false;
}

// Keeps a transaction aside as a fork and quarantines the replica.
DbResult<void> record_fork(SqliteConnection& conn, std::string_view hash, std::string_view actor,
                           std::uint64_t sequence, std::span<const std::uint8_t> bytes) {
  // Call it inside a database transaction, so that the kept bytes and the poisoned flag are stored
  // together. Recording the same hash again changes nothing.
  if (auto done = run_sql(
          conn,
          "INSERT INTO _vesk_sync_forks(hash,actor,sequence,bytes) VALUES(?,?,?,?) "
          "ON CONFLICT(hash) DO NOTHING",
          {storage::text(hash), storage::text(actor), integer(sequence), Value::blob(bytes)});
      !done) {
    return done;
  }
  return run_sql(conn, "UPDATE _vesk_sync_config SET poisoned=1 WHERE id=1", {});
}

}  // namespace

// Tests and sets the flag in one atomic step, so of two runs starting together one gets the guard
// and the other nullopt.
std::optional<RunGuard> RunGuard::acquire(std::shared_ptr<std::atomic<bool>> flag) {
  bool idle = false;
  if (!flag->compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return std::nullopt;
  return RunGuard(std::move(flag));
}

// A guard whose pointer has been moved out holds null and must not clear the flag, or it would
// free a run still under way.
RunGuard::~RunGuard() {
  if (flag_) flag_->store(false, std::memory_order_release);
}

store::FolderPath Replica::folder(const identity::Space& space) {
  return store::FolderPath{space.id};
}

// The container is held by plain pointer and must outlive the replica; the journal is shared.
Replica::Replica(const vesk_persistence::ModelContainer& container,
                 std::shared_ptr<storage::Journal> journal)
    : container_(&container),
      journal_(std::move(journal)),
      space_(std::make_shared<const identity::Space>(journal_->identity().space)),
      running_(std::make_shared<std::atomic<bool>>(false)) {}

// Runs its steps in a fixed order: check, publish, take in, apply, prune. A second run during the
// first returns busy, as the guard lives in the coroutine until it ends. A failing step returns at
// once, but what earlier steps committed stays, and the next run picks up from the flags in the
// database.
vesk_async::Task<Result<void>> Replica::run(store::Store& store) {
  auto guard = RunGuard::acquire(running_);
  if (!guard) co_return fail(ErrorKind::busy);
  const vesk_persistence::ModelContainer& container = *container_;
  const identity::Identity& me = journal_->identity();
  const identity::Space& space = *space_;
  const FolderPath folder = Replica::folder(space);

  // The replica must be healthy and open, and keeps to the store of its first run.
  {
    const std::string endpoint = store.endpoint();
    auto checked = side_write(container, [&](SqliteConnection& conn) -> DbResult<void> {
      if (auto ok = storage::healthy(conn); !ok) return ok;
      // A row in the handoff table means this epoch is closed, so the run ends before it touches
      // the store.
      auto retired = storage::rows(conn, "SELECT id FROM _vesk_sync_handoff", {});
      if (!retired) return std::unexpected(std::move(retired.error()));
      if (!retired->empty()) return std::unexpected(storage::error("sync.epoch_retired"));
      auto configured = storage::config(conn);
      if (!configured) return std::unexpected(std::move(configured.error()));
      // The first run records the store's endpoint, and later runs must find the same one.
      if (!configured->endpoint) {
        return run_sql(conn, "UPDATE _vesk_sync_config SET endpoint=? WHERE id=1",
                       {storage::text(endpoint)});
      }
      if (*configured->endpoint != endpoint) {
        return std::unexpected(storage::error("sync.endpoint_changed"));
      }
      return {};
    });
    if (!checked) {
      // Handled here because from_database has no case for this key and would turn it into a plain
      // database error.
      if (has_key(checked.error(), "sync.endpoint_changed")) {
        co_return fail(ErrorKind::endpoint_changed);
      }
      co_return database_failure(checked);
    }
  }
  auto ensured = co_await store.ensure_directory(folder);
  if (!ensured) co_return store_failure(ensured);

  // Publish: the member file, then local transactions in sequence order.
  {
    auto unpublished =
        storage::rows(*container.conn(), "SELECT published FROM _vesk_sync_members WHERE actor=?",
                      {storage::text(me.actor)});
    if (!unpublished) co_return database_failure(unpublished);
    // A missing member row counts as not published, so the file is then written.
    bool done = false;
    if (!unpublished->empty()) {
      auto flag = storage::number(unpublished->front()[0]);
      if (!flag) co_return database_failure(flag);
      done = *flag == 1;
    }
    if (!done) {
      auto member = identity::encode(me);
      if (!member) co_return std::unexpected(member.error());
      const std::string name = "member-" + me.actor + ".json";
      auto published = co_await publish(store, folder, name, *member);
      if (!published) co_return store_failure(published);
      // The mark follows the upload. A stop between the two means publishing again, which is
      // harmless; the other order could leave a member marked whose file never arrived.
      auto marked = side_write(container, [&](SqliteConnection& conn) {
        return run_sql(conn, "UPDATE _vesk_sync_members SET published=1 WHERE actor=?",
                       {storage::text(me.actor)});
      });
      if (!marked) co_return database_failure(marked);
    }
  }
  // Reads 64 rows at a time and moves on by sequence until a query finds none: 150 waiting
  // transactions take batches of 64, 64 and 22 and a fourth, empty query.
  for (std::uint64_t after = 0;;) {
    std::vector<Outgoing> outbox;
    {
      auto found =
          storage::rows(*container.conn(),
                        "SELECT sequence,hash,bytes FROM _vesk_sync_transactions WHERE "
                        "local=1 AND published=0 AND sequence>? ORDER BY sequence LIMIT 64",
                        {integer(after)});
      if (!found) co_return database_failure(found);
      for (const auto& row : *found) {
        auto sequence = storage::number(row[0]);
        if (!sequence) co_return database_failure(sequence);
        auto hash = row[1].as_text();
        if (!hash) co_return database_failure(hash);
        auto bytes = row[2].as_blob();
        if (!bytes) co_return database_failure(bytes);
        outbox.push_back(
            Outgoing{*sequence, std::string(*hash), Bytes(bytes->begin(), bytes->end())});
      }
    }
    if (outbox.empty()) break;
    for (Outgoing& out : outbox) {
      const std::string name = wire::record_name(me.actor, out.sequence, out.hash);
      auto published = co_await publish(store, folder, name, out.bytes);
      if (!published) co_return store_failure(published);
      // The file's name stays known after the row is pruned, so the replica can tell its own
      // files from another writer's under its actor.
      auto marked = side_write(container, [&](SqliteConnection& conn) -> DbResult<void> {
        // Both writes share one transaction, so a row is not marked published without its file
        // name being remembered.
        if (auto done = run_sql(conn,
                                "UPDATE _vesk_sync_transactions SET published=1 WHERE actor=? AND "
                                "sequence=?",
                                {storage::text(me.actor), integer(out.sequence)});
            !done) {
          return done;
        }
        return run_sql(conn,
                       "INSERT INTO _vesk_sync_loaded(name,hash,applied) VALUES(?,?,1) "
                       "ON CONFLICT(name) DO UPDATE SET applied=1",
                       {storage::text(name), storage::text(out.hash)});
      });
      if (!marked) co_return database_failure(marked);
      after = out.sequence;
    }
  }

  // Take in: the listing in a fixed order, member files first.
  auto listed = co_await store.list(folder);
  if (!listed) co_return store_failure(listed);
  std::vector<std::string> names = std::move(*listed);
  std::sort(names.begin(), names.end());
  // unique drops only neighbouring duplicates and so needs the sort above. A name listed twice is
  // then handled once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Set when a file is turned away. The run carries on with the others and reports it at the very
  // end.
  bool rejected = false;
  std::set<std::string> members;
  {
    auto known = storage::rows(*container.conn(), "SELECT actor FROM _vesk_sync_members", {});
    if (!known) co_return database_failure(known);
    for (const auto& row : *known) {
      auto actor = row[0].as_text();
      if (!actor) co_return database_failure(actor);
      members.emplace(*actor);
    }
  }
  for (const std::string& name : names) {
    auto actor = membership::member_name(name);
    // Skips names that aren't member files, and members already known, whose files are not fetched
    // again.
    if (!actor || members.contains(*actor)) continue;
    auto fetched = co_await store.get(folder, name);
    if (!fetched) co_return store_failure(fetched);
    // A file that was listed but is gone when fetched is skipped and doesn't count as rejected.
    if (!*fetched) continue;
    const Bytes bytes = std::move(**fetched);
    // A member file holds the identity of the actor it is named after.
    auto member = identity::decode<identity::Identity>(bytes, identity::kMaxIdentityBytes);
    if (!member || member->actor != *actor) {
      rejected = true;
      continue;
    }
    auto inserted = side_write(
        container, [&](SqliteConnection& conn) { return storage::insert_member(conn, bytes, me); });
    if (!inserted) {
      if (!refused_member(inserted.error())) co_return database_failure(inserted);
      rejected = true;
      continue;
    }
    // Must come before the transaction files are looked at: a new member's transactions are then
    // accepted in this same run.
    members.insert(member->actor);
  }

  std::vector<wire::ParsedName> files;
  for (const std::string& name : names) {
    if (auto parsed = wire::parse_filename(name)) files.push_back(std::move(*parsed));
  }
  // Brings each actor's files into sequence order, and puts two files for the same sequence next
  // to each other.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::tie(a.actor, a.sequence, a.hash) < std::tie(b.actor, b.sequence, b.hash);
  });
  std::map<std::string, std::uint64_t> frontier;
  {
    auto found = storage::frontier(*container.conn());
    if (!found) co_return database_failure(found);
    frontier = std::move(*found);
  }
  // Hashes accepted during this run. A file still waiting in batch isn't in the database yet, so
  // recorded_hash alone would miss a second file for the same actor and sequence.
  std::map<std::pair<std::string, std::uint64_t>, std::string> taken;
  std::vector<Incoming> batch;
  // Stores the waiting files in one database transaction, so a failure keeps none of them. The
  // batch is emptied either way; the callers end the run on failure.
  const auto flush = [&]() -> DbResult<void> {
    if (batch.empty()) return {};
    auto stored = side_write(container, [&](SqliteConnection& conn) -> DbResult<void> {
      for (const Incoming& in : batch) {
        if (auto done = storage::reserve(conn, in.transaction, in.hash, in.bytes, false); !done) {
          return done;
        }
        if (auto done = run_sql(conn,
                                "INSERT INTO _vesk_sync_loaded(name,hash,applied) VALUES(?,?,0) "
                                "ON CONFLICT(name) DO NOTHING",
                                {storage::text(in.name), storage::text(in.hash)});
            !done) {
          return done;
        }
      }
      return {};
    });
    batch.clear();
    return stored;
  };
  for (const wire::ParsedName& file : files) {
    // A transaction needs its author's member file first. Without it the file is rejected for this
    // run, and a later run can take it once the member is known.
    if (!members.contains(file.actor)) {
      rejected = true;
      continue;
    }
    std::optional<std::string> known;
    if (auto at = taken.find({file.actor, file.sequence}); at != taken.end()) {
      known = at->second;
    } else {
      auto recorded = storage::recorded_hash(*container.conn(), file.actor, file.sequence);
      if (!recorded) co_return database_failure(recorded);
      known = std::move(*recorded);
    }
    // An unknown transaction is an empty optional, which never equals a hash, so only a file
    // recorded with this same hash is skipped. A different recorded hash goes on to the fork
    // handling below.
    if (known == file.hash) continue;
    {
      auto kept = storage::rows(*container.conn(), "SELECT 1 FROM _vesk_sync_forks WHERE hash=?",
                                {storage::text(file.hash)});
      if (!kept) co_return database_failure(kept);
      // This file is already kept as a fork and needs no second fetch.
      if (!kept->empty()) continue;
    }
    const auto head = frontier.find(file.actor);
    // With another actor's frontier at 7, an unknown file for sequence 5 is skipped below as
    // pruned, while one for 8 is fetched.
    const bool settled = head != frontier.end() && file.sequence <= head->second;
    const bool own = file.actor == me.actor;
    // A file at or below the frontier whose transaction is no longer known was applied and
    // pruned; only this replica's own actor has no other writer.
    if (!known && settled && !own) continue;
    const std::string name = wire::record_name(file.actor, file.sequence, file.hash);
    auto fetched = co_await store.get(folder, name);
    if (!fetched) co_return store_failure(fetched);
    if (!*fetched) continue;
    Bytes bytes = std::move(**fetched);
    // The name carries the hash of the file's bytes, so damaged or swapped contents show up before
    // decoding.
    if (bytes.size() > envelope::kMaxEnvelopeBytes || wire::digest(bytes) != file.hash) {
      rejected = true;
      continue;
    }
    auto transaction = envelope::decode(space, bytes);
    // The contents must agree with the name and the space; otherwise a transaction could be filed
    // under another actor or sequence.
    if (!transaction || transaction->space != space.id || transaction->actor != file.actor ||
        transaction->sequence != file.sequence) {
      rejected = true;
      continue;
    }
    // Reached with a known transaction whose hash differs, or with a file under this replica's own
    // actor that its database doesn't know.
    if (known || own) {
      // Two transactions for one actor and sequence: keep both, choose neither.
      if (auto stored = flush(); !stored) co_return database_failure(stored);
      auto forked = side_write(container, [&](SqliteConnection& conn) -> DbResult<void> {
        auto other = storage::rows(conn,
                                   "SELECT hash,bytes FROM _vesk_sync_transactions WHERE actor=? "
                                   "AND sequence=?",
                                   {storage::text(file.actor), integer(file.sequence)});
        if (!other) return std::unexpected(std::move(other.error()));
        // A row without bytes can't be kept as a fork; then only the fetched file is recorded.
        if (!other->empty() && (*other)[0][1].if_blob()) {
          auto other_hash = (*other)[0][0].as_text();
          auto other_bytes = (*other)[0][1].as_blob();
          if (other_hash && other_bytes) {
            if (auto done = record_fork(conn, *other_hash, file.actor, file.sequence, *other_bytes);
                !done) {
              return done;
            }
          }
        }
        return record_fork(conn, file.hash, file.actor, file.sequence, bytes);
      });
      if (!forked) co_return database_failure(forked);
      co_return fail(ErrorKind::fork);
    }
    taken[{file.actor, file.sequence}] = file.hash;
    batch.push_back(Incoming{name, file.hash, std::move(*transaction), std::move(bytes)});
    if (batch.size() >= kTakeInBatch) {
      if (auto stored = flush(); !stored) co_return database_failure(stored);
    }
  }
  if (auto stored = flush(); !stored) co_return database_failure(stored);

  // Apply in inbox order until nothing more is ready.
  for (;;) {
    // Counts the merges of this pass. Merging one transaction can make another ready, so passes
    // repeat until one merges nothing.
    std::size_t merged = 0;
    bool forked = false;
    auto applied = storage::replication_write(
        container, *journal_, [&](SqliteConnection& conn) -> DbResult<void> {
          auto inbox =
              storage::rows(conn,
                            "SELECT actor,sequence,hash,bytes FROM _vesk_sync_transactions "
                            "WHERE applied=0 ORDER BY lamport,actor,sequence",
                            {});
          if (!inbox) return std::unexpected(std::move(inbox.error()));
          for (const auto& row : *inbox) {
            auto bytes = row[3].as_blob();
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            auto transaction = envelope::decode(space, *bytes);
            // Files taken in above had to decode before they were stored, so a failure here is
            // reported as an integrity error of the database and not as a rejected file.
            if (!transaction) return std::unexpected(storage::error("sync.integrity"));
            auto ready = storage::ready(conn, *transaction, space);
            if (!ready) {
              if (!never_mergeable(ready.error())) return std::unexpected(std::move(ready.error()));
              auto hash = row[2].as_text();
              if (!hash) return std::unexpected(std::move(hash.error()));
              const std::string hash_text(*hash);
              if (auto done = record_fork(conn, hash_text, transaction->actor,
                                          transaction->sequence, *bytes);
                  !done) {
                return done;
              }
              // The transaction now lives in the forks table, and removing its inbox row keeps
              // later passes from meeting it again.
              if (auto done =
                      run_sql(conn,
                              "DELETE FROM _vesk_sync_transactions WHERE actor=? AND "
                              "sequence=?",
                              {storage::text(transaction->actor), integer(transaction->sequence)});
                  !done) {
                return done;
              }
              // Returns success, not an error, so that the write ends normally with the fork in
              // it; the flag carries the outcome to the code after the write.
              forked = true;
              return {};
            }
            // Something it depends on is still absent. It stays in the inbox for a later pass or
            // run and doesn't hold up the rows after it.
            if (!*ready) continue;
            if (auto done = storage::merge(conn, *transaction, true, journal_->adapter()); !done) {
              return done;
            }
            // Ends this write at the cap. With 2500 ready transactions the passes merge 1024, 1024
            // and 452, and a last one finds none.
            if (++merged >= kMergesPerWrite) break;
          }
          return {};
        });
    if (!applied) co_return database_failure(applied);
    // Tested before merged, since a pass may have merged some transactions before it met the fork.
    if (forked) co_return fail(ErrorKind::fork);
    if (merged == 0) break;
  }

  // Prune what is published and applied.
  auto pruned = side_write(container, [&](SqliteConnection& conn) -> DbResult<void> {
    auto heads =
        storage::rows(conn, "SELECT actor,sequence,hash,lamport FROM _vesk_sync_frontiers", {});
    if (!heads) return std::unexpected(std::move(heads.error()));
    state::Heads settled;
    for (const auto& row : *heads) {
      auto actor = row[0].as_text();
      if (!actor) return std::unexpected(std::move(actor.error()));
      auto sequence = storage::number(row[1]);
      if (!sequence) return std::unexpected(std::move(sequence.error()));
      // Only the sequence is filled in. The hash and lamport of these heads keep their defaults,
      // so prune must not rely on them here.
      settled[std::string(*actor)].sequence = *sequence;
    }
    return compaction::prune(conn, settled, false);
  });
  if (!pruned) co_return database_failure(pruned);
  // Comes last so that the accepted files have been applied and pruned before the caller learns
  // that others were refused.
  if (rejected) co_return fail(ErrorKind::remote_objects_rejected);
  co_return Result<void>{};
}

}  // namespace vesk_sync
