// The planner's tables and their operations on the container's connection. Every value reaches
// SQLite as a statement parameter; every change runs in one immediate transaction.
#include <veskapp/database.hpp>

#include "transaction.hpp"

#include <vesk_log/utf8.hpp>
#include <vesk_persistence/sqlite_driver.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace veskapp::database {
namespace {

using model::Document;
using vesk_persistence::ModelContainer;
using vesk_persistence::Row;
using vesk_persistence::SqliteConnection;
using vesk_persistence::Value;
using vesk_persistence::ValuesRow;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS planner_document(\n"
    "  id TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS planner_device(\n"
    "  slot INTEGER PRIMARY KEY CHECK(slot=1), actor TEXT NOT NULL);\n"
    "INSERT OR IGNORE INTO planner_device VALUES(1,lower(hex(randomblob(16))));\n"
    "CREATE TABLE IF NOT EXISTS planner_receipt(\n"
    "  id TEXT NOT NULL, server TEXT NOT NULL, validator TEXT NOT NULL, PRIMARY KEY(id,server));\n"
    "CREATE TABLE IF NOT EXISTS planner_server(\n"
    "  url TEXT PRIMARY KEY NOT NULL, username TEXT NOT NULL);\n";
constexpr std::string_view kSelectActor = "SELECT actor FROM planner_device WHERE slot=1";
constexpr std::string_view kDrawActor =
    "UPDATE planner_device SET actor=lower(hex(randomblob(16))) WHERE slot=1";
constexpr std::string_view kSelectReceipt =
    "SELECT validator FROM planner_receipt WHERE id=? AND server=?";
constexpr std::string_view kSelectDocument = "SELECT json FROM planner_document WHERE id=?";
constexpr std::string_view kSelectDocuments = "SELECT id,json FROM planner_document";
constexpr std::string_view kDeleteItemReceipts = "DELETE FROM planner_receipt WHERE id=?";
constexpr std::string_view kUpsertDocument =
    "INSERT INTO planner_document(id,json) VALUES(?,?)\n"
    "  ON CONFLICT(id) DO UPDATE SET json=excluded.json";
constexpr std::string_view kDrawId = "SELECT lower(hex(randomblob(16)))";
constexpr std::string_view kIndex =
    "SELECT d.id,r.validator FROM planner_document d\n"
    "  LEFT JOIN planner_receipt r ON r.id=d.id AND r.server=?";
constexpr std::string_view kWriteReceipt = "INSERT OR REPLACE INTO planner_receipt VALUES(?,?,?)";
constexpr std::string_view kSavepointImport = "SAVEPOINT planner_import";
constexpr std::string_view kReleaseImport = "RELEASE planner_import";
constexpr std::string_view kRollbackToImport = "ROLLBACK TO planner_import";
constexpr std::string_view kSelectServers = "SELECT url,username FROM planner_server ORDER BY url";
constexpr std::string_view kDeleteServerReceipts = "DELETE FROM planner_receipt WHERE server=?";
constexpr std::string_view kDeleteServer = "DELETE FROM planner_server WHERE url=?";
constexpr std::string_view kUpsertServer =
    "INSERT INTO planner_server VALUES(?,?)\n"
    "  ON CONFLICT(url) DO UPDATE SET username=excluded.username";

std::unexpected<DbError> planner_error(std::string_view message) {
  return std::unexpected(DbError::driver(message));
}

// A document that does not encode, decode, accept a value or join.
std::unexpected<DbError> bad() { return planner_error(kInvalidDocument); }

Value value(std::string_view text) { return Value::text(text); }

// One column of a result row, read in place when the row holds its values (the SQLite driver's
// rows do) and copied otherwise.
class Column {
 public:
  Column(const Row& row, std::size_t index) {
    if (const auto* values = dynamic_cast<const ValuesRow*>(&row)) {
      const auto held = values->values();
      if (index < held.size()) {
        value_ = &held[index];
        return;
      }
    }
    copy_ = row.get(index);
    value_ = &copy_;
  }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  const Value& operator*() const { return *value_; }
  const Value* operator->() const { return value_; }

 private:
  Value copy_;
  const Value* value_ = nullptr;
};

template <typename T>
std::unexpected<DbError> pass(DbResult<T>& failed) {
  return std::unexpected(std::move(failed.error()));
}

// The first column of the result row as text (the last row when there are several), or none.
DbResult<std::optional<std::string>> scalar(SqliteConnection& connection, std::string_view sql,
                                            const std::vector<Value>& parameters) {
  DbResult<std::optional<std::string>> result{std::nullopt};
  auto done = connection.query(sql, parameters, [&](const Row& row) {
    const Column column(row, 0);
    auto text = column->as_text();
    if (text) {
      result = std::optional<std::string>(std::string(*text));
    } else {
      result = std::unexpected(std::move(text.error()));
    }
  });
  if (!done) return pass(done);
  return result;
}

// The stored document of the id, decoded against that id; none without a row.
DbResult<std::optional<Document>> read(SqliteConnection& connection, std::string_view id) {
  auto text = scalar(connection, kSelectDocument, {value(id)});
  if (!text) return pass(text);
  if (!*text) return std::optional<Document>();
  auto document = Document::decode(id, **text);
  if (!document) return bad();
  return document;
}

std::string_view column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string_view(text,
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string_view();
}

// What the driver's connection holds under an id, read in place.
enum class Stored : std::uint8_t {
  missing,
  // UTF-8 text, handed to the caller during the read.
  text,
  // Anything else (not text, or text that is not UTF-8): read through the general path, which
  // gives the column's error or repairs the text as before.
  other,
};

DbResult<Stored> stored_text(vesk_persistence::SqliteConn& driver, std::string_view id,
                             const std::function<void(std::string_view)>& with) {
  Stored found = Stored::missing;
  const std::string_view parameters[] = {id};
  auto done = driver.run_texts(kSelectDocument, parameters, [&](sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) {
      found = Stored::other;
      return;
    }
    const std::string_view text = column_text(statement, 0);
    if (!vesk_log::is_valid_utf8(text)) {
      found = Stored::other;
      return;
    }
    found = Stored::text;
    with(text);
  });
  if (!done) return pass(done);
  return found;
}

// As `read`, for the reads of every item a sync exchanges: on the driver's own connection the
// stored text is decoded where the row holds it, with no value or copy of the text.
DbResult<std::optional<Document>> read_stored(SqliteConnection& connection, std::string_view id) {
  auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&connection);
  if (driver == nullptr) return read(connection, id);
  std::optional<Document> document;
  auto found = stored_text(*driver, id,
                           [&](std::string_view text) { document = Document::decode(id, text); });
  if (!found) return pass(found);
  switch (*found) {
    case Stored::missing:
      return std::optional<Document>();
    case Stored::text:
      if (!document) return bad();
      return document;
    case Stored::other:
      break;
  }
  return read(connection, id);
}

