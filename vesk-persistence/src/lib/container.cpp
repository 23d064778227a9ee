/*
 * Opens a model container on a SQLite connection and keeps the bookkeeping table that holds schema
 * fingerprints and the database version. Opening has a fixed order: bookkeeping table, migration
 * stages, foreign-key rules, setup steps, late steps, then the change sink, autosave and the
 * external-change baseline; the first error ends it. Other methods read the file's actual schema,
 * keep triggers current and give out shared state. SQLite is reached through a lease that borrows
 * the connection mutably, so code already holding one passes the connection on instead of leasing
 * again.
 */
#include <vesk_persistence/container.hpp>

#include <vesk_persistence/relations.hpp>

#include "container_inner.hpp"
#include "save_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vesk_persistence {

namespace {

vesk_reactive::Signal<std::optional<std::string>> make_error_signal(vesk_reactive::Scope scope) {
  return vesk_reactive::Signal<std::optional<std::string>>::new_in(scope, std::nullopt);
}

// Rows of two kinds share this table: one per model table, for its fingerprint, and one named _db,
// whose version is that of the whole database.
constexpr std::string_view kSchemaTable =
    "CREATE TABLE IF NOT EXISTS _vesk_schema (table_name TEXT PRIMARY KEY, fingerprint TEXT NOT "
    "NULL, version INTEGER NOT NULL)";
constexpr std::string_view kReadVersion =
    "SELECT version FROM _vesk_schema WHERE table_name = '_db'";
// An upsert, since the _db row doesn't exist before the first write. The empty fingerprint only
// satisfies NOT NULL.
constexpr std::string_view kWriteVersion =
    "INSERT INTO _vesk_schema (table_name, fingerprint, version) VALUES ('_db', '', ?) ON "
    "CONFLICT(table_name) DO UPDATE SET version = excluded.version";
// Takes the write lock at once: the version read inside the transaction cannot go stale.
constexpr std::string_view kBeginWrite = "BEGIN IMMEDIATE";

DbResult<std::uint32_t> read_version(SqliteConnection& conn) {
  // Stays 0 when there is no _db row, so a new database counts as version 0 and starts with the
  // stages that begin there.
  std::uint32_t version = 0;
  auto done = conn.query(kReadVersion, {}, [&](const Row& row) {
    const Value value = row.get(0);
    const auto* integer = value.if_int();
    version = integer ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*integer)) : 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return version;
}

DbResult<void> write_version(SqliteConnection& conn, std::uint32_t version) {
  auto done = conn.execute(kWriteVersion, {Value(static_cast<std::int64_t>(version))});
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

DbError newer_error(std::uint32_t stored, std::uint32_t target) {
  return DbError(DbErrorKind::Schema,
                 fmt::format("database is at version {}, newer than this build's {} \u2014 "
                             "refusing to open (an old app writing a new schema is how data rots)",
                             stored, target));
}

// Changes ASCII letters only, whatever the locale, so declared types and foreign-key actions can
// be compared without regard to how the file spells them.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string text_or_empty(const Value& value) {
  const auto* text = value.if_text();
  return text ? *text : std::string();
}

bool nonzero_int(const Value& value) {
  const auto* integer = value.if_int();
  return integer && *integer != 0;
}

}  // namespace

// Members are initialised in the order of their declaration, and last_error is made in scope, so
// scope has to be declared before it. The scope is detached, so it isn't tied to whichever scope
// is current when the container is opened; the destructor disposes of it.
ContainerInner::ContainerInner(std::unique_ptr<SqliteConnection> connection_, bool watch_external_)
    : connection(std::move(connection_), "the container's connection"),
      scope(vesk_reactive::Scope::detached()),
      last_error(make_error_signal(scope)),
      fk_specs({}, "the container's foreign-key rules"),
      tables({}, "the container's table registry"),
      attached({}, "the container's attached-database list"),
      stores({}, "the container's model stores"),
      dirty({}, "the container's dirty record"),
      engine_cascaded({}, "the container's engine-cascaded tables"),
      watch_external(watch_external_) {}

