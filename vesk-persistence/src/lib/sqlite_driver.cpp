#include <vesk_persistence/sqlite_driver.hpp>

#include "unicode_lower.hpp"
#include "utf8_lossy.hpp"

#include <vesk_log/fatal.hpp>
#include <vesk_process/storage.hpp>

#include <fmt/format.h>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace vesk_persistence::sqlite_driver {

namespace {

constexpr std::size_t kCacheCapacity = 16;
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;  // 0x8046
static_assert(kOpenFlags == 0x8046);

// SQLite counts every allocation it makes under a process-wide mutex, for figures nothing here
// reads; a connection's statements allocate a few hundred times per item synchronised. Turned off
// while the program loads, before any thread can have started SQLite (once it has, the call
// changes nothing).
[[maybe_unused]] const bool kUncountedAllocations = [] {
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}();

// SQLite's text for a failure with `code`: the connection's message when the connection's
// current error is that code, else the generic text of the code.
std::string error_text(sqlite3* db, int code) {
  if (db && (sqlite3_extended_errcode(db) == code || sqlite3_errcode(db) == (code & 0xFF))) {
    return sqlite3_errmsg(db);
  }
  return sqlite3_errstr(code);
}

// The text of a failed compilation, with the offset SQLite names when it names one.
std::string prepare_error_text(sqlite3* db, int code, std::string_view sql) {
  std::string text = error_text(db, code);
  const int offset = sqlite3_error_offset(db);
  if (offset >= 0) return fmt::format("{} in {} at offset {}", text, sql, offset);
  return text;
}

std::string_view trim_ascii_space(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The column read through its value object: one lookup of the column, and the value's own
// readers, which skip the per-call checks of the column readers.
Value column_value(sqlite3_stmt* statement, int column) {
  sqlite3_value* cell = sqlite3_column_value(statement, column);
  switch (sqlite3_value_type(cell)) {
    case SQLITE_INTEGER:
      return Value(sqlite3_value_int64(cell));
    case SQLITE_FLOAT:
      return Value(sqlite3_value_double(cell));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(cell));
      const std::string_view view(text ? text : "", text ? size : 0);
      if (detail::is_valid_utf8(view)) return Value(std::string(view));
      return Value(detail::utf8_lossy(view));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(cell));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(cell));
      return Value(Value::Bytes(bytes, bytes + (bytes ? size : 0)));
    }
    default:
      return Value();
  }
}

// Lower case of a text by the full Unicode mapping of the root locale.
void fold_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  try {
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
      sqlite3_result_null(context);
      return;
    }
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    const auto out = detail::unicode_lower(std::string_view(raw ? raw : "", size));
    if (!out) {
      sqlite3_result_error(context, "vesk_fold: cannot lower the text", -1);
      return;
    }
    sqlite3_result_text64(context, out->data(), out->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

struct TraceCtx {
  std::function<void(std::string_view)> callable;
  sqlite3_stmt* last = nullptr;
  std::uint32_t last_vm_steps = 0xFFFFFFFFu;
};

int trace_callback(unsigned type, void* context, void* p, void* x) {
  if (type != SQLITE_TRACE_STMT || !context) return 0;
  auto* trace = static_cast<TraceCtx*>(context);
  try {
    const char* own = static_cast<const char*>(x);
    const std::string_view own_text = own ? std::string_view(own) : std::string_view();
    const bool own_usable = own && detail::is_valid_utf8(own_text);
    if (own_usable && own_text.size() >= 2 && own_text.starts_with("--")) {
      trace->callable(own_text);
      return 0;
    }
    auto* statement = static_cast<sqlite3_stmt*>(p);
    const auto vm_steps =
        static_cast<std::uint32_t>(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0));
    const int runs = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0);
    if (runs != 0 && statement == trace->last && vm_steps == trace->last_vm_steps) {
      trace->callable("-- foreign-key action");
      return 0;
    }
    trace->last = statement;
    trace->last_vm_steps = vm_steps;
    if (char* expanded = sqlite3_expanded_sql(statement)) {
      const std::string text(expanded);
      sqlite3_free(expanded);
      if (detail::is_valid_utf8(text)) trace->callable(text);
    } else if (own_usable) {
      trace->callable(own_text);
    }
  } catch (...) {
    // A failing trace callable must not unwind through SQLite.
  }
  return 0;
}

