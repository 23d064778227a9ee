// The model container: the application's handle to one SQLite-backed model store. Opening runs
// the driver, creates the schema table and brings the file to the migration plan's version;
// afterwards the raw connection is lent to callers one borrow at a time. A container and its
// handles belong to the thread that opened it.
#pragma once

#include <vesk_persistence/blob.hpp>
#include <vesk_persistence/borrow_cell.hpp>
#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/dirty.hpp>
#include <vesk_persistence/join_row.hpp>
#include <vesk_persistence/participant.hpp>
#include <vesk_persistence/sql.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_persistence/value.hpp>

#include <vesk_model/change.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_model {
class UndoStack;
}

namespace vesk_persistence {

class ModelContainer;
class ContainerInner;
class SqlSnapshot;
struct QueryState;
namespace queries {
struct Fetch;
}
namespace relations {
class ToOneRel;
class JoinRel;
}  // namespace relations

// The answer of a WAL checkpoint.
struct Checkpoint {
  bool busy = false;
  std::int64_t log = 0;
  std::int64_t checkpointed = 0;
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

// A foreign key declared between two model tables.
struct FkSpec {
  std::string_view model;
  std::string_view name;
  std::string_view fk_col;
  std::string_view target;
  std::string_view target_col;
  friend bool operator==(const FkSpec&, const FkSpec&) = default;
};

using SetupStep = std::move_only_function<DbResult<void>(ModelContainer&)>;

// What the caller wants set up once the schema is current.
struct Registrations {
  std::vector<SetupStep> setup_steps;
  std::vector<SetupStep> late_steps;
  std::vector<FkSpec> fk_specs;
};

// One migration step: run on the connection inside a transaction that also writes `to_version`.
struct Stage {
  std::move_only_function<DbResult<void>(SqliteConnection&)> run;
  std::uint32_t from_version = 0;
  std::uint32_t to_version = 0;
};

struct MigrationPlan {
  std::vector<Stage> stages;

  MigrationPlan&& stage(std::uint32_t from, std::uint32_t to,
                        std::move_only_function<DbResult<void>(SqliteConnection&)> run) && {
    stages.push_back(Stage{std::move(run), from, to});
    return std::move(*this);
  }
  // The largest end version among the stages; 0 for an empty plan.
  std::uint32_t target_version() const;
};

// The shape of a table as the file declares it.
struct FileFk {
  std::string table;
  std::string column;
  std::string on_delete;
  friend bool operator==(const FileFk&, const FileFk&) = default;
};
struct FileColumn {
  std::string name;
  std::string declared_type;
  bool not_null = false;
  bool primary_key = false;
  std::optional<FileFk> fk;
  friend bool operator==(const FileColumn&, const FileColumn&) = default;
};
struct FileIndex {
  std::string name;
  bool unique = false;
  std::string origin;
  std::vector<std::string> columns;
  friend bool operator==(const FileIndex&, const FileIndex&) = default;
};
struct FileSchema {
  std::vector<FileColumn> columns;
  std::vector<FileIndex> indexes;
};

// Where one blob lives: the table, the statement tail "{column} FROM {table} WHERE {key}" and
// the key condition's parameters.
struct BlobTarget {
  std::string table;
  std::string tail;
  std::vector<Value> parameters;
  friend bool operator==(const BlobTarget&, const BlobTarget&) = default;
};

// The container's connection, lent until the lease goes. The lease keeps the container alive.
class ConnLease {
 public:
  SqliteConnection& operator*() const { return **lease_; }
  SqliteConnection* operator->() const { return lease_->get(); }

 private:
  friend class ModelContainer;
  ConnLease(std::shared_ptr<ContainerInner> keep,
            BorrowCell<std::unique_ptr<SqliteConnection>>::Lease lease)
      : keep_(std::move(keep)), lease_(std::move(lease)) {}
  std::shared_ptr<ContainerInner> keep_;
  BorrowCell<std::unique_ptr<SqliteConnection>>::Lease lease_;
};

class ModelContainer {
 public:
  // Opens the driver's connection and sets the container up on it: the schema table, the
  // migration stages, the foreign-key rules, the setup steps and then the late steps; for a file,
  // the data version is read last. The first failure is returned unchanged and nothing of the
  // container is kept.
  template <SqliteDriver D>
  static DbResult<ModelContainer> open_with(D driver, Registrations registrations = {},
                                            MigrationPlan plan = {}) {
    const bool names_file = driver.names_file();
    auto opened = std::move(driver).open();
    if (!opened) return std::unexpected(std::move(opened.error()));
    using Conn = typename decltype(opened)::value_type;
    return open_connection(std::make_unique<Conn>(std::move(*opened)), names_file,
                           std::move(registrations), std::move(plan));
  }

