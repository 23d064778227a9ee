// The SQLite driver: options that say which database to open and how, and the connection they
// open. Every connection gets a busy time-out, foreign keys and the write-ahead log as the options
// say, and the text-folding SQL function "vesk_fold" (Unicode lower case of a text, NULL for
// anything else).
#pragma once

#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk_persistence::sqlite_driver {

class SqliteConn;

// The driver options. Without a path the database is private and in memory (":memory:").
struct Sqlite {
  std::optional<std::filesystem::path> path;
  // A database key; a connection is never opened while one is set (this build has no cipher).
  std::optional<Secret> database_key;
  std::uint32_t busy_timeout_ms = 5000;
  bool wal = true;
  bool foreign_keys = true;
  // Called last on every successful open, with the raw handle.
  std::function<void(sqlite3*)> on_open;
  // Receives the text of every statement the connection runs, on the thread that runs it.
  std::function<void(std::string_view)> trace;

  // The per-application data folder, or an Unsupported error where there is none.
  static DbResult<std::filesystem::path> app_data_dir();

  // Options for the file `name` in the data folder, which is created (0700) when missing: busy
  // time-out 5000 ms, WAL and foreign keys on. A name that is empty or holds "/", "\" or ".."
  // is an Unsupported error.
  static DbResult<Sqlite> app_data(std::string_view name);

  // The options with the key set; the previous key's bytes are zeroed first.
  Sqlite key(Secret secret) &&;

  // Opens the connection. A file that SQLite can only read is refused: every later write
  // would fail.
  DbResult<SqliteConn> open() &&;

  // True when the options name a file.
  bool names_file() const { return path.has_value(); }
};

// An open SQLite connection with its cache of at most 16 prepared statements. Opened without
// SQLite's own mutex, it is used only on the thread that opened it; any other thread stops the
// program.
class SqliteConn final : public SqliteConnection {
 public:
  SqliteConn(SqliteConn&&) noexcept;
  SqliteConn& operator=(SqliteConn&&) noexcept;
  ~SqliteConn() override;

  DbResult<std::uint64_t> execute(std::string_view sql,
                                  const std::vector<Value>& parameters = {}) override;
  DbResult<std::uint64_t> execute_each(std::string_view sql, std::span<const Value> parameters,
                                       std::size_t width) override;
  DbResult<void> query(std::string_view sql, const std::vector<Value>& parameters,
                       const RowCallback& row) override;
  // As `query`, with each row's columns read from SQLite only when the callback asks for them
  // (the row is no list of values).
  DbResult<void> query_in_place(std::string_view sql, const std::vector<Value>& parameters,
                                const RowCallback& row);
  // Runs one cached statement with texts as its parameters, bound where they are (no copies:
  // they must outlive the call), and hands each result row to `row` as the statement itself,
  // to be read with SQLite's column functions during the call only. Gives the changed-row
  // count as `execute` does. Rows without `row` fail as `execute` fails. For hot paths that
  // read a column or two in place instead of as values.
  DbResult<std::uint64_t> run_texts(std::string_view sql, std::span<const std::string_view> texts,
                                   const std::function<void(sqlite3_stmt*)>& row = {});
  DbResult<void> execute_batch(std::string_view sql) override;
  DbResult<void> query_named(std::string_view sql, const std::vector<Value>& parameters,
                             const NamedRowCallback& row) override;

  // The raw handle, for what this interface does not offer.
  sqlite3* handle() const;
  // The number of statements held in the cache.
  std::size_t cached_statements() const;

  struct Impl;

 private:
  friend struct Sqlite;
  explicit SqliteConn(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_persistence::sqlite_driver

namespace vesk_persistence {
using sqlite_driver::Sqlite;
using sqlite_driver::SqliteConn;

// The driver interface: options consumed by `open`, which gives a connection of the driver's
// own type, and whether they name a file (a container then watches for writes from outside).
template <typename D>
concept SqliteDriver = requires(D driver, const D& options) {
  {std::move(driver).open()};
  requires std::derived_from<typename decltype(std::move(driver).open())::value_type,
                             SqliteConnection>;
  { options.names_file() } -> std::convertible_to<bool>;
};
}  // namespace vesk_persistence