// Runs every statement of a text once, ignoring rows; the failure's text alone.
std::expected<void, std::string> run_batch(sqlite3* db, std::string_view sql) {
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  while (tail < end) {
    sqlite3_stmt* statement = nullptr;
    const char* next = nullptr;
    const int rc = sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &statement, &next);
    if (rc != SQLITE_OK) {
      return std::unexpected(
          prepare_error_text(db, rc, std::string_view(tail, static_cast<std::size_t>(end - tail))));
    }
    if (!statement) {
      if (!next || next <= tail) break;
      tail = next;
      continue;
    }
    const int step = sqlite3_step(statement);
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
      std::string text = error_text(db, step);
      sqlite3_finalize(statement);
      return std::unexpected(std::move(text));
    }
    sqlite3_finalize(statement);
    tail = next;
  }
  return {};
}

}  // namespace

struct SqliteConn::Impl {
  sqlite3* db = nullptr;
  std::unique_ptr<TraceCtx> trace;
  // Least recently used first.
  std::vector<std::pair<std::string, sqlite3_stmt*>> cache;
  std::thread::id owner = std::this_thread::get_id();
  // Statements taken out of the cache for calls under way.
  std::size_t taken = 0;
  // A statement was prepared while others were taken: one may come back beside its twin.
  bool nested_prepare = false;

  ~Impl() {
    for (auto& entry : cache) sqlite3_finalize(entry.second);
    cache.clear();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  void check_thread() const {
    if (std::this_thread::get_id() != owner) {
      vesk::fatal(
          "vesk-persistence: a connection is used only on the thread that opened it (it was "
          "opened without SQLite's mutex)");
    }
  }
};

namespace {

// A statement taken for one call: back to the cache (reset, bindings cleared) or finalised
// when the call ends, however it ends. A statement is out of the cache while taken, so a call
// made from inside another call's row callback never shares its statement: it prepares its own.
// Once statements were prepared while others were out, one coming back is finalised when the
// cache already holds its text, so that the cache never holds a text twice.
class Taken {
 public:
  Taken(SqliteConn::Impl& impl, std::string key, sqlite3_stmt* statement, bool cache)
      : impl_(impl), key_(std::move(key)), statement_(statement), cache_(cache) {
    ++impl_.taken;
  }
  Taken(const Taken&) = delete;
  ~Taken() {
    --impl_.taken;
    const bool twice = impl_.nested_prepare &&
                       std::any_of(impl_.cache.begin(), impl_.cache.end(),
                                   [&](const auto& entry) { return entry.first == key_; });
    if (impl_.taken == 0) impl_.nested_prepare = false;
    if (!statement_) return;
    if (!cache_ || twice) {
      sqlite3_finalize(statement_);
      return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    impl_.cache.emplace_back(std::move(key_), statement_);
    if (impl_.cache.size() > kCacheCapacity) {
      sqlite3_finalize(impl_.cache.front().second);
      impl_.cache.erase(impl_.cache.begin());
    }
  }
  sqlite3_stmt* get() const { return statement_; }

 private:
  SqliteConn::Impl& impl_;
  std::string key_;
  sqlite3_stmt* statement_;
  bool cache_;
};

// Prepares one statement; a text holding a further statement is refused.
std::expected<sqlite3_stmt*, std::string> prepare_one(sqlite3* db, std::string_view sql,
                                                      unsigned flags) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(std::string(sqlite3_errstr(SQLITE_TOOBIG)));
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &statement, &tail);
  if (rc != SQLITE_OK) return std::unexpected(prepare_error_text(db, rc, sql));
  if (!statement) {
    // Only white space and comments: nothing to run. SQLite's own text for an empty statement.
    return std::unexpected(std::string("not an SQL statement"));
  }
  const char* end = sql.data() + sql.size();
  while (tail && tail < end) {
    sqlite3_stmt* further = nullptr;
    const char* next = nullptr;
    const int more = sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &further, &next);
    if (more != SQLITE_OK || further) {
      if (further) sqlite3_finalize(further);
      sqlite3_finalize(statement);
      return std::unexpected(std::string("Multiple statements provided"));
    }
    if (!next || next <= tail) break;
    tail = next;
  }
  return statement;
}