  // The same over a connection already open; `watch_external` when it names a file.
  static DbResult<ModelContainer> open_connection(std::unique_ptr<SqliteConnection> connection,
                                                  bool watch_external, Registrations registrations,
                                                  MigrationPlan plan);

  // Lends the connection. Taking it while it is lent stops the program.
  ConnLease conn() const;

  // The display text of the last failure of a save or refresh; none after a success.
  vesk_reactive::Signal<std::optional<std::string>> last_error() const;

  // The schema table and migrations.
  DbResult<void> ensure_schema_table() const;
  DbResult<std::optional<std::string>> stored_fingerprint(std::string_view table) const;
  DbResult<void> store_fingerprint(std::string_view table, std::string_view fingerprint) const;
  // Brings the database to the plan's target version. A stored version above the target is
  // refused (also for an empty plan); each stage runs under the write lock with the version
  // read again inside its transaction, so two processes never apply one stage twice.
  DbResult<void> run_stages(MigrationPlan plan) const;
  // The stored schema version (0 without a "_db" row).
  DbResult<std::uint32_t> schema_version() const;

  // Reading the file's schema back.
  DbResult<bool> table_exists(std::string_view table) const;
  DbResult<FileSchema> file_schema(const TableName& table) const;
  // Makes the trigger exist with exactly `create_sql`, replacing one whose text differs.
  DbResult<void> ensure_trigger(std::string_view name, const std::optional<std::string>& schema,
                                std::string_view create_sql) const;

  // "PRAGMA data_version", present when it answers an integer.
  DbResult<std::optional<std::int64_t>> file_data_version() const;
  // The data version read when the container was opened on a file.
  std::optional<std::int64_t> data_version() const;
  bool watch_external() const;

  // Writes the pending model edits now, in one transaction.
  DbResult<void> save() const;
  // The same, giving the statements it ran (empty when nothing was pending).
  DbResult<std::vector<Statement>> save_now() const;
  // Whether pending edits are written at the end of every turn (on from opening).
  bool autosave() const;
  void set_autosave(bool on) const;
  // True when edits are pending.
  bool has_pending_changes() const;

  // Rereads from SQLite the rows held in memory for the named tables (all when none are
  // named), in batches of 450 keys; true when a held row changed.
  DbResult<bool> refresh_resident_in(const std::optional<std::vector<std::string>>& tables) const;
  // Brings held rows in line with state committed outside the save pass; refused with Deny
  // while edits are pending.
  DbResult<void> refresh_committed_in(const std::optional<std::vector<std::string>>& tables) const;
  // Rereads everything, after pending edits are written.
  DbResult<void> rescan() const;
  // True (after refreshing) when another connection committed to the file since the container
  // last looked.
  DbResult<bool> check_external() const;

  // The row cache. Makes the rows with these keys resident, loading missing ones in batches
  // of 450 keys; rows just loaded are never the ones evicted to make room.
  DbResult<void> fault_into(std::uint64_t table, std::span<const std::uint64_t> keys) const;
  // Makes every row of the table resident, read with one statement over the whole table (one
  // snapshot of the file), each row built once as it arrives. Rows held already keep what they
  // hold (also unsaved edits), and rows deleted in memory stay deleted. The rows just loaded are
  // never the ones evicted to make room. An unknown table id is a success with nothing done.
  DbResult<void> fault_all(std::uint64_t table) const;
  // Keeps the table near the cache limit by evicting clean rows (amortised unless forced).
  void enforce_cache_limit(std::uint64_t table, std::span<const std::uint64_t> protected_keys,
                           bool forced) const;
  // Sets the rows-per-table limit (at least 1) and trims every table to it.
  void set_cache_limit(std::size_t limit) const;
  std::size_t cache_limit() const;
  // Empties every table's cache, after writing pending edits: rows with unsaved changes are
  // never dropped. A failed save is returned and nothing is dropped.
  DbResult<void> worker_dispose_caches() const;