ContainerInner::~ContainerInner() {
  // Edits still pending when the last handle goes would be lost: with autosave on, write them.
  if (autosave && !dirty.is_borrowed() && !dirty.borrow()->empty()) {
    try {
      auto saved = save_pass(*this, false);
      // Nobody is left to receive an error here, so logging is the only trace of a failed save.
      if (!saved) log_save_failure(*this, saved.error());
    } catch (...) {
      // A destructor must not fail; the failure has been logged when it was a DbError.
    }
  }
  // These follow the save, so that the sink is still registered and the scope still alive while it
  // runs.
  if (sink_id) vesk_model::remove_change_sink(*sink_id);
  scope.dispose();
}

std::uint32_t MigrationPlan::target_version() const {
  // Takes the highest to_version, wherever it stands in the plan. An empty plan gives 0, so
  // run_stages then refuses a database already at version 1 or above.
  std::uint32_t target = 0;
  for (const Stage& stage : stages) target = std::max(target, stage.to_version);
  return target;
}

DbResult<ModelContainer> ModelContainer::open_connection(
    std::unique_ptr<SqliteConnection> connection, bool watch_external, Registrations registrations,
    MigrationPlan plan) {
  ModelContainer container(std::make_shared<ContainerInner>(std::move(connection), watch_external));
  if (auto done = container.ensure_schema_table(); !done) {
    return std::unexpected(std::move(done.error()));
  }
  // Stages come before the setup steps, so that those find the tables in their migrated form.
  if (auto done = container.run_stages(std::move(plan)); !done) {
    return std::unexpected(std::move(done.error()));
  }
  *container.inner_->fk_specs.borrow_mut() = std::move(registrations.fk_specs);
  // Steps run in the order given and can already read the foreign-key rules. The late ones start
  // only when all of these have succeeded.
  for (auto& step : registrations.setup_steps) {
    if (auto done = step(container); !done) return std::unexpected(std::move(done.error()));
  }
  for (auto& step : registrations.late_steps) {
    if (auto done = step(container); !done) return std::unexpected(std::move(done.error()));
  }
  install_sink(container);
  install_autosave(container);
  if (watch_external) {
    // Sets the baseline that tells later commits by other connections from what was there at
    // opening.
    auto version = container.file_data_version();
    if (!version) return std::unexpected(std::move(version.error()));
    container.inner_->data_version = *version;
  }
  relations::register_container(container);
  return container;
}

// The connection stays borrowed until the lease is destroyed: at the end of the statement in
// conn()->execute(...), but at the end of the scope when the lease has a name.
ConnLease ModelContainer::conn() const {
  return ConnLease(inner_, inner_->connection.borrow_mut());
}

vesk_reactive::Signal<std::optional<std::string>> ModelContainer::last_error() const {
  return inner_->last_error;
}