// Binds the parameters. Texts and bytes are copied unless `borrowed`: then they must outlive
// the statement's use of them (until it is rebound or its bindings are cleared).
std::expected<void, std::string> bind_all(sqlite3* db, sqlite3_stmt* statement,
                                          std::span<const Value> parameters,
                                          bool borrowed = false) {
  const auto keep = borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT;
  const auto needed = static_cast<std::size_t>(sqlite3_bind_parameter_count(statement));
  if (parameters.size() != needed) {
    return std::unexpected(
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                    std::min(parameters.size(), needed + 1), needed));
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const Value& value = parameters[i];
    int rc = SQLITE_OK;
    switch (value.tag()) {
      case Value::Tag::Null:
        rc = sqlite3_bind_null(statement, index);
        break;
      case Value::Tag::Int:
        rc = sqlite3_bind_int64(statement, index, *value.if_int());
        break;
      case Value::Tag::Real:
        rc = sqlite3_bind_double(statement, index, *value.if_real());
        break;
      case Value::Tag::Text: {
        const std::string& text = *value.if_text();
        rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), keep, SQLITE_UTF8);
        break;
      }
      case Value::Tag::Blob: {
        const auto& bytes = *value.if_blob();
        rc = bytes.empty()
                 ? sqlite3_bind_zeroblob(statement, index, 0)
                 : sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), keep);
        break;
      }
    }
    if (rc != SQLITE_OK) return std::unexpected(error_text(db, rc));
  }
  return {};
}

DbError with_sql(std::string_view text, std::string_view sql) {
  return DbError::driver(fmt::format("{} in `{}`", text, sql));
}

// What a statement's last step gave, once it returned no row: the rows it changed when it ran to
// its end (and reset cleanly), else its error. The statement is reset either way.
DbResult<std::uint64_t> finish_step(sqlite3* db, sqlite3_stmt* statement, int rc,
                                    std::string_view sql) {
  if (rc == SQLITE_DONE) {
    const int reset = sqlite3_reset(statement);
    if (reset != SQLITE_OK) return std::unexpected(with_sql(error_text(db, reset), sql));
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
  }
  std::string text = error_text(db, rc);
  sqlite3_reset(statement);
  return std::unexpected(with_sql(text, sql));
}

// Takes the statement for `sql` from the cache, or prepares and will cache it.
std::expected<Taken, std::string> take(SqliteConn::Impl& impl, std::string_view sql) {
  const std::string_view text = trim_ascii_space(sql);
  // The most recently used statements are at the back, and a statement run over and over is
  // found first; its key moves along, so a hit allocates nothing.
  for (auto it = impl.cache.end(); it != impl.cache.begin();) {
    --it;
    if (it->first == text) {
      std::string key = std::move(it->first);
      sqlite3_stmt* statement = it->second;
      impl.cache.erase(it);
      return std::expected<Taken, std::string>(std::in_place, impl, std::move(key), statement,
                                               true);
    }
  }
  std::string key(text);
  auto prepared = prepare_one(impl.db, key, SQLITE_PREPARE_PERSISTENT);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (impl.taken > 0) impl.nested_prepare = true;
  return std::expected<Taken, std::string>(std::in_place, impl, std::move(key), *prepared, true);
}

DbResult<void> step_rows(sqlite3* db, sqlite3_stmt* statement,
                         const std::function<void(const Row&)>& deliver) {
  const int columns = sqlite3_column_count(statement);
  std::vector<Value> values;
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(DbError::driver(error_text(db, rc)));
    values.clear();
    values.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) values.push_back(column_value(statement, c));
    deliver(ValuesRow(values));
  }
}

// The current row of a statement, each column read from SQLite when asked for: no copy of the
// row is made first.
class StatementRow final : public Row {
 public:
  StatementRow(sqlite3_stmt* statement, std::size_t columns)
      : statement_(statement), columns_(columns) {}
  std::size_t len() const override { return columns_; }
  Value get(std::size_t index) const override {
    return index < columns_ ? column_value(statement_, static_cast<int>(index)) : Value();
  }

 private:
  sqlite3_stmt* statement_;
  std::size_t columns_;
};

}  // namespace

SqliteConn::SqliteConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteConn::SqliteConn(SqliteConn&&) noexcept = default;
SqliteConn& SqliteConn::operator=(SqliteConn&&) noexcept = default;
SqliteConn::~SqliteConn() = default;

sqlite3* SqliteConn::handle() const {
  return impl_ ? impl_->db : nullptr;
}

std::size_t SqliteConn::cached_statements() const {
  return impl_ ? impl_->cache.size() : 0;
}

DbResult<std::uint64_t> SqliteConn::execute(std::string_view sql,
                                            const std::vector<Value>& parameters) {
  impl_->check_thread();
  auto taken = take(*impl_, sql);
  if (!taken) return std::unexpected(with_sql(taken.error(), sql));
  sqlite3_stmt* statement = taken->get();
  if (auto bound = bind_all(impl_->db, statement, parameters); !bound) {
    return std::unexpected(with_sql(bound.error(), sql));
  }
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    sqlite3_reset(statement);
    return std::unexpected(with_sql("Execute returned results - did you mean to call query?", sql));
  }
  return finish_step(impl_->db, statement, rc, sql);
}