  // Blob fields, addressed by store id, row key and field name (a static text, also the column).
  // With autosave on, pending edits are written before a read so that it sees them. A store id
  // that names no table reads as empty bytes and length 0; a column that holds no blob too.
  DbResult<blob::SharedBytes> blob_bytes(std::uint64_t store, std::uint64_t row,
                                         std::string_view field) const;
  // The bytes [start, end) of the blob, clipped at its end.
  DbResult<std::vector<std::uint8_t>> blob_range(std::uint64_t store, std::uint64_t row,
                                                 std::string_view field, std::uint64_t start,
                                                 std::uint64_t end) const;
  DbResult<std::uint64_t> blob_len(std::uint64_t store, std::uint64_t row,
                                   std::string_view field) const;
  std::optional<BlobTarget> blob_target(std::uint64_t store, std::uint64_t row,
                                        std::string_view field) const;
  // A reader that streams the blob through `blob_len` and `blob_range`.
  blob::BlobReader blob_reader(std::uint64_t store, std::uint64_t row,
                               std::string_view field) const;
  std::size_t blob_cache_len() const;
  std::uint64_t blob_cache_bytes() const;
  void blob_forget_field(std::uint64_t store, std::uint64_t row, std::string_view field) const;
  // Bounds the memo's total bytes (32 MiB from opening); 0 empties it.
  void set_blob_cache_limit(std::uint64_t limit) const;

  // Live queries (live_query.hpp). Marking flags the queries a change may affect and runs no
  // SQL; the save pass re-runs the flagged ones after it has written.
  void mark_queries_stale(const vesk_model::Change& change) const;
  void run_deferred_requeries(const std::vector<Statement>& statements) const;
  void requery(const std::shared_ptr<QueryState>& query) const;
  void requery_all() const;
  void requery_tables(const std::vector<std::string>& tables) const;
  std::vector<std::uint64_t> answer(const std::shared_ptr<QueryState>& query) const;
  std::uint64_t answer_count(const std::shared_ptr<QueryState>& query) const;
  void rewire_watches(const std::shared_ptr<QueryState>& query, const queries::Fetch& fetch) const;
  // Adds a query to those the container keeps current (weakly held).
  void register_query(const std::shared_ptr<QueryState>& query) const;
  // The names compilation needs, copied now.
  SqlSnapshot sql_snapshot() const;
  // For a connection that does not carry "vesk_fold": case-insensitive predicates are then
  // evaluated in memory.
  void set_has_fold(bool on) const;

  // Maintenance. Integrity problems as texts (empty for a healthy file), foreign-key findings
  // last.
  DbResult<std::vector<std::string>> integrity_check() const;
  DbResult<std::vector<ForeignKeyViolation>> foreign_key_check() const;
  DbResult<bool> foreign_keys_enabled() const;
  // Both write pending edits first.
  DbResult<void> vacuum() const;
  DbResult<void> backup_to(const std::filesystem::path& path) const;
  DbResult<Checkpoint> checkpoint() const;
  // Writes pending edits, folds the write-ahead log into the file ("PRAGMA
  // wal_checkpoint(TRUNCATE)") and closes the connection for every handle, so that the file
  // holds everything by itself: with no other connection open on it, SQLite removes the log.
  // Afterwards every use of the connection fails with Closed ("the database is closed"); closing
  // again does nothing. A failed save is returned and the connection stays open; a failed
  // checkpoint is returned once the connection is closed (closing folds the log in itself when
  // no other connection is open on the file).
  DbResult<void> close() const;
  // True once `close` has closed the connection.
  bool closed() const;
  DbResult<std::int64_t> size_bytes() const;
  // True for a registered table of an attached schema that is no longer attached.
  bool table_detached(std::string_view table) const;
  // Attaches a database under a plain schema name (letters, digits, underscores); a plain path
  // is attached read-only. Its registrations' steps then run and everything held is reread.
  DbResult<void> attach_database(std::string_view name, std::string_view location,
                                 Registrations registrations = {}) const;
  DbResult<void> detach_database(std::string_view name) const;
  std::vector<std::string> attached_databases() const;