// Stores the document under its id and drops every receipt of the id.
DbResult<void> put(SqliteConnection& connection, const Document& document) {
  auto text = document.encode();
  if (!text) return bad();
  if (!vesk_log::is_valid_utf8(*text)) return planner_error(kEncoding);
  if (auto done = connection.execute(kDeleteItemReceipts, {value(document.id)}); !done) {
    return pass(done);
  }
  if (auto done = connection.execute(kUpsertDocument, {value(document.id), value(*text)}); !done) {
    return pass(done);
  }
  return {};
}

// This device's ids during an import: the one in use first, then those it wrote under before
// during the same exchange; and the id drawn inside the transaction, if any, which becomes the
// one in use once the transaction commits.
struct Identity {
  std::vector<std::string> own;
  std::optional<std::string> drawn;
};

// Stores a freshly drawn actor id in place of the device's id and gives it.
DbResult<std::string> draw_actor(SqliteConnection& connection) {
  if (auto done = connection.execute(kDrawActor, {}); !done) return pass(done);
  auto stored = scalar(connection, kSelectActor, {});
  if (!stored) return pass(stored);
  if (!*stored || !model::valid_id(**stored)) return planner_error(kIdentity);
  return std::move(**stored);
}

// Makes the device continue under a new id when the server copy holds writes of its id that it
// never made (another device writes under the same id).
DbResult<void> check_identity(SqliteConnection& connection, const Document* local,
                              const Document& copy, Identity& identity) {
  if (!model::holds_foreign_writes(local, copy, identity.own.front())) return {};
  auto drawn = draw_actor(connection);
  if (!drawn) return pass(drawn);
  identity.own.insert(identity.own.begin(), *drawn);
  identity.drawn = std::move(*drawn);
  return {};
}