DbResult<std::uint64_t> SqliteConn::execute_each(std::string_view sql,
                                                 std::span<const Value> parameters,
                                                 std::size_t width) {
  if (width == 0) return execute(sql);
  impl_->check_thread();
  auto taken = take(*impl_, sql);
  if (!taken) return std::unexpected(with_sql(taken.error(), sql));
  sqlite3_stmt* statement = taken->get();
  std::uint64_t changed = 0;
  // The parameters outlive every step: they are bound without copies, and the statement's
  // bindings are cleared when it goes back to the cache.
  for (std::size_t start = 0; start < parameters.size(); start += width) {
    const auto group = parameters.subspan(start, std::min(width, parameters.size() - start));
    if (auto bound = bind_all(impl_->db, statement, group, true); !bound) {
      return std::unexpected(with_sql(bound.error(), sql));
    }
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      sqlite3_reset(statement);
      return std::unexpected(
          with_sql("Execute returned results - did you mean to call query?", sql));
    }
    if (rc != SQLITE_DONE) {
      std::string text = error_text(impl_->db, rc);
      sqlite3_reset(statement);
      return std::unexpected(with_sql(text, sql));
    }
    const int reset = sqlite3_reset(statement);
    if (reset != SQLITE_OK) return std::unexpected(with_sql(error_text(impl_->db, reset), sql));
    changed += static_cast<std::uint64_t>(sqlite3_changes64(impl_->db));
  }
  return changed;
}

DbResult<void> SqliteConn::query(std::string_view sql, const std::vector<Value>& parameters,
                                 const RowCallback& row) {
  impl_->check_thread();
  auto taken = take(*impl_, sql);
  if (!taken) return std::unexpected(with_sql(taken.error(), sql));
  sqlite3_stmt* statement = taken->get();
  if (auto bound = bind_all(impl_->db, statement, parameters); !bound) {
    return std::unexpected(with_sql(bound.error(), sql));
  }
  return step_rows(impl_->db, statement, row);
}

DbResult<void> SqliteConn::query_in_place(std::string_view sql,
                                          const std::vector<Value>& parameters,
                                          const RowCallback& row) {
  impl_->check_thread();
  auto taken = take(*impl_, sql);
  if (!taken) return std::unexpected(with_sql(taken.error(), sql));
  sqlite3_stmt* statement = taken->get();
  if (auto bound = bind_all(impl_->db, statement, parameters); !bound) {
    return std::unexpected(with_sql(bound.error(), sql));
  }
  const StatementRow current(statement,
                             static_cast<std::size_t>(sqlite3_column_count(statement)));
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(DbError::driver(error_text(impl_->db, rc)));
    row(current);
  }
}

DbResult<std::uint64_t> SqliteConn::run_texts(std::string_view sql,
                                              std::span<const std::string_view> texts,
                                              const std::function<void(sqlite3_stmt*)>& row) {
  impl_->check_thread();
  auto taken = take(*impl_, sql);
  if (!taken) return std::unexpected(with_sql(taken.error(), sql));
  sqlite3_stmt* statement = taken->get();
  const auto needed = static_cast<std::size_t>(sqlite3_bind_parameter_count(statement));
  if (texts.size() != needed) {
    return std::unexpected(with_sql(
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                    std::min(texts.size(), needed + 1), needed),
        sql));
  }
  // The bindings are cleared when the statement goes back to the cache, before the texts go.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int rc = sqlite3_bind_text64(statement, static_cast<int>(i) + 1, texts[i].data(),
                                       texts[i].size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) return std::unexpected(with_sql(error_text(impl_->db, rc), sql));
  }
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      if (!row) {
        sqlite3_reset(statement);
        return std::unexpected(
            with_sql("Execute returned results - did you mean to call query?", sql));
      }
      row(statement);
      continue;
    }
    return finish_step(impl_->db, statement, rc, sql);
  }
}

DbResult<void> SqliteConn::execute_batch(std::string_view sql) {
  impl_->check_thread();
  if (auto done = run_batch(impl_->db, sql); !done) {
    return std::unexpected(DbError::driver(fmt::format("{} in batch", done.error())));
  }
  return {};
}

