// The state behind every handle of one model container. Each cell is borrowed for one statement
// or one transaction at a time.
#pragma once

#include <vesk_persistence/borrow_cell.hpp>
#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/dirty.hpp>
#include <vesk_persistence/table_hooks.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vesk_persistence {

class ContainerInner : public std::enable_shared_from_this<ContainerInner> {
 public:
  ContainerInner(std::unique_ptr<SqliteConnection> connection, bool watch_external);
  ~ContainerInner();
  ContainerInner(const ContainerInner&) = delete;
  ContainerInner& operator=(const ContainerInner&) = delete;

  BorrowCell<std::unique_ptr<SqliteConnection>> connection;
  vesk_reactive::Scope scope;
  vesk_reactive::Signal<std::optional<std::string>> last_error;
  BorrowCell<std::vector<FkSpec>> fk_specs;
  BorrowCell<std::unordered_map<std::uint64_t, TableHooks>> tables;
  BorrowCell<std::vector<std::string>> attached;
  BorrowCell<std::unordered_map<std::type_index, std::shared_ptr<void>>> stores;
  BorrowCell<DirtyState> dirty;
  BorrowCell<std::vector<std::string>> engine_cascaded;
  BorrowCell<std::vector<std::weak_ptr<QueryState>>> queries{{}, "the container's live queries"};
  BorrowCell<std::shared_ptr<TransactionParticipant>> participant{
      {}, "the container's transaction participant"};
  BorrowCell<std::vector<RowChange>> pending_changes{{}, "the transaction's row changes"};
  BorrowCell<CommitRefresh> commit_refresh{{}, "the participant's commit refresh"};
  BorrowCell<std::vector<std::shared_ptr<relations::ToOneRel>>> to_one_rels{
      {}, "the container's to-one relations"};
  BorrowCell<std::vector<std::shared_ptr<relations::JoinRel>>> join_rels{
      {}, "the container's join relations"};
  std::optional<std::uint64_t> sink_id;
  bool saving = false;
  bool in_write = false;
  bool refreshing = false;
  bool refresh_pending = false;
  // The text of the last failure written to the log, so that a repeated failure is logged once.
  std::string last_logged_failure;
  bool has_fold = true;
  bool autosave = true;
  std::size_t row_cache_limit = 8192;
  // Per table: the resident count above which the next eviction runs.
  BorrowCell<std::unordered_map<std::uint64_t, std::size_t>> eviction_thresholds{
      {}, "the container's eviction thresholds"};
  std::uint64_t blob_memo_limit = 33554432;
  BorrowCell<blob::BlobMemo> blob_memo{{}, "the container's blob memo"};
  bool watch_external = false;
  std::optional<std::int64_t> data_version;
  // Set by ModelContainer::close once the connection was closed.
  bool closed = false;
};

}  // namespace vesk_persistence
