// Transaction participants: one object that joins every transaction the container runs. It is
// told when a transaction begins, is handed the transaction's row changes and the connection
// just before the commit, and answers what the container must reread afterwards.
#pragma once

#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_persistence {

struct RowAdded {
  friend bool operator==(const RowAdded&, const RowAdded&) = default;
};
struct RowEdited {
  std::vector<std::string> columns;
  friend bool operator==(const RowEdited&, const RowEdited&) = default;
};
struct RowRemoved {
  friend bool operator==(const RowRemoved&, const RowRemoved&) = default;
};
struct RowReplaced {
  friend bool operator==(const RowReplaced&, const RowReplaced&) = default;
};
using RowChangeKind = std::variant<RowAdded, RowEdited, RowRemoved, RowReplaced>;

// One row written by a transaction: the parameters of its key filter, who changed it, what
// happened to it and its table's model name.
struct RowChange {
  std::vector<Value> key;
  std::vector<std::string> authors;
  RowChangeKind kind;
  std::string table;
  friend bool operator==(const RowChange&, const RowChange&) = default;
};

// Adds `change` to the transaction's list: a change of a row already listed combines with it.
void merge_row_change(std::vector<RowChange>& list, RowChange change);

struct RefreshNothing {
  friend bool operator==(const RefreshNothing&, const RefreshNothing&) = default;
};
struct RefreshTables {
  std::vector<std::string> tables;
  friend bool operator==(const RefreshTables&, const RefreshTables&) = default;
};
struct RefreshEverything {
  friend bool operator==(const RefreshEverything&, const RefreshEverything&) = default;
};
// What the container rereads after a commit.
using CommitRefresh = std::variant<RefreshNothing, RefreshTables, RefreshEverything>;

class TransactionParticipant {
 public:
  virtual ~TransactionParticipant() = default;
  // Called after "BEGIN"; `mode` is always 0.
  virtual DbResult<void> begin(SqliteConnection& connection, std::uint8_t mode) = 0;
  // Called before "COMMIT" with the transaction's row changes; may run statements of its own.
  virtual DbResult<CommitRefresh> before_commit(SqliteConnection& connection, std::uint8_t mode,
                                                std::vector<RowChange> changes) = 0;
};

}  // namespace vesk_persistence