  // Small readers for statements of their own.
  std::optional<double> select_real(std::string_view sql,
                                    const std::vector<Value>& parameters) const;
  DbResult<std::vector<std::uint64_t>> select_ids_checked(
      std::string_view sql, const std::vector<Value>& parameters) const;
  std::vector<std::uint64_t> select_id_column(std::string_view sql,
                                              const std::vector<Value>& parameters) const;
  DbResult<std::vector<std::uint64_t>> select_id_column_checked(std::string_view sql) const;

  // The pending rows of one store, in first-noted order, and the state of one row.
  std::vector<std::pair<std::uint64_t, DirtyRow>> dirty_rows_of(std::uint64_t store) const;
  std::optional<DirtyRow> dirty_state_of(std::uint64_t store, std::uint64_t row) const;
  // Records a table into which SQLite's own foreign-key actions wrote.
  void note_engine_cascade(std::string_view table) const;
  std::vector<std::string> engine_cascaded_tables() const;
  // Whether a delete may be left to SQLite's own foreign-key action.
  bool engine_cascade_allowed() const;

  // The transaction participant: at most one joins every transaction the container runs.
  void set_participant(std::shared_ptr<TransactionParticipant> participant) const;
  std::shared_ptr<TransactionParticipant> participant() const;
  // The participant's side of a transaction. Without a participant each does nothing.
  DbResult<void> participant_begin(SqliteConnection& connection, std::uint8_t mode) const;
  DbResult<void> participant_commit(SqliteConnection& connection, std::uint8_t mode) const;
  void participant_rollback() const;
  // Rereads what the participant asked for at its last commit.
  DbResult<void> participant_refresh() const;
  // The row changes gathered for the open transaction (for tests and tools).
  std::vector<RowChange> pending_row_changes() const;
  // Runs `job` inside a transaction of its own, after writing what is pending; the job's saves
  // write into that transaction. A failed job is rolled back and the held rows reread, so that
  // memory matches the file again.
  DbResult<bool> worker_write(std::move_only_function<DbResult<bool>()> job) const;
  // Drops every unsaved change and rereads the held rows from the file.
  DbResult<void> worker_discard_changes() const;
  // An undo stack of `limit` units watching every registered table.
  vesk_model::UndoStack undo(std::size_t limit) const;

  // Relations (relations.hpp). Every model change reaches the relations, which drop what they
  // memoized about the rows involved and wake the readers of the relation fields.
  void relations_on_change(const vesk_model::Change& change) const;
  // Drops every memoized relation answer, or only those of relations touching a named table.
  void invalidate_relation_memos() const;
  void invalidate_relation_memos_of(const std::vector<std::string>& tables) const;
  // Makes a join table one of the container's tables, its rows held in `store`; a later call
  // for the same store replaces the earlier record. Runs no SQL.
  void register_join_hooks(std::string_view table, std::string_view left_column,
                           std::string_view right_column, bool ordered,
                           relations::JoinStore store) const;
  // The declared relations, in declaration order.
  std::vector<std::shared_ptr<relations::ToOneRel>> to_one_relations() const;
  std::vector<std::shared_ptr<relations::JoinRel>> join_relations() const;
  void add_relation(std::shared_ptr<relations::ToOneRel> relation) const;
  void add_relation(std::shared_ptr<relations::JoinRel> relation) const;

  std::vector<FkSpec> fk_specs() const;
  bool has_fold() const;

  // Two handles of one container.
  friend bool operator==(const ModelContainer& a, const ModelContainer& b) {
    return a.inner_ == b.inner_;
  }
  // The number of handles of this container (for tests of its release).
  long use_count() const { return inner_.use_count(); }

  const std::shared_ptr<ContainerInner>& inner() const { return inner_; }
  explicit ModelContainer(std::shared_ptr<ContainerInner> inner) : inner_(std::move(inner)) {}

 private:
  std::shared_ptr<ContainerInner> inner_;
};

}  // namespace vesk_persistence
