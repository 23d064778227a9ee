// The replication journal in the application's SQLite database: its tables and triggers, the
// installation for one identity, the journal as the model container's transaction participant
// (local edits become hash-chained transactions of this replica), and the merge of stored
// transactions into candidates, frontiers and the projected bookmark table.
#pragma once

#include <vesk_sync/identity.hpp>
#include <vesk_sync/records.hpp>
#include <vesk_sync/wire.hpp>

#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/participant.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_persistence {
class ModelContainer;
}

namespace vesk_sync::storage {

using vesk_persistence::DbError;
using vesk_persistence::DbResult;
using vesk_persistence::SqliteConnection;
using vesk_persistence::Value;

inline constexpr std::uint32_t kSchemaVersion = 5;
// The journal keeps at most this many transaction rows; compaction removes covered ones.
inline constexpr std::uint64_t kMaxTransactionRows = 65536;
inline constexpr std::size_t kMaxMembers = 32;
inline constexpr std::size_t kBatchObjects = 128;
inline constexpr std::size_t kBatchBudgetStart = 16384;
inline constexpr std::size_t kBatchBudgetLimit = 262144;
inline constexpr std::uint64_t kMaxClock = 9223372036854775805ULL;
inline constexpr std::uint64_t kSequenceExhausted = 9223372036854775807ULL;

// The transaction origins a participant is told.
inline constexpr std::uint8_t kOriginLocal = 0;
inline constexpr std::uint8_t kOriginReplication = 1;
inline constexpr std::uint8_t kOriginOther = 2;

// The statements that create the journal's tables, indexes and triggers; running them again on
// an installed database changes nothing. The bookmark table must exist first.
std::string_view schema_text();

// What the journal needs of the application's record model.
class RecordAdapter {
 public:
  virtual ~RecordAdapter() = default;
  // A replication write transaction begins.
  virtual DbResult<void> begin_replication(SqliteConnection& conn) = 0;
  // The container's row changes of a local write, as sync changes to record.
  virtual DbResult<std::vector<Change>> stage(
      SqliteConnection& conn, const std::vector<vesk_persistence::RowChange>& row_changes) = 0;
  // Tables to reread after a local write commits; nothing means every table.
  virtual std::optional<std::vector<std::string>> refresh_targets() = 0;
  virtual DbResult<void> check(const Change& change) = 0;
  // The record revision this build reads and writes.
  virtual std::uint32_t revision() = 0;
  // The lowest record revision that can read the change's value.
  virtual std::uint32_t requires_revision(const Change& change) = 0;
  // The index of the winner among the decoded candidate values of one object.
  virtual DbResult<std::size_t> resolve(
      const std::vector<std::optional<BookmarkValue>>& candidates) = 0;
  virtual DbResult<void> on_held(SqliteConnection& conn, std::string_view object, bool held,
                                 std::uint32_t highest) = 0;
  virtual DbResult<void> on_projected(SqliteConnection& conn, std::string_view object,
                                      const std::optional<BookmarkValue>& value) = 0;
};

// The configuration row.
struct Config {
  std::string space;
  std::string actor;
  std::uint64_t next_sequence = 0;
  std::uint64_t clock = 0;
  std::optional<std::string> endpoint;
  std::uint64_t poisoned = 0;
  friend bool operator==(const Config&, const Config&) = default;
};

// Small helpers every journal operation uses.
DbError error(std::string_view key);
Value text(std::string_view s);
// A count as an integer value.
Value integer(std::uint64_t value);
// The error of a failed result, passed on.
template <typename T>
std::unexpected<DbError> failed(DbResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}
// Runs one statement, keeping only whether it failed.
DbResult<void> run(SqliteConnection& conn, std::string_view sql, const std::vector<Value>& params);
// The value as a non-negative count: its own Decode error when it is not an integer,
// "sync.invalid_counter" when it is negative.
DbResult<std::uint64_t> number(const Value& value);
// Every result row, each as its column values in order.
DbResult<std::vector<std::vector<Value>>> rows(SqliteConnection& conn, std::string_view sql,
                                               const std::vector<Value>& params);
// The adapter's revision, or 1 without one.
std::uint32_t reader(RecordAdapter* adapter);

// Installs or reopens the journal for the identity, in a transaction of its own.
DbResult<void> install(SqliteConnection& conn, const identity::Identity& identity);
DbResult<Config> config(SqliteConnection& conn);
// "sync.fork_quarantined" once the replica is poisoned.
DbResult<void> healthy(SqliteConnection& conn);
// Stores a transaction row: applied when it is local, unapplied otherwise.
DbResult<void> reserve(SqliteConnection& conn, const wire::Transaction& transaction,
                       std::string_view hash, std::span<const std::uint8_t> bytes, bool local);

// Applying transactions. All run inside the caller's transaction.
// True when the transaction follows its actor's frontier and its context is merged; false when
// it must wait; an error when it can never be merged as it is.
DbResult<bool> ready(SqliteConnection& conn, const wire::Transaction& transaction,
                     const identity::Space& space);
// Merges a stored transaction into candidates, frontier, applied marks and clock.
DbResult<void> merge(SqliteConnection& conn, const wire::Transaction& transaction, bool project,
                     RecordAdapter* adapter);
// Recomputes the held state and the model row of one object from its candidates.
DbResult<void> project_object(SqliteConnection& conn, std::string_view object,
                              RecordAdapter* adapter);
// Re-projects the held objects this build can now read; gives their number.
DbResult<std::uint64_t> release_held(SqliteConnection& conn, RecordAdapter* adapter);
struct HeldSummary {
  std::uint64_t count = 0;
  std::uint32_t highest = 0;
  friend bool operator==(const HeldSummary&, const HeldSummary&) = default;
};
DbResult<HeldSummary> held(SqliteConnection& conn);
DbResult<void> insert_member(SqliteConnection& conn, std::span<const std::uint8_t> bytes,
                             const identity::Identity& identity);
DbResult<std::vector<Bytes>> members(SqliteConnection& conn);
DbResult<std::map<std::string, std::uint64_t>> frontier(SqliteConnection& conn);
// The hash of the actor's transaction if the replica has it stored or took it in from an
// applied file.
DbResult<std::optional<std::string>> recorded_hash(SqliteConnection& conn, std::string_view actor,
                                                   std::uint64_t sequence);

// Called with 0 when a batch starts, 1 when it is recorded, 9 before a replication write
// commits; an error aborts the transaction.
using FaultHook = std::function<DbResult<void>(std::uint8_t step)>;

// The journal as the container's transaction participant: it arms the bookmark table's guard
// when a transaction begins and records the transaction's changed objects just before it
// commits, so that a write and its record commit together.
class Journal final : public vesk_persistence::TransactionParticipant {
 public:
  explicit Journal(std::shared_ptr<const identity::Identity> identity,
                   std::shared_ptr<RecordAdapter> adapter = nullptr, FaultHook fault_hook = {});

  DbResult<void> begin(SqliteConnection& conn, std::uint8_t origin) override;
  DbResult<vesk_persistence::CommitRefresh> before_commit(
      SqliteConnection& conn, std::uint8_t origin,
      std::vector<vesk_persistence::RowChange> row_changes) override;

  const identity::Identity& identity() const { return *identity_; }
  RecordAdapter* adapter() const { return adapter_.get(); }

 private:
  // Records one batch of dirty objects as one transaction; false when none was left.
  DbResult<bool> record_batch(SqliteConnection& conn);

  std::shared_ptr<const identity::Identity> identity_;
  std::shared_ptr<RecordAdapter> adapter_;
  FaultHook fault_hook_;
};

// One replication write on the container's connection: pending edits are saved first, then in
// one transaction the journal begins with origin 1, `work` runs (merges, projections, stored
// states), the journal finishes, and the transaction commits; any failure rolls all of it back.
// After the commit the container rereads the bookmark table.
DbResult<void> replication_write(const vesk_persistence::ModelContainer& container,
                                 Journal& journal,
                                 const std::function<DbResult<void>(SqliteConnection&)>& work);

}  // namespace vesk_sync::storage
