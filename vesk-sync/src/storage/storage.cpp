// The journal's schema, its installation for one identity, the configuration row, the health
// check, transaction rows and the small storage helpers.
#include <vesk_sync/storage.hpp>

#include <utility>

namespace vesk_sync::storage {

namespace {

// The guard mode is 0 without a guard row. Dirty marks use an upsert clause: a trigger's own
// "OR IGNORE" gives way to the conflict policy of the statement that fired it, so an upserting
// write of an object already marked in the transaction would fail on the second mark.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS _vesk_sync_config(
  id INTEGER PRIMARY KEY CHECK(id=1),
  version INTEGER NOT NULL CHECK(version=5),
  space TEXT NOT NULL,
  actor TEXT NOT NULL,
  next_sequence INTEGER NOT NULL CHECK(next_sequence>0),
  clock INTEGER NOT NULL CHECK(clock>=0),
  endpoint TEXT,
  poisoned INTEGER NOT NULL DEFAULT 0 CHECK(poisoned IN (0,1)));
CREATE TABLE IF NOT EXISTS _vesk_sync_profile(
  id INTEGER PRIMARY KEY CHECK(id=1), name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS _vesk_sync_fence(
  id INTEGER PRIMARY KEY CHECK(id=1), token TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS _vesk_sync_handoff(
  id INTEGER PRIMARY KEY CHECK(id=1), hash TEXT NOT NULL, manifest BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS _vesk_sync_bootstrap(
  id INTEGER PRIMARY KEY CHECK(id=1), hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS _vesk_sync_guard(
  id INTEGER PRIMARY KEY CHECK(id=1), mode INTEGER NOT NULL CHECK(mode IN (0,1,2)));
INSERT OR IGNORE INTO _vesk_sync_guard(id,mode) VALUES(1,0);
CREATE TABLE IF NOT EXISTS _vesk_sync_dirty(
  object TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_transactions(
  actor TEXT NOT NULL,
  sequence INTEGER NOT NULL CHECK(sequence>0),
  hash TEXT NOT NULL UNIQUE,
  bytes BLOB NOT NULL CHECK(length(bytes)<=264192),
  lamport INTEGER NOT NULL CHECK(lamport>0),
  local INTEGER NOT NULL CHECK(local IN (0,1)),
  applied INTEGER NOT NULL CHECK(applied IN (0,1)),
  published INTEGER NOT NULL CHECK(published IN (0,1)),
  PRIMARY KEY(actor,sequence),
  CHECK(local=0 OR applied=1),
  CHECK(local=1 OR published=0));
CREATE INDEX IF NOT EXISTS _vesk_sync_outbox ON _vesk_sync_transactions(sequence)
  WHERE local=1 AND published=0;
CREATE INDEX IF NOT EXISTS _vesk_sync_inbox ON _vesk_sync_transactions(lamport,actor,sequence)
  WHERE applied=0;
CREATE TABLE IF NOT EXISTS _vesk_sync_frontiers(
  actor TEXT NOT NULL PRIMARY KEY,
  sequence INTEGER NOT NULL CHECK(sequence>0),
  hash TEXT NOT NULL,
  lamport INTEGER NOT NULL CHECK(lamport>0)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_candidates(
  object TEXT NOT NULL,
  actor TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  value BLOB,
  lamport INTEGER NOT NULL,
  requires INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  PRIMARY KEY(object,actor,sequence)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS _vesk_sync_candidate_transaction
  ON _vesk_sync_candidates(actor,sequence);
CREATE TABLE IF NOT EXISTS _vesk_sync_forks(
  hash TEXT NOT NULL PRIMARY KEY,
  actor TEXT NOT NULL,
  sequence INTEGER NOT NULL CHECK(sequence>0),
  bytes BLOB NOT NULL CHECK(length(bytes)<=264192));
CREATE TABLE IF NOT EXISTS _vesk_sync_space(
  id INTEGER PRIMARY KEY CHECK(id=1),
  descriptor BLOB NOT NULL CHECK(length(descriptor)<=2048));
CREATE TABLE IF NOT EXISTS _vesk_sync_members(
  actor TEXT PRIMARY KEY,
  bytes BLOB NOT NULL CHECK(length(bytes)<=4096),
  published INTEGER NOT NULL DEFAULT 0 CHECK(published IN (0,1))) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_held(
  object TEXT NOT NULL PRIMARY KEY,
  requires INTEGER NOT NULL CHECK(requires>1)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_loaded(
  name TEXT PRIMARY KEY, hash TEXT NOT NULL, applied INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_snapshots(
  name TEXT PRIMARY KEY, manifest BLOB NOT NULL, loaded INTEGER NOT NULL DEFAULT 1)
  WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_compaction(
  id INTEGER PRIMARY KEY CHECK(id=1), body BLOB NOT NULL, inputs BLOB NOT NULL,
  verified INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS _vesk_sync_listing(name TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_genesis(
  id INTEGER PRIMARY KEY CHECK(id=1), marker TEXT NOT NULL, body BLOB NOT NULL,
  published INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS _vesk_sync_listing_fence(
  id INTEGER PRIMARY KEY CHECK(id=1), token TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS _vesk_sync_snapshot_checks(
  name TEXT PRIMARY KEY, pass INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS _vesk_sync_maintenance(
  id INTEGER PRIMARY KEY CHECK(id=1), pass INTEGER NOT NULL);
INSERT OR IGNORE INTO _vesk_sync_maintenance(id,pass) VALUES(1,0);
CREATE TABLE IF NOT EXISTS _vesk_sync_compaction_progress(
  id INTEGER PRIMARY KEY CHECK(id=1), next_input INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS _vesk_sync_insert BEFORE INSERT ON sync_bookmarks
BEGIN
  SELECT RAISE(ABORT,'sync requires instrumented transaction')
  WHERE coalesce((SELECT mode FROM _vesk_sync_guard WHERE id=1),0) NOT IN (1,2);
END;
CREATE TRIGGER IF NOT EXISTS _vesk_sync_update BEFORE UPDATE ON sync_bookmarks
BEGIN
  SELECT RAISE(ABORT,'sync requires instrumented transaction')
  WHERE coalesce((SELECT mode FROM _vesk_sync_guard WHERE id=1),0) NOT IN (1,2);
  SELECT RAISE(ABORT,'sync identity is immutable') WHERE NEW.id IS NOT OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS _vesk_sync_delete BEFORE DELETE ON sync_bookmarks
BEGIN
  SELECT RAISE(ABORT,'sync requires instrumented transaction')
  WHERE coalesce((SELECT mode FROM _vesk_sync_guard WHERE id=1),0) NOT IN (1,2);
END;
CREATE TRIGGER IF NOT EXISTS _vesk_sync_note_insert AFTER INSERT ON sync_bookmarks
BEGIN
  INSERT INTO _vesk_sync_dirty(object) VALUES(NEW.id) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER IF NOT EXISTS _vesk_sync_note_delete AFTER DELETE ON sync_bookmarks
BEGIN
  INSERT INTO _vesk_sync_dirty(object) VALUES(OLD.id) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER IF NOT EXISTS _vesk_sync_note_update AFTER UPDATE ON sync_bookmarks
WHEN NEW.url IS NOT OLD.url OR NEW.title IS NOT OLD.title
BEGIN
  INSERT INTO _vesk_sync_dirty(object) VALUES(NEW.id) ON CONFLICT DO NOTHING;
END;
)sql";

// Steps 3.1 to 3.7 of an installation, inside its transaction.
DbResult<void> install_in(SqliteConnection& conn, const identity::Identity& identity) {
  // Runs on repeat installs too, where the IF NOT EXISTS and OR IGNORE clauses leave existing
  // tables and rows alone. The sync_bookmarks table must already exist, since SQLite refuses to
  // create a trigger on a missing table.
  if (auto done = conn.execute_batch(kSchema); !done) return failed(done);
  auto stored = rows(conn, "SELECT space,version,actor FROM _vesk_sync_config WHERE id=1", {});
  if (!stored) return failed(stored);
  // Separates a repeat install, which may only confirm what is stored, from a first one, which may
  // write it.
  const bool configured = !stored->empty();
  if (configured) {
    const auto& row = stored->back();
    auto version = number(row[1]);
    if (!version) return failed(version);
    if (*version != kSchemaVersion) return std::unexpected(error("sync.unsupported_schema"));
    auto space = row[0].as_text();
    if (!space) return failed(space);
    auto actor = row[2].as_text();
    if (!actor) return failed(actor);
    // A store belongs to one replica of one space. A different actor in the same space is refused
    // with the same error, because the sequence counter and hash chain in this database continue
    // that one actor's history.
    if (*space != identity.space.id || *actor != identity.actor) {
      return std::unexpected(error("sync.wrong_space"));
    }
  } else {
    // Rows written before the triggers existed were never marked dirty, so no transaction would
    // ever carry them to another replica. A first install therefore accepts only an empty bookmark
    // table.
    auto models = rows(conn, "SELECT id FROM sync_bookmarks LIMIT 1", {});
    if (!models) return failed(models);
    if (!models->empty()) return std::unexpected(error("sync.requires_empty_initial_store"));
    // With next_sequence 1 and clock 0 the first recorded transaction gets sequence 1, lamport 1
    // and no previous hash. The literal 5 has to agree with the table's CHECK and with
    // kSchemaVersion, or the next install would refuse the row.
    auto inserted = conn.execute(
        "INSERT INTO _vesk_sync_config(id,version,space,actor,next_sequence,clock) "
        "VALUES(1,5,?,?,1,0)",
        {text(identity.space.id), text(identity.actor)});
    if (!inserted) return failed(inserted);
  }
  auto descriptor = identity::encode(identity.space);
  if (!descriptor) return std::unexpected(error("sync.space"));
  auto spaces = rows(conn, "SELECT descriptor FROM _vesk_sync_space WHERE id=1", {});
  if (!spaces) return failed(spaces);
  // A stored descriptor must match byte for byte, so a space with the same id but any other
  // encoded difference is still refused.
  if (!spaces->empty()) {
    auto held = spaces->back()[0].as_blob();
    if (!held) return failed(held);
    if (!std::ranges::equal(*held, *descriptor)) return std::unexpected(error("sync.wrong_space"));
  } else if (configured) {
    return std::unexpected(error("sync.missing_space"));
  } else {
    auto inserted =
        conn.execute("INSERT INTO _vesk_sync_space VALUES(1,?)", {Value(std::move(*descriptor))});
    if (!inserted) return failed(inserted);
  }
  // The identity's own member record is offered on each install, the repeated ones included, not
  // just on the first.
  auto member = identity::encode(identity);
  if (!member) return std::unexpected(error("sync.identity"));
  if (auto added = insert_member(conn, *member, identity); !added) return failed(added);
  // before_commit empties this table in the same transaction as the bookmark writes. A mark that
  // is still here at install belongs to a change that no transaction recorded, and going on would
  // hide that.
  auto dirty = rows(conn, "SELECT object FROM _vesk_sync_dirty LIMIT 1", {});
  if (!dirty) return failed(dirty);
  if (!dirty->empty()) return std::unexpected(error("sync.orphan_dirty_state"));
  return {};
}

}  // namespace

// The view refers to a string literal and stays valid for the life of the program.
std::string_view schema_text() {
  return kSchema;
}

DbError error(std::string_view key) {
  return DbError::driver(key);
}

// SQLite integers are signed, so the value must not exceed 9223372036854775807; a larger one would
// be stored as a negative number, which number refuses to read back. record_batch checks its
// counters against their limits before it gets here.
Value integer(std::uint64_t value) {
  return Value(static_cast<std::int64_t>(value));
}

// For statements whose only interesting result is failure; whatever execute returns on success is
// dropped.
DbResult<void> run(SqliteConnection& conn, std::string_view sql, const std::vector<Value>& params) {
  auto done = conn.execute(sql, params);
  if (!done) return failed(done);
  return {};
}

Value text(std::string_view s) {
  return Value::text(s);
}

// Refuses negative values instead of casting them: -1 would otherwise turn into
// 18446744073709551615 and pass for a huge sequence or clock.
DbResult<std::uint64_t> number(const Value& value) {
  auto integer = value.as_int();
  if (!integer) return std::unexpected(std::move(integer.error()));
  if (*integer < 0) return std::unexpected(error("sync.invalid_counter"));
  return static_cast<std::uint64_t>(*integer);
}

// Gathers the whole result before returning, so the query is over when the caller loops over it
// and may run other statements on the same connection, as record_batch does for each dirty object.
// The price is memory for the full result, so queries on tables that can grow should carry a
// LIMIT. No match gives an empty vector, not an error.
DbResult<std::vector<std::vector<Value>>> rows(SqliteConnection& conn, std::string_view sql,
                                               const std::vector<Value>& params) {
  std::vector<std::vector<Value>> out;
  auto done = conn.query(sql, params, [&](const vesk_persistence::Row& row) {
    std::vector<Value> values;
    const std::size_t columns = row.len();
    values.reserve(columns);
    for (std::size_t i = 0; i < columns; ++i) values.push_back(row.get(i));
    out.push_back(std::move(values));
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Working without an adapter counts as revision 1, the same number record_batch uses as the
// requirement in that case.
std::uint32_t reader(RecordAdapter* adapter) {
  return adapter ? adapter->revision() : 1;
}

DbResult<void> install(SqliteConnection& conn, const identity::Identity& identity) {
  const identity::Space& space = identity.space;
  // Checked before the connection is touched, so a malformed identity leaves no trace in the
  // database. The profile must be 1 to 256 bytes long.
  if (space.version != 5 || space.encoding != identity::kEncoding || !wire::valid_id(space.id) ||
      space.profile.empty() || space.profile.size() > 256 || !wire::valid_id(identity.actor)) {
    return std::unexpected(error("sync.identity"));
  }
  // With FULL, a commit is synced before it is reported as done. If a power cut could undo a
  // commit, next_sequence would fall back with it and the same actor and sequence could be given
  // to a second, different transaction.
  if (auto done = conn.execute_batch("PRAGMA synchronous=FULL;"); !done) return failed(done);
  // A replication write touches the journal's tables and their indexes in many places; with
  // SQLite's default 2 MB cache most of those pages are read back from the file for every write,
  // and a write-ahead log folded back every 1,000 pages writes the same pages over and over.
  // 16 MB of cache and a log folded every 10,000 pages (about 40 MB) keep a write of 1,000
  // transactions in memory and write each page back to the file once per several writes.
  if (auto done =
          conn.execute_batch("PRAGMA cache_size=-16384; PRAGMA wal_autocheckpoint=10000;");
      !done) {
    return failed(done);
  }
  // Matters on macOS, where a plain fsync may leave data in the drive's cache; on systems without
  // a full fsync the setting has no effect.
  if (auto done = conn.execute_batch("PRAGMA checkpoint_fullfsync=ON;"); !done) {
    return failed(done);
  }
  if (auto begun = conn.begin(); !begun) return failed(begun);
  // Schema, configuration, space and member rows are installed together or not at all, so a
  // failure on a first install does not leave a half-configured store for the next attempt.
  if (auto installed = install_in(conn, identity); !installed) {
    (void)conn.rollback();
    return installed;
  }
  // A commit can fail and leave the transaction open, for instance when the database is busy. The
  // rollback ends it so that the connection can be used again.
  if (auto committed = conn.commit(); !committed) {
    (void)conn.rollback();
    return failed(committed);
  }
  return {};
}

// Reads the row afresh on each call, which is what lets consecutive batches in one commit see each
// other's counters. A missing row means that install has not completed on this database. The
// indexes below follow the column order of the SELECT.
DbResult<Config> config(SqliteConnection& conn) {
  auto found = rows(
      conn,
      "SELECT space,actor,next_sequence,clock,endpoint,poisoned FROM _vesk_sync_config WHERE id=1",
      {});
  if (!found) return failed(found);
  if (found->empty()) return std::unexpected(error("sync.missing_config"));
  const auto& row = found->back();
  Config out;
  auto space = row[0].as_text();
  if (!space) return failed(space);
  out.space = *space;
  auto actor = row[1].as_text();
  if (!actor) return failed(actor);
  out.actor = *actor;
  auto next = number(row[2]);
  if (!next) return failed(next);
  out.next_sequence = *next;
  auto clock = number(row[3]);
  if (!clock) return failed(clock);
  out.clock = *clock;
  // The endpoint is the one nullable column here; NULL leaves the field as it was constructed,
  // which differs from an empty text.
  if (!row[4].is_null()) {
    auto endpoint = row[4].as_text();
    if (!endpoint) return failed(endpoint);
    out.endpoint = std::string(*endpoint);
  }
  auto poisoned = number(row[5]);
  if (!poisoned) return failed(poisoned);
  out.poisoned = *poisoned;
  return out;
}

// Journal::begin calls this for local and replication writes alike, so a set poisoned flag stops
// both. It reads the one column it needs and does not decode the rest of the configuration.
DbResult<void> healthy(SqliteConnection& conn) {
  auto found = rows(conn, "SELECT poisoned FROM _vesk_sync_config WHERE id=1", {});
  if (!found) return failed(found);
  if (found->empty()) return std::unexpected(error("sync.missing_config"));
  auto poisoned = number(found->back()[0]);
  if (!poisoned) return failed(poisoned);
  if (*poisoned != 0) return std::unexpected(error("sync.fork_quarantined"));
  return {};
}

namespace {

// True when the transaction rows are certainly fewer than the retention limit: their row ids
// span fewer values than that. Counting walks every row, while the two ends are found at once.
DbResult<bool> surely_below_limit(SqliteConnection& conn) {
  // Two separate subqueries, because SQLite jumps straight to an end of the b-tree only for a
  // query with a single min or max.
  auto span = rows(conn,
                   "SELECT (SELECT max(rowid) FROM _vesk_sync_transactions)-(SELECT min(rowid) "
                   "FROM _vesk_sync_transactions)",
                   {});
  if (!span) return failed(span);
  if (span->empty()) return false;
  const Value& width = span->front()[0];
  // On an empty table both ends are NULL and so is their difference.
  if (width.is_null()) return true;
  const std::int64_t* ids = width.if_int();
  // Ids 5 to 104 have a width of 99 and hold at most 100 rows, hence the -1. Gaps left by deleted
  // rows make the width too large, never too small, so a false here only means that the rows must
  // be counted.
  return ids && *ids >= 0 && static_cast<std::uint64_t>(*ids) < kMaxTransactionRows - 1;
}

}  // namespace

// Stores the encoded transaction without merging it. The plain INSERT has no conflict clause, so a
// repeated hash or a repeated actor and sequence pair fails instead of replacing the stored row.
DbResult<void> reserve(SqliteConnection& conn, const wire::Transaction& transaction,
                       std::string_view hash, std::span<const std::uint8_t> bytes, bool local) {
  auto below = surely_below_limit(conn);
  if (!below) return failed(below);
  if (!*below) {
    auto count = rows(conn, "SELECT count(*) FROM _vesk_sync_transactions", {});
    if (!count) return failed(count);
    auto stored = number(count->empty() ? Value(0) : count->front()[0]);
    if (!stored) return failed(stored);
    // The new row is not yet in the count, so equality already refuses it and the table can hold
    // exactly kMaxTransactionRows rows.
    if (*stored >= kMaxTransactionRows) return std::unexpected(error("sync.retention_limit"));
  }
  // One flag fills both local and applied. A local transaction starts as applied and unpublished,
  // which puts it in the outbox index; a received one starts unapplied and lands in the inbox
  // index, to be merged later. Both combinations satisfy the table's CHECK constraints.
  const std::int64_t flag = local ? 1 : 0;
  auto inserted = conn.execute(
      "INSERT INTO _vesk_sync_transactions(actor,sequence,hash,bytes,lamport,local,applied,"
      "published) VALUES(?,?,?,?,?,?,?,0)",
      {text(transaction.actor), Value(static_cast<std::int64_t>(transaction.sequence)), text(hash),
       Value::blob(bytes), Value(static_cast<std::int64_t>(transaction.lamport)), Value(flag),
       Value(flag)});
  if (!inserted) return failed(inserted);
  return {};
}

}  // namespace vesk_sync::storage
