/*
 * Looks after the database file behind a container: checks, compaction, backup, size, closing, and
 * attaching or detaching further databases. Methods that copy, compact, close or detach first save
 * pending changes, because SQLite sees only what was written. Each method leases the shared
 * connection for its own statements and lets go before calling another method that needs it. The
 * list of attached names is kept in step with the ATTACH and DETACH statements that succeed.
 */
#include <vesk_persistence/container.hpp>

#include "container_inner.hpp"
#include "utf8_lossy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace vesk_persistence {

namespace {

// Gives nothing for NULL and for any other type, so each caller picks its own fallback.
std::optional<std::int64_t> integer_of(const Value& value) {
  if (const auto* integer = value.if_int()) return *integer;
  return std::nullopt;
}

// Works on a connection the caller already leased, so that integrity_check can run it under its
// own lease. SQLite reports table, rowid, parent and key index in this order, and the rowid is
// NULL for a table without rowids, hence the optional.
DbResult<std::vector<ForeignKeyViolation>> foreign_key_check_on(SqliteConnection& connection) {
  std::vector<ForeignKeyViolation> found;
  auto done = connection.query("PRAGMA foreign_key_check", {}, [&](const Row& row) {
    ForeignKeyViolation violation;
    const Value table = row.get(0);
    if (const auto* text = table.if_text()) violation.table = *text;
    violation.rowid = integer_of(row.get(1));
    const Value parent = row.get(2);
    if (const auto* text = parent.if_text()) violation.parent = *text;
    violation.fkid = integer_of(row.get(3)).value_or(0);
    found.push_back(std::move(violation));
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return found;
}

// Drops the value of a successful save, so that callers can pass the result on as their own.
DbResult<void> save_pending(const ModelContainer& container) {
  auto saved = container.save();
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

// Accepts ASCII letters, digits and underscores only, and refuses an empty name. The ranges are
// spelled out so that the locale has no say.
bool plain_schema_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A plain path as a read-only URI. Characters with a meaning of their own in a URI are escaped,
// so that the file attached is the one named.
std::string read_only_uri(std::string_view location) {
  std::string uri = "file:";
  for (const char c : location) {
    switch (c) {
      case '?':
        uri += "%3F";
        break;
      case '#':
        uri += "%23";
        break;
      case '%':
        uri += "%25";
        break;
      default:
        uri += c;
    }
  }
  // With mode=ro a missing file is an error and not a new database. The path a?b.db becomes
  // file:a%3Fb.db?mode=ro.
  return uri + "?mode=ro";
}

}  // namespace

DbResult<std::vector<std::string>> ModelContainer::integrity_check() const {
  std::vector<std::string> problems;
  auto lease = conn();
  auto done = lease->query("PRAGMA integrity_check", {}, [&](const Row& row) {
    const Value value = row.get(0);
    // A sound database answers with the single row "ok", which is no problem to report. An empty
    // result therefore means that nothing was found.
    if (const auto* text = value.if_text(); text && *text != "ok") problems.push_back(*text);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // SQLite's integrity check does not cover foreign keys, so they are checked separately and added
  // to the same list.
  auto violations = foreign_key_check_on(*lease);
  if (!violations) return std::unexpected(std::move(violations.error()));
  for (const auto& violation : *violations) problems.push_back(to_string(violation));
  return problems;
}

DbResult<std::vector<ForeignKeyViolation>> ModelContainer::foreign_key_check() const {
  return foreign_key_check_on(*conn());
}

DbResult<bool> ModelContainer::foreign_keys_enabled() const {
  bool enabled = false;
  auto done = conn()->query("PRAGMA foreign_keys", {}, [&](const Row& row) {
    const auto value = integer_of(row.get(0));
    enabled = value && *value != 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return enabled;
}

DbResult<void> ModelContainer::vacuum() const {
  if (auto saved = save_pending(*this); !saved) return saved;
  auto done = conn()->execute("VACUUM");
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// VACUUM INTO writes a compacted copy and fails if the target already exists with content. The
// save comes first, since changes held only in memory would be missing from the copy.
DbResult<void> ModelContainer::backup_to(const std::filesystem::path& path) const {
  if (auto saved = save_pending(*this); !saved) return saved;
  auto done = conn()->execute("VACUUM INTO ?", {Value(detail::utf8_lossy(path.native()))});
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// TRUNCATE empties the log file once all of it is folded in. A checkpoint blocked by another
// connection is not an error here: it comes back as a result with busy set. SQLite gives -1 for
// both counts when there is no write-ahead log, and a value that is no integer is read the same
// way.
DbResult<Checkpoint> ModelContainer::checkpoint() const {
  Checkpoint result;
  auto done = conn()->query("PRAGMA wal_checkpoint(TRUNCATE)", {}, [&](const Row& row) {
    const auto busy = integer_of(row.get(0));
    result.busy = busy && *busy != 0;
    result.log = integer_of(row.get(1)).value_or(-1);
    result.checkpointed = integer_of(row.get(2)).value_or(-1);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

namespace {

// What stands in for the connection once the container is closed.
class ClosedConnection final : public SqliteConnection {
 public:
  DbResult<std::uint64_t> execute(std::string_view, const std::vector<Value>&) override {
    return std::unexpected(closed());
  }
  DbResult<void> query(std::string_view, const std::vector<Value>&, const RowCallback&) override {
    return std::unexpected(closed());
  }
  DbResult<void> execute_batch(std::string_view) override { return std::unexpected(closed()); }
  DbResult<void> query_named(std::string_view, const std::vector<Value>&,
                             const NamedRowCallback&) override {
    return std::unexpected(closed());
  }

 private:
  // Each override returns this error, so a handle used after close gets a Closed result and never
  // meets a null connection.
  static DbError closed() { return DbError(DbErrorKind::Closed, "the database is closed"); }
};

}  // namespace

// Closing twice is harmless, as the second call returns at once. A failed save stops here and
// leaves the container open, so that the changes can still be saved.
DbResult<void> ModelContainer::close() const {
  if (inner_->closed) return {};
  if (auto saved = save_pending(*this); !saved) return saved;
  // A failed checkpoint does not stop the close. Its error is kept and returned at the end, when
  // the connection is already gone.
  auto folded = checkpoint();
  std::unique_ptr<SqliteConnection> open;
  {
    auto lease = inner_->connection.borrow_mut();
    // The placeholder goes in under the lease, but the real connection is destroyed only after the
    // lease has ended.
    open = std::exchange(*lease, std::make_unique<ClosedConnection>());
  }
  inner_->closed = true;
  // The last connection of a file folds what the log still holds into it and removes the log.
  open.reset();
  if (!folded) return std::unexpected(std::move(folded.error()));
  return {};
}

bool ModelContainer::closed() const {
  return inner_->closed;
}

DbResult<std::int64_t> ModelContainer::size_bytes() const {
  std::int64_t pages = 0;
  std::int64_t page_size = 0;
  auto lease = conn();
  auto done = lease->query("PRAGMA page_count", {},
                           [&](const Row& row) { pages = integer_of(row.get(0)).value_or(0); });
  if (!done) return std::unexpected(std::move(done.error()));
  done = lease->query("PRAGMA page_size", {},
                      [&](const Row& row) { page_size = integer_of(row.get(0)).value_or(0); });
  if (!done) return std::unexpected(std::move(done.error()));
  std::int64_t size = 0;
  // For example, 250 pages of 4096 bytes give 1024000. A product that overflows or is negative is
  // reported as 0.
  if (__builtin_mul_overflow(pages, page_size, &size) || size < 0) return std::int64_t{0};
  return size;
}

// True only for a known table whose schema is neither main nor temp and is not in the attached
// list. An unknown table, or one without a schema, counts as not detached. The schema is copied so
// that the borrow of the tables ends before the attached list is borrowed.
bool ModelContainer::table_detached(std::string_view table) const {
  std::optional<std::string> schema;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& [id, hooks] : *tables) {
      if (hooks.model_table != table) continue;
      schema = hooks.schema;
      break;
    }
  }
  if (!schema || *schema == "main" || *schema == "temp") return false;
  const auto attached = inner_->attached.borrow();
  return std::find(attached->begin(), attached->end(), *schema) == attached->end();
}

std::vector<std::string> ModelContainer::attached_databases() const {
  return *inner_->attached.borrow();
}

DbResult<void> ModelContainer::attach_database(std::string_view name, std::string_view location,
                                               Registrations registrations) const {
  if (!plain_schema_name(name)) {
    return db_error(
        DbErrorKind::Unsupported,
        fmt::format("attach_database: {} is not a plain SQL schema name", debug_quote(name)));
  }
  // The lambda ends the borrow before detach_database runs, which borrows the same list for
  // writing.
  const bool listed = [&] {
    const auto attached = inner_->attached.borrow();
    return std::find(attached->begin(), attached->end(), name) != attached->end();
  }();
  if (listed) {
    if (auto detached = detach_database(name); !detached) return detached;
  }
  if (has_pending_changes()) {
    if (auto saved = save_pending(*this); !saved) return saved;
  }
  // A location that is already a URI is used as written, with its own mode, and only a plain path
  // is made read-only.
  const bool uri = location.starts_with("file:") || location.find("://") != std::string_view::npos;
  const std::string target = uri ? std::string(location) : read_only_uri(location);
  const std::string sql = fmt::format("ATTACH DATABASE ? AS {}", ident(name));
  auto attached = conn()->execute(sql, {Value(target)});
  if (!attached) {
    // Only a database without a file is worth a second try as written: any other location
    // would be opened read-write and created, and a missing file would become a new database.
    if (location != ":memory:" && !location.empty()) {
      return std::unexpected(std::move(attached.error()));
    }
    if (auto second = conn()->execute(sql, {Value(location)}); !second) {
      // Reports the error of the first try, not that of the second.
      return std::unexpected(std::move(attached.error()));
    }
  }
  // The name is listed before the steps run. If a step fails it stays listed, so the next attach
  // under this name detaches first.
  inner_->attached.borrow_mut()->emplace_back(name);
  // The steps take a container they may change, and this method is const, so they get a copy of
  // the handle onto the same state.
  ModelContainer self = *this;
  for (auto& step : registrations.setup_steps) {
    if (auto done = step(self); !done) return done;
  }
  for (auto& step : registrations.late_steps) {
    if (auto done = step(self); !done) return done;
  }
  return rescan();
}

// A name that is not attached is a success with nothing done. Otherwise the order matters: save
// while the tables can still be written, evict their rows from memory, detach, and only then
// forget the name.
DbResult<void> ModelContainer::detach_database(std::string_view name) const {
  {
    const auto attached = inner_->attached.borrow();
    if (std::find(attached->begin(), attached->end(), name) == attached->end()) return {};
  }
  if (has_pending_changes()) {
    if (auto saved = save_pending(*this); !saved) return saved;
  }
  inner_->blob_memo.borrow_mut()->clear();
  // The hooks are copied out so that they run without the borrow of the tables, which they may
  // need themselves.
  std::vector<std::pair<std::function<std::vector<std::uint64_t>()>,
                        std::function<std::size_t(std::span<const std::uint64_t>, std::size_t)>>>
      droppers;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& [id, hooks] : *tables) {
      if (hooks.schema && *hooks.schema == name && hooks.resident_keys && hooks.evict) {
        droppers.emplace_back(hooks.resident_keys, hooks.evict);
      }
    }
  }
  for (const auto& [resident_keys, evict] : droppers) {
    const auto keys = resident_keys();
    // The limit is the full number of keys, so every resident row is offered for eviction.
    evict(keys, keys.size());
  }
  // If SQLite refuses, the name stays in the list, because the database is still attached.
  if (auto done = conn()->execute(fmt::format("DETACH DATABASE {}", ident(name))); !done) {
    return std::unexpected(std::move(done.error()));
  }
  {
    auto attached = inner_->attached.borrow_mut();
    std::erase(*attached, std::string(name));
  }
  return rescan();
}

}  // namespace vesk_persistence