// The receipt rule, inside the caller's transaction or savepoint. `renamed`: writes moved to ids
// of their own in an earlier state of the stored copy, moved alike in what is stored now.
DbResult<Document> import_copy(SqliteConnection& connection, const Document& copy,
                               std::string_view server, std::string_view validator,
                               std::span<const model::Renamed> renamed, Identity& identity) {
  auto local = read_stored(connection, copy.id);
  if (!local) return pass(local);
  Document merged;
  if (!*local) {
    if (auto checked = check_identity(connection, nullptr, copy, identity); !checked) {
      return pass(checked);
    }
    merged = copy;
    if (auto stored = put(connection, merged); !stored) return pass(stored);
  } else if (**local == copy) {
    // The usual case after an upload: the server holds what is stored, and a join of a copy with
    // itself is that copy.
    merged = copy;
  } else {
    if (auto checked = check_identity(connection, &**local, copy, identity); !checked) {
      return pass(checked);
    }
    Document mine = **local;
    Document theirs = copy;
    model::replay(mine, renamed);
    auto receipt = scalar(connection, kSelectReceipt, {value(copy.id), value(server)});
    if (!receipt) return pass(receipt);
    model::untangle(mine, theirs, identity.own, receipt->has_value());
    auto joined = mine.join(theirs);
    if (!joined) return bad();
    merged = std::move(*joined);
    if (merged != **local) {
      if (auto stored = put(connection, merged); !stored) return pass(stored);
    }
  }
  if (merged == copy) {
    auto written =
        connection.execute(kWriteReceipt, {value(merged.id), value(server), value(validator)});
    if (!written) return pass(written);
  }
  return merged;
}

// The usual item after an upload: the stored text is the server's bytes of the copy, so the
// stored document is the copy and only its receipt is written (true). False, with nothing
// written, when the stored text is anything else.
DbResult<bool> import_unchanged(vesk_persistence::SqliteConn& driver, const ImportItem& item,
                                std::string_view server) {
  bool same = false;
  auto found = stored_text(driver, item.copy.id, [&](std::string_view text) {
    same = text.size() == item.encoded.size() &&
           std::equal(text.begin(), text.end(), item.encoded.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  });
  if (!found) return pass(found);
  if (!same) return false;
  const std::string_view receipt[] = {item.copy.id, server, item.validator};
  if (auto written = driver.run_texts(kWriteReceipt, receipt); !written) return pass(written);
  return true;
}

// Writes the container's pending model changes, as every operation does first.
DbResult<void> save(const ModelContainer& container) { return container.save(); }

}  // namespace

DbResult<Database> Database::open_on(ModelContainer container) {
  if (auto saved = save(container); !saved) return pass(saved);
  DbResult<std::string> actor = [&] {
    auto lease = container.conn();
    return detail::transaction(*lease, [](SqliteConnection& connection) -> DbResult<std::string> {
      if (auto done = connection.execute_batch(kSchema); !done) return pass(done);
      auto stored = scalar(connection, kSelectActor, {});
      if (!stored) return pass(stored);
      if (!*stored || !model::valid_id(**stored)) return planner_error(kIdentity);
      return std::move(**stored);
    });
  }();
  if (!actor) return pass(actor);
  return Database(std::move(*actor), std::move(container));
}

DbResult<std::string> Database::renew_actor() const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  auto drawn = detail::transaction(
      *lease, [](SqliteConnection& connection) { return draw_actor(connection); });
  if (!drawn) return pass(drawn);
  return std::exchange(*actor_, std::move(*drawn));
}

DbResult<bool> Database::has_receipt(std::string_view id, std::string_view server) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  auto receipt = scalar(*lease, kSelectReceipt, {value(id), value(server)});
  if (!receipt) return pass(receipt);
  return receipt->has_value();
}

