/*
 * Runs transactions together with an optional participant, which is told of the begin, may refuse
 * the commit, and can ask for a refresh afterwards. row_changes turns a dirty record into changes
 * by table and key, and merge_row_change folds repeated changes to one row together. The calls
 * have a fixed order: participant_begin after BEGIN, participant_commit before COMMIT, then
 * participant_refresh once committed or participant_rollback on failure. worker_write shows the
 * whole sequence, including how memory is brought back in line with the file after a rollback.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/participant.hpp>

#include "container_inner.hpp"
#include "save_pass.hpp"

#include <vesk_model/undo.hpp>
#include <vesk_reactive/flush.hpp>

#include <algorithm>
#include <utility>

namespace vesk_persistence {

namespace {

void add_author(std::vector<std::string>& authors, std::string_view author) {
  if (std::find(authors.begin(), authors.end(), author) == authors.end()) {
    authors.emplace_back(author);
  }
}

// Copies the views into strings of their own, so a change can outlive the dirty record. Null
// stands for no authors.
std::vector<std::string> authors_of(const std::vector<std::string_view>* list) {
  std::vector<std::string> out;
  if (list) {
    for (const std::string_view author : *list) add_author(out, author);
  }
  return out;
}

// An incoming add or removal always wins. After that, a held add, removal or replacement already
// says more than an edit and stays. Two edits join their columns: title with title and done gives
// title and done.
RowChangeKind combine(const RowChangeKind& held, const RowChangeKind& incoming) {
  if (std::holds_alternative<RowAdded>(incoming)) return RowAdded{};
  if (std::holds_alternative<RowRemoved>(incoming)) return RowRemoved{};
  if (std::holds_alternative<RowAdded>(held) || std::holds_alternative<RowRemoved>(held) ||
      std::holds_alternative<RowReplaced>(held)) {
    return held;
  }
  const auto& before = std::get<RowEdited>(held);
  if (std::holds_alternative<RowReplaced>(incoming)) return RowReplaced{};
  RowEdited merged = before;
  for (const std::string& column : std::get<RowEdited>(incoming).columns) {
    if (std::find(merged.columns.begin(), merged.columns.end(), column) == merged.columns.end()) {
      merged.columns.push_back(column);
    }
  }
  return merged;
}

// Used where a rollback or the recovery after it failed, so the caller sees kind Closed along with
// the text of the cause.
DbError closed_error(std::string_view prefix, const DbError& cause) {
  return DbError{DbErrorKind::Closed, std::string(prefix) + to_string(cause)};
}

}  // namespace

// A row is known by table and key together. A repeated change keeps the place of the first one, so
// the list stays in order of first change.
void merge_row_change(std::vector<RowChange>& list, RowChange change) {
  for (RowChange& entry : list) {
    if (entry.table != change.table || entry.key != change.key) continue;
    for (const std::string& author : change.authors) add_author(entry.authors, author);
    entry.kind = combine(entry.kind, change.kind);
    return;
  }
  list.push_back(std::move(change));
}

std::vector<RowChange> row_changes(const DirtyState& dirty, const TableRegistry& tables) {
  std::vector<RowChange> out;
  const auto key_of = [](const TableHooks& table, std::uint64_t row) {
    // Without a key_where hook the key is empty.
    return table.key_where ? table.key_where(row).second : std::vector<Value>();
  };
  for (const std::uint64_t store : dirty.whole_stores) {
    const auto table = tables.find(store);
    if (table == tables.end() || !table->second.resident_keys) continue;
    const auto store_authors = dirty.store_authors.find(store);
    // A whole-store change names no rows, so each row now in memory is reported as replaced, with
    // the store's authors first and then the row's own.
    for (const std::uint64_t row : table->second.resident_keys()) {
      std::vector<std::string> authors =
          authors_of(store_authors == dirty.store_authors.end() ? nullptr : &store_authors->second);
      if (const auto row_authors = dirty.row_authors.find({store, row});
          row_authors != dirty.row_authors.end()) {
        for (const std::string_view author : row_authors->second) add_author(authors, author);
      }
      out.push_back(RowChange{key_of(table->second, row), std::move(authors), RowReplaced{},
                              table->second.model_table});
    }
  }
  // The record's rows, in the order they were first noted.
  for (const DirtyRows::Entry& entry : dirty.rows) {
    const RowId& id = entry.first;
    const DirtyRow& state = entry.second;
    // Whole stores were handled above, and going through their rows here would report a resident
    // row twice.
    if (std::find(dirty.whole_stores.begin(), dirty.whole_stores.end(), id.first) !=
        dirty.whole_stores.end()) {
      continue;
    }
    const auto table = tables.find(id.first);
    if (table == tables.end()) continue;
    const TableHooks& hooks = table->second;
    const auto row_authors = dirty.row_authors.find(id);
    const auto change = [&](RowChangeKind kind) {
      out.push_back(RowChange{
          key_of(hooks, id.second),
          authors_of(row_authors == dirty.row_authors.end() ? nullptr : &row_authors->second),
          std::move(kind), hooks.model_table});
    };
    // A table without a holds hook counts as holding nothing. Deletion is tested first because a
    // deleted row need not be in memory any more, while an insert or update of a row no longer
    // held is left out.
    const bool held = hooks.holds && hooks.holds(id.second);
    if (std::holds_alternative<DirtyDeleted>(state)) {
      change(RowRemoved{});
    } else if (!held) {
      continue;
    } else if (std::holds_alternative<DirtyInserted>(state)) {
      change(RowAdded{});
    } else {
      const auto& fields = std::get<DirtyUpdated>(state).fields;
      // An update that names no field cannot be narrowed to columns, so the row counts as
      // replaced.
      if (fields.empty()) {
        change(RowReplaced{});
        continue;
      }
      RowEdited edited;
      for (const std::string_view field : fields) {
        const auto at = std::find(hooks.fields.begin(), hooks.fields.end(), field);
        if (at == hooks.fields.end()) continue;
        // Fields and column names run in parallel: the field at index 2 belongs to the column name
        // at index 2. A field without a column is dropped, and if none is left no change is
        // reported.
        const auto position = static_cast<std::size_t>(at - hooks.fields.begin());
        if (position < hooks.column_names.size()) {
          edited.columns.push_back(hooks.column_names[position]);
        }
      }
      if (!edited.columns.empty()) change(std::move(edited));
    }
  }
  return out;
}

void ModelContainer::set_participant(std::shared_ptr<TransactionParticipant> participant) const {
  *inner_->participant.borrow_mut() = std::move(participant);
}

// Returns a shared owner, so the participant stays alive for the caller even if another one is set
// meanwhile.
std::shared_ptr<TransactionParticipant> ModelContainer::participant() const {
  return *inner_->participant.borrow();
}

// Clears what an earlier transaction may have left before the participant hears of the new one.
// The pointer is copied, so the cell is not borrowed while the participant runs and may be used by
// it.
DbResult<void> participant_begin_in(ContainerInner& inner, SqliteConnection& connection,
                                    std::uint8_t mode) {
  const auto participant = *inner.participant.borrow();
  if (!participant) return {};
  inner.pending_changes.borrow_mut()->clear();
  *inner.commit_refresh.borrow_mut() = RefreshNothing{};
  return participant->begin(connection, mode);
}

// Must run while the transaction is still open, because an error here has to lead to a rollback.
// The changes are moved out and so handed over once, and the refresh asked for is kept until
// participant_refresh.
DbResult<void> participant_commit_in(ContainerInner& inner, SqliteConnection& connection,
                                     std::uint8_t mode) {
  const auto participant = *inner.participant.borrow();
  if (!participant) return {};
  std::vector<RowChange> changes = std::exchange(*inner.pending_changes.borrow_mut(), {});
  auto refresh = participant->before_commit(connection, mode, std::move(changes));
  if (!refresh) return std::unexpected(std::move(refresh.error()));
  *inner.commit_refresh.borrow_mut() = std::move(*refresh);
  return {};
}

// Only drops the collected state; the participant itself is not called.
void participant_rollback_in(ContainerInner& inner) {
  inner.pending_changes.borrow_mut()->clear();
  *inner.commit_refresh.borrow_mut() = RefreshNothing{};
}

DbResult<void> ModelContainer::participant_begin(SqliteConnection& connection,
                                                 std::uint8_t mode) const {
  return participant_begin_in(*inner_, connection, mode);
}

DbResult<void> ModelContainer::participant_commit(SqliteConnection& connection,
                                                  std::uint8_t mode) const {
  return participant_commit_in(*inner_, connection, mode);
}

void ModelContainer::participant_rollback() const {
  participant_rollback_in(*inner_);
}

// Meant for after COMMIT. The request is taken out first, so that it is served once. Any request
// other than a table list is passed on without one.
DbResult<void> ModelContainer::participant_refresh() const {
  CommitRefresh refresh = std::exchange(*inner_->commit_refresh.borrow_mut(), RefreshNothing{});
  if (std::holds_alternative<RefreshNothing>(refresh)) return {};
  inner_->refresh_pending = true;
  std::optional<std::vector<std::string>> tables;
  if (auto* listed = std::get_if<RefreshTables>(&refresh)) tables = std::move(listed->tables);
  if (auto refreshed = refresh_committed_in(tables); !refreshed) {
    // This kind tells the caller that the data is committed and only the refresh failed, so the
    // write must not be repeated.
    DbError error{DbErrorKind::CommittedRefreshFailed, to_string(refreshed.error())};
    inner_->last_error.set(to_string(error));
    return std::unexpected(std::move(error));
  }
  return {};
}

std::vector<RowChange> ModelContainer::pending_row_changes() const {
  return *inner_->pending_changes.borrow();
}

DbResult<bool> ModelContainer::worker_write(std::move_only_function<DbResult<bool>()> job) const {
  // Earlier changes are saved before BEGIN, so that a rollback of the job cannot take them along.
  if (auto saved = save(); !saved) return std::unexpected(std::move(saved.error()));
  {
    auto conn = this->conn();
    // The write lock is taken at once, so that another writer is waited for (see the save pass).
    if (auto begun = conn->execute("BEGIN IMMEDIATE"); !begun) {
      return std::unexpected(std::move(begun.error()));
    }
    // A refusal must end the transaction just begun, or it would stay open on the shared
    // connection.
    if (auto admitted = participant_begin(*conn, 0); !admitted) {
      if (auto rolled = conn->execute("ROLLBACK"); !rolled) {
        return std::unexpected(
            closed_error("transaction admission rollback failed: ", rolled.error()));
      }
      return std::unexpected(std::move(admitted.error()));
    }
  }
  inner_->in_write = true;
  DbResult<bool> result = vesk_reactive::batch([&] { return job(); });
  // Tests for an error, not for the value: a job that returns false is still committed.
  if (result) {
    // Writes the job's changes inside the open transaction, before the participant is asked to
    // agree to the commit.
    if (auto saved = save(); !saved) {
      result = std::unexpected(std::move(saved.error()));
    } else {
      auto conn = this->conn();
      if (auto committed = participant_commit(*conn, 0); !committed) {
        result = std::unexpected(std::move(committed.error()));
      } else if (auto done = conn->execute("COMMIT"); !done) {
        result = std::unexpected(std::move(done.error()));
      }
    }
  }
  inner_->in_write = false;
  if (result) {
    // The lease has ended and the transaction is committed, so a failure here no longer leads to a
    // rollback.
    if (auto refreshed = participant_refresh(); !refreshed) {
      return std::unexpected(std::move(refreshed.error()));
    }
    return result;
  }
  participant_rollback();
  {
    auto conn = this->conn();
    if (auto rolled = conn->execute("ROLLBACK"); !rolled) {
      // SQLite may have rolled the transaction back itself (a full disk, an I/O error); then
      // there is nothing left open and memory is brought back in line with the file as usual.
      if (rolled.error().message.find("no transaction is active") == std::string::npos) {
        return std::unexpected(closed_error("transaction rollback failed: ", rolled.error()));
      }
    }
  }
  // The file is back in its old state but memory still holds the job's changes, so they are thrown
  // away. If that works, the caller gets the error that caused the rollback.
  if (auto discarded = worker_discard_changes(); !discarded) {
    return std::unexpected(std::move(discarded.error()));
  }
  return result;
}

DbResult<void> ModelContainer::worker_discard_changes() const {
  const bool autosave = inner_->autosave;
  // Autosave is off while the rows are read again, and its former value returns whether or not the
  // reread succeeds.
  inner_->autosave = false;
  *inner_->dirty.borrow_mut() = DirtyState();
  participant_rollback();
  auto reread = refresh_resident_in(std::nullopt);
  invalidate_relation_memos();
  // Queries run again only over rows that were reread successfully.
  if (reread) requery_all();
  inner_->autosave = autosave;
  if (!reread)
    return std::unexpected(closed_error("transaction cache recovery failed: ", reread.error()));
  return {};
}

// The hooks are collected first and called after the borrow has ended, so a hook may use the
// tables itself. Tables without a watch_undo hook are not covered by the stack.
vesk_model::UndoStack ModelContainer::undo(std::size_t limit) const {
  vesk_model::UndoStack stack(limit);
  std::vector<std::function<void(vesk_model::UndoStack&)>> watchers;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& [store, hooks] : *tables) {
      if (hooks.watch_undo) watchers.push_back(hooks.watch_undo);
    }
  }
  for (auto& watch : watchers) watch(stack);
  return stack;
}

}  // namespace vesk_persistence