DbResult<void> ModelContainer::ensure_schema_table() const {
  auto done = conn()->execute(kSchemaTable);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

DbResult<std::optional<std::string>> ModelContainer::stored_fingerprint(
    std::string_view table) const {
  // Stays empty when the table has no row yet, which callers can tell apart from a failed query.
  std::optional<std::string> fingerprint;
  auto done = conn()->query("SELECT fingerprint FROM _vesk_schema WHERE table_name = ?",
                            {Value(table)}, [&](const Row& row) {
                              const Value value = row.get(0);
                              if (const auto* text = value.if_text()) fingerprint = *text;
                            });
  if (!done) return std::unexpected(std::move(done.error()));
  return fingerprint;
}

DbResult<void> ModelContainer::store_fingerprint(std::string_view table,
                                                 std::string_view fingerprint) const {
  // A new row gets version 0; on conflict only the fingerprint is replaced and the stored version
  // is left alone.
  auto done = conn()->execute(
      "INSERT INTO _vesk_schema (table_name, fingerprint, version) VALUES (?, ?, 0) ON "
      "CONFLICT(table_name) DO UPDATE SET fingerprint = excluded.fingerprint",
      {Value(table), Value(fingerprint)});
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

DbResult<std::uint32_t> ModelContainer::schema_version() const {
  auto lease = conn();
  return read_version(*lease);
}

// Brings the database to the plan's target with one transaction per stage, so a failure keeps the
// earlier stages and the next open goes on from there. With version 1 stored and stages 0 to 1, 1
// to 2 and 2 to 3, the first is skipped and the other two run, leaving 2 and then 3.
DbResult<void> ModelContainer::run_stages(MigrationPlan plan) const {
  const std::uint32_t target = plan.target_version();
  // Held for the whole run, which is why a stage is handed the connection as its argument.
  auto lease = conn();
  SqliteConnection& connection = *lease;
  auto stored = read_version(connection);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::uint32_t current = *stored;
  if (current > target) return std::unexpected(newer_error(current, target));

  // The plan may list its stages in any order; those with the same start keep the order given.
  std::stable_sort(plan.stages.begin(), plan.stages.end(),
                   [](const Stage& a, const Stage& b) { return a.from_version < b.from_version; });

  // Runs `body` inside a write transaction after reading the version again; the transaction is
  // committed when `body` asks for it and rolled back otherwise.
  const auto rollback = [&] { (void)connection.execute("ROLLBACK"); };
  for (Stage& stage : plan.stages) {
    if (auto begun = connection.execute(kBeginWrite); !begun) {
      return std::unexpected(std::move(begun.error()));
    }
    auto reread = read_version(connection);
    if (!reread) {
      rollback();
      return std::unexpected(std::move(reread.error()));
    }
    // Another process may have migrated the file since the last read, so the value seen under the
    // write lock replaces the remembered one.
    current = *reread;
    if (current > target) {
      rollback();
      return std::unexpected(newer_error(current, target));
    }
    if (stage.from_version != current) {
      rollback();
      // At version 1, a stage from 2 to 3 can't start and nothing leads up to it, so the plan has
      // a gap and fails. A stage from 0 to 1 ends no higher than the database already is, so it
      // counts as applied.
      if (current < stage.to_version) {
        return db_error(DbErrorKind::Schema,
                        fmt::format("migration stage {}\u2192{} does not start at the database's "
                                    "version {}",
                                    stage.from_version, stage.to_version, current));
      }
      continue;  // applied before, here or by another process
    }
    // A stage without a function just raises the version. The new version is written in the
    // stage's own transaction, so the change and its record are committed together or not at all.
    DbResult<void> done = stage.run ? stage.run(connection) : DbResult<void>();
    if (done) done = write_version(connection, stage.to_version);
    if (done) {
      if (auto committed = connection.execute("COMMIT"); !committed) {
        done = std::unexpected(std::move(committed.error()));
      }
    }
    // Also reached when COMMIT fails, which can leave the transaction open, for instance while the
    // database is busy. The rollback's own result is ignored so that the first error is the one
    // reported.
    if (!done) {
      rollback();
      return done;
    }
    current = stage.to_version;
  }

  // Covers a run whose last stage ended away from the highest version. The version is read once
  // more under the write lock, so a newer one stored meanwhile is refused and not overwritten.
  // Without stages the target is 0 and this is skipped.
  if (target != 0 && current != target) {
    if (auto begun = connection.execute(kBeginWrite); !begun) {
      return std::unexpected(std::move(begun.error()));
    }
    auto reread = read_version(connection);
    DbResult<void> done;
    if (!reread) {
      done = std::unexpected(std::move(reread.error()));
    } else if (*reread > target) {
      done = std::unexpected(newer_error(*reread, target));
    } else {
      done = write_version(connection, target);
      if (done) {
        if (auto committed = connection.execute("COMMIT"); !committed) {
          done = std::unexpected(std::move(committed.error()));
        }
      }
    }
    if (!done) {
      rollback();
      return done;
    }
  }
  return {};
}

DbResult<bool> ModelContainer::table_exists(std::string_view table) const {
  bool found = false;
  // An unqualified sqlite_master is that of the main database, so tables in attached databases
  // aren't found; views don't count either.
  auto done = conn()->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?",
                            {Value(table)}, [&](const Row&) { found = true; });
  if (!done) return std::unexpected(std::move(done.error()));
  return found;
}

DbResult<FileSchema> ModelContainer::file_schema(const TableName& table) const {
  auto lease = conn();
  SqliteConnection& connection = *lease;
  FileSchema schema;
  auto done =
      connection.query(pragma_sql(table.schema, "table_info", table.name), {}, [&](const Row& row) {
        FileColumn column;
        column.name = text_or_empty(row.get(1));
        column.declared_type = upper_ascii(text_or_empty(row.get(2)));
        column.not_null = nonzero_int(row.get(3));
        // SQLite gives the column's position in the primary key, counted from 1, and 0 for a
        // column outside it; so each column of a composite key is marked.
        column.primary_key = nonzero_int(row.get(5));
        schema.columns.push_back(std::move(column));
      });
  if (!done) return std::unexpected(std::move(done.error()));
  done = connection.query(
      pragma_sql(table.schema, "foreign_key_list", table.name), {}, [&](const Row& row) {
        const std::string from = text_or_empty(row.get(3));
        for (FileColumn& column : schema.columns) {
          if (column.name != from) continue;
          // The referenced column is NULL when the declaration leaves it out, and becomes an empty
          // string here.
          column.fk = FileFk{text_or_empty(row.get(2)), text_or_empty(row.get(4)),
                             upper_ascii(text_or_empty(row.get(6)))};
          break;
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  done =
      connection.query(pragma_sql(table.schema, "index_list", table.name), {}, [&](const Row& row) {
        FileIndex index;
        index.name = text_or_empty(row.get(1));
        index.unique = nonzero_int(row.get(2));
        index.origin = text_or_empty(row.get(3));
        schema.indexes.push_back(std::move(index));
      });
  if (!done) return std::unexpected(std::move(done.error()));
  // Runs after the index list is complete, so no query is started from inside another's row
  // callback.
  for (FileIndex& index : schema.indexes) {
    std::vector<std::pair<std::int64_t, std::string>> columns;
    done = connection.query(pragma_sql(table.schema, "index_info", index.name), {},
                            [&](const Row& row) {
                              const Value rank = row.get(0);
                              const auto* number = rank.if_int();
                              // An index on an expression has no column name, so its entry is an
                              // empty string and still holds its place.
                              columns.emplace_back(number ? *number : 0, text_or_empty(row.get(2)));
                            });
    if (!done) return std::unexpected(std::move(done.error()));
    // Sorting by rank keeps the columns in index order, which matters: an index on (a, b) isn't
    // the same as one on (b, a).
    std::stable_sort(columns.begin(), columns.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& column : columns) index.columns.push_back(std::move(column.second));
  }
  return schema;
}

DbResult<void> ModelContainer::ensure_trigger(std::string_view name,
                                              const std::optional<std::string>& schema,
                                              std::string_view create_sql) const {
  auto lease = conn();
  SqliteConnection& connection = *lease;
  std::optional<std::string> stored;
  auto done = connection.query(fmt::format("SELECT sql FROM {} WHERE type = 'trigger' AND name = ?",
                                           table_sql(schema, "sqlite_master")),
                               {Value(name)}, [&](const Row& row) {
                                 const Value value = row.get(0);
                                 if (const auto* text = value.if_text()) stored = *text;
                               });
  if (!done) return std::unexpected(std::move(done.error()));
  // SQLite keeps the trigger's text, so an unchanged trigger costs one read and no write. The
  // comparison is exact: a single different space leads to a drop and a new trigger.
  if (stored && *stored == create_sql) return {};
  if (stored) {
    // The old trigger has to go first, as a plain CREATE TRIGGER fails when the name is taken.
    auto dropped =
        connection.execute(fmt::format("DROP TRIGGER IF EXISTS {}", table_sql(schema, name)));
    if (!dropped) return std::unexpected(std::move(dropped.error()));
  }
  auto created = connection.execute(create_sql);
  if (!created) return std::unexpected(std::move(created.error()));
  return {};
}

DbResult<std::optional<std::int64_t>> ModelContainer::file_data_version() const {
  std::optional<std::int64_t> version;
  // SQLite changes this number when another connection commits to the file, not for commits made
  // through this one, so the container's own saves don't look like outside changes. It means
  // something only when compared with an earlier value from the same connection.
  auto done = conn()->query("PRAGMA data_version", {}, [&](const Row& row) {
    const Value value = row.get(0);
    if (const auto* integer = value.if_int()) version = *integer;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return version;
}

std::optional<std::int64_t> ModelContainer::data_version() const {
  // The value last remembered, without asking SQLite; file_data_version reads the current one.
  return inner_->data_version;
}

bool ModelContainer::watch_external() const {
  return inner_->watch_external;
}

std::vector<FkSpec> ModelContainer::fk_specs() const {
  // Returns a copy, so the borrow ends here and the caller can keep the list while the container
  // changes.
  return *inner_->fk_specs.borrow();
}

bool ModelContainer::has_fold() const {
  return inner_->has_fold;
}

}  // namespace vesk_persistence