DbResult<model::TextMap<Document>> Database::load() const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  model::TextMap<Document> documents;
  std::optional<DbError> failure;
  auto done = lease->query(kSelectDocuments, {}, [&](const Row& row) {
    if (failure) return;
    const Column id(row, 0);
    auto id_text = id->as_text();
    if (!id_text) {
      failure = std::move(id_text.error());
      return;
    }
    const Column json(row, 1);
    auto json_text = json->as_text();
    if (!json_text) {
      failure = std::move(json_text.error());
      return;
    }
    auto document = Document::decode(*id_text, *json_text);
    if (!document) {
      failure = bad().error();
      return;
    }
    documents.insert_or_assign(std::string(*id_text), std::move(*document));
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return documents;
}

DbResult<std::optional<Document>> Database::get(std::string_view id) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return read_stored(*lease, id);
}

DbResult<Document> Database::edit(std::string_view id, const Changes& changes) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return detail::transaction(*lease, [&](SqliteConnection& connection) -> DbResult<Document> {
    auto stored = read(connection, id);
    if (!stored) return pass(stored);
    if (!*stored) return planner_error(kItemMissing);
    Document document = std::move(**stored);
    for (const auto& [name, text] : changes) {
      if (document.set(*actor_, name, text)) return bad();
    }
    if (auto written = put(connection, document); !written) return pass(written);
    return document;
  });
}

DbResult<Document> Database::create(model::Kind kind, const Changes& fields) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return detail::transaction(*lease, [&](SqliteConnection& connection) -> DbResult<Document> {
    auto drawn = scalar(connection, kDrawId, {});
    if (!drawn) return pass(drawn);
    if (!*drawn) return planner_error(kIdentity);
    auto existing = read(connection, **drawn);
    if (!existing) return pass(existing);
    if (*existing) return planner_error(kCollision);
    Document document = Document::make(std::move(**drawn), kind);
    for (const auto& [name, text] : fields) {
      if (document.set(*actor_, name, text)) return bad();
    }
    if (auto written = put(connection, document); !written) return pass(written);
    return document;
  });
}

namespace {

// A column's value as the driver would give it, for an error that names it.
Value column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
      return Value(column_text(statement, column));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      return Value::blob(std::span<const std::uint8_t>(
          bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    default:
      return Value();
  }
}

// The index read straight from the SQLite handle of the driver's connection: each id and receipt
// goes from SQLite's row into the map once, with no row of values in between (the map's two
// allocations a row, against the driver's copies before them). Connections other than the
// driver's own (doubles in tests) take the general path.
DbResult<model::TextMap<std::optional<std::string>>> index_on_handle(sqlite3* db,
                                                                     std::string_view server) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kIndex.data(), static_cast<int>(kIndex.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(DbError::driver(sqlite3_errmsg(db)));
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_bind_text(raw, 1, server.data(), static_cast<int>(server.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    return std::unexpected(DbError::driver(sqlite3_errmsg(db)));
  }
  model::TextMap<std::optional<std::string>> receipts;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(DbError::driver(sqlite3_errmsg(db)));
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) {
      return std::unexpected(vesk_persistence::decode_error("TEXT", column_value(raw, 0)));
    }
    const int validator_type = sqlite3_column_type(raw, 1);
    if (validator_type != SQLITE_NULL && validator_type != SQLITE_TEXT) {
      return std::unexpected(vesk_persistence::decode_error("TEXT", column_value(raw, 1)));
    }
    auto placed =
        receipts.emplace_hint(receipts.end(), std::piecewise_construct,
                              std::forward_as_tuple(column_text(raw, 0)), std::forward_as_tuple());
    if (validator_type == SQLITE_TEXT) placed->second.emplace(column_text(raw, 1));
  }
  return receipts;
}

}  // namespace