DbResult<void> SqliteConn::query_named(std::string_view sql, const std::vector<Value>& parameters,
                                       const NamedRowCallback& row) {
  impl_->check_thread();
  auto prepared = prepare_one(impl_->db, sql, 0);
  if (!prepared) return std::unexpected(with_sql(prepared.error(), sql));
  const Taken taken(*impl_, std::string(), *prepared, false);
  if (auto bound = bind_all(impl_->db, taken.get(), parameters); !bound) {
    return std::unexpected(with_sql(bound.error(), sql));
  }
  std::vector<std::string> names;
  const int columns = sqlite3_column_count(taken.get());
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(taken.get(), c);
    names.emplace_back(name ? name : "");
  }
  return step_rows(impl_->db, taken.get(), [&](const Row& values) { row(names, values); });
}

DbResult<std::filesystem::path> Sqlite::app_data_dir() {
  if (auto dir = vesk_process::storage::data_dir()) return *dir;
  return db_error(DbErrorKind::Unsupported, "no per-app data directory on this target");
}

DbResult<Sqlite> Sqlite::app_data(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return db_error(DbErrorKind::Unsupported,
                    fmt::format("app_data takes a file name, not a path: {}", debug_quote(name)));
  }
  auto dir = app_data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (const std::error_code error = vesk_process::storage::create_folder(*dir)) {
    return db_error(DbErrorKind::Driver,
                    fmt::format("creating {}: {}", dir->string(), error.message()));
  }
  Sqlite options;
  options.path = *dir / std::string(name);
  options.busy_timeout_ms = 5000;
  options.wal = true;
  options.foreign_keys = true;
  return options;
}

Sqlite Sqlite::key(Secret secret) && {
  database_key.reset();
  database_key.emplace(std::move(secret));
  return std::move(*this);
}

DbResult<SqliteConn> Sqlite::open() && {
  std::string name = ":memory:";
  if (path) {
    name = path->native();
    if (name.find('\0') != std::string::npos) {
      return db_error(DbErrorKind::Driver,
                      fmt::format("database path holds a NUL byte: {}", debug_quote(name)));
    }
    if (!detail::is_valid_utf8(name)) {
      return db_error(DbErrorKind::Driver, fmt::format("database path is not valid UTF-8: {}",
                                                       debug_quote(detail::utf8_lossy(name))));
    }
  }
  auto impl = std::make_unique<SqliteConn::Impl>();
  const int rc = sqlite3_open_v2(name.c_str(), &impl->db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    return db_error(DbErrorKind::Driver, error_text(impl->db, rc));
  }
  sqlite3* db = impl->db;
  // SQLite falls back to reading a file it may not write; every save would then fail later.
  if (path && sqlite3_db_readonly(db, "main") == 1) {
    return db_error(DbErrorKind::Driver,
                    fmt::format("{}: {} (the file cannot be opened for writing)",
                                sqlite3_errstr(SQLITE_READONLY), name));
  }
  if (database_key) {
    return db_error(DbErrorKind::Unsupported,
                    "this build has no encryption \u2014 enable the `cipher` feature");
  }
  if (trace) {
    impl->trace = std::make_unique<TraceCtx>();
    impl->trace->callable = trace;
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace_callback, impl->trace.get());
  }
  const int registered =
      sqlite3_create_function_v2(db, "vesk_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 fold_function, nullptr, nullptr, nullptr);
  if (registered != SQLITE_OK) {
    return db_error(DbErrorKind::Driver,
                    fmt::format("registering vesk_fold: {}", error_text(db, registered)));
  }
  const int busy =
      sqlite3_busy_timeout(db, static_cast<int>(std::min<std::uint32_t>(busy_timeout_ms, INT_MAX)));
  if (busy != SQLITE_OK) return db_error(DbErrorKind::Driver, error_text(db, busy));
  if (foreign_keys) {
    if (auto done = run_batch(db, "PRAGMA foreign_keys = ON;"); !done) {
      return db_error(DbErrorKind::Driver, done.error());
    }
  }
  if (wal && path) {
    // Switching a new file to WAL needs an exclusive lock, and SQLite reports a competing opener
    // as busy at once instead of calling the busy handler: wait for it within the busy time-out.
    const auto give_up =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::min<std::uint32_t>(busy_timeout_ms, INT_MAX));
    for (;;) {
      auto done = run_batch(db, "PRAGMA journal_mode = WAL;");
      if (done) break;
      const int code = sqlite3_errcode(db) & 0xff;
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
          std::chrono::steady_clock::now() >= give_up) {
        return db_error(DbErrorKind::Driver, done.error());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (on_open) on_open(db);
  return SqliteConn(std::move(impl));
}

}  // namespace vesk_persistence::sqlite_driver