DbResult<model::TextMap<std::optional<std::string>>> Database::index(
    std::string_view server) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  if (auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&*lease);
      driver != nullptr && driver->handle() != nullptr) {
    return index_on_handle(driver->handle(), server);
  }
  model::TextMap<std::optional<std::string>> receipts;
  std::optional<DbError> failure;
  auto done = lease->query(kIndex, {value(server)}, [&](const Row& row) {
    if (failure) return;
    const Column id(row, 0);
    auto id_text = id->as_text();
    if (!id_text) {
      failure = std::move(id_text.error());
      return;
    }
    const Column validator(row, 1);
    std::optional<std::string> receipt;
    if (!validator->is_null()) {
      auto validator_text = validator->as_text();
      if (!validator_text) {
        failure = std::move(validator_text.error());
        return;
      }
      receipt.emplace(*validator_text);
    }
    receipts.insert_or_assign(receipts.end(), std::string(*id_text), std::move(receipt));
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return receipts;
}

DbResult<Document> Database::import(const Document& copy, std::string_view server,
                                    std::string_view validator) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  Identity identity{{*actor_}, std::nullopt};
  auto imported = detail::transaction(*lease, [&](SqliteConnection& connection) {
    return import_copy(connection, copy, server, validator, {}, identity);
  });
  if (imported && identity.drawn) *actor_ = std::move(*identity.drawn);
  return imported;
}

DbResult<std::vector<DbResult<Document>>> Database::import_group(
    std::string_view server, std::span<const ImportItem> items,
    std::span<const std::string> former) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  Identity identity{{*actor_}, std::nullopt};
  identity.own.insert(identity.own.end(), former.begin(), former.end());
  auto imported = detail::transaction(
      *lease, [&](SqliteConnection& connection) -> DbResult<std::vector<DbResult<Document>>> {
        std::vector<DbResult<Document>> results;
        results.reserve(items.size());
        // One statement each, so that the connection's statement cache keeps them prepared.
        const auto undo = [&connection]() -> DbResult<void> {
          if (auto back = connection.execute(kRollbackToImport); !back) return pass(back);
          if (auto kept = connection.execute(kReleaseImport); !kept) return pass(kept);
          return {};
        };
        auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&connection);
        if (driver != nullptr && driver->handle() == nullptr) driver = nullptr;
        for (const ImportItem& item : items) {
          if (driver != nullptr && !item.encoded.empty()) {
            // An item whose only write is its receipt needs no savepoint: a statement that fails
            // is undone alone by SQLite, unless the failure ended the whole transaction.
            auto unchanged = import_unchanged(*driver, item, server);
            if (!unchanged) {
              if (sqlite3_get_autocommit(driver->handle()) != 0) return pass(unchanged);
              results.push_back(std::unexpected(std::move(unchanged.error())));
              continue;
            }
            if (*unchanged) {
              results.push_back(item.copy);
              continue;
            }
          }
          if (auto begun = connection.execute(kSavepointImport); !begun) return pass(begun);
          const Identity before = identity;
          auto imported =
              import_copy(connection, item.copy, server, item.validator, item.renamed, identity);
          if (imported) {
            if (auto kept = connection.execute(kReleaseImport); !kept) return pass(kept);
          } else {
            // An id drawn for this item goes back with its savepoint.
            identity = before;
            if (auto undone = undo(); !undone) {
              // The savepoint is gone with the whole transaction: nothing of the group is kept.
              return pass(imported);
            }
          }
          results.push_back(std::move(imported));
        }
        return results;
      });
  if (imported && identity.drawn) *actor_ = std::move(*identity.drawn);
  return imported;
}

DbResult<std::vector<Server>> Database::servers() const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  std::vector<Server> servers;
  std::optional<DbError> failure;
  auto done = lease->query(kSelectServers, {}, [&](const Row& row) {
    if (failure) return;
    const Column url(row, 0);
    const Column username(row, 1);
    auto url_text = url->as_text();
    if (!url_text) {
      failure = std::move(url_text.error());
      return;
    }
    auto username_text = username->as_text();
    if (!username_text) {
      failure = std::move(username_text.error());
      return;
    }
    servers.push_back(Server{std::string(*url_text), std::string(*username_text)});
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return servers;
}

DbResult<void> Database::server(std::string_view url,
                                std::optional<std::string_view> username) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return detail::transaction(*lease, [&](SqliteConnection& connection) -> DbResult<void> {
    if (auto done = connection.execute(kDeleteServerReceipts, {value(url)}); !done) {
      return pass(done);
    }
    if (!username) {
      if (auto done = connection.execute(kDeleteServer, {value(url)}); !done) return pass(done);
      return {};
    }
    if (auto done = connection.execute(kUpsertServer, {value(url), value(*username)}); !done) {
      return pass(done);
    }
    return {};
  });
}

}  // namespace veskapp::database
