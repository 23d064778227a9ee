#include <vesk_persistence/sqlite_driver.hpp>

#include "test_support.hpp"

#include <vesk_log/fatal.hpp>
#include <vesk_log/utf8.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace vp = vesk_persistence;
using persistence_test::TempDir;
using vp::Value;

namespace {

vp::SqliteConn open_memory() {
  auto conn = vp::Sqlite{}.open();
  if (!conn) throw std::runtime_error(conn.error().message);
  return std::move(*conn);
}

Value scalar(vp::SqliteConnection& conn, std::string_view sql,
             const std::vector<Value>& parameters = {}) {
  Value result;
  auto done = conn.query(sql, parameters, [&](const vp::Row& row) { result = row.get(0); });
  if (!done) throw std::runtime_error(done.error().message);
  return result;
}

TEST(SqliteDriver, FoldLowersTextAndNothingElse) {
  auto conn = open_memory();
  const std::vector<std::pair<Value, Value>> cases = {
      {Value("\u00C0B"), Value("\u00E0b")},
      {Value(""), Value("")},
      {Value("\u039F\u0394\u039F\u03A3"), Value("\u03BF\u03B4\u03BF\u03C2")},  // final sigma
      {Value("\u0130"), Value("i\u0307")},  // one character may become two
      {Value(), Value()},
      {Value(12), Value()},
      {Value(1.5), Value()},
      {Value(Value::Bytes{65}), Value()},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(scalar(conn, "SELECT vesk_fold(?)", {input}), expected) << vp::debug_string(input);
  }
  // Bytes that are not UTF-8 become U+FFFD before lowering.
  EXPECT_EQ(scalar(conn, "SELECT vesk_fold(CAST(X'41FF42' AS TEXT))"), Value("a\uFFFDb"));
}

TEST(SqliteDriver, FileDefaultsUseWalAndForeignKeys) {
  TempDir dir;
  vp::Sqlite options;
  options.path = dir / "a.sqlite";
  auto conn = std::move(options).open();
  ASSERT_TRUE(conn) << conn.error().message;
  EXPECT_EQ(scalar(*conn, "PRAGMA journal_mode"), Value("wal"));
  EXPECT_EQ(scalar(*conn, "PRAGMA foreign_keys"), Value(1));
  EXPECT_EQ(scalar(*conn, "SELECT vesk_fold('X')"), Value("x"));

  // Without a path: a private in-memory database, foreign keys on, its journal kept.
  auto memory = open_memory();
  EXPECT_EQ(scalar(memory, "PRAGMA journal_mode"), Value("memory"));
  EXPECT_EQ(scalar(memory, "PRAGMA foreign_keys"), Value(1));
}

TEST(SqliteDriver, KeyIsRefusedAndHooksRun) {
  auto keyed = vp::Sqlite{}.key(vp::Secret("k")).open();
  ASSERT_FALSE(keyed);
  EXPECT_EQ(keyed.error(), vp::DbError(vp::DbErrorKind::Unsupported,
                                       "this build has no encryption \u2014 enable the `cipher` "
                                       "feature"));
  int opened = 0;
  vp::Sqlite options;
  options.busy_timeout_ms = 1234;
  options.foreign_keys = false;
  options.on_open = [&](sqlite3* db) {
    ++opened;
    EXPECT_NE(db, nullptr);
  };
  auto conn = std::move(options).open();
  ASSERT_TRUE(conn);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(scalar(*conn, "PRAGMA foreign_keys"), Value(0));
  EXPECT_EQ(scalar(*conn, "PRAGMA busy_timeout"), Value(1234));
}

TEST(SqliteConnection, ExecuteRefusesRowsAndCountsChanges) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
  EXPECT_EQ(*conn.execute("INSERT INTO t (v) VALUES (?), (?)", {Value("a"), Value("b")}), 2u);
  EXPECT_EQ(
      conn.execute("SELECT 1").error(),
      vp::DbError::driver("Execute returned results - did you mean to call query? in `SELECT 1`"));
  // A SELECT without rows succeeds and keeps the count of the last change.
  EXPECT_EQ(*conn.execute("SELECT 1 WHERE 0"), 2u);
  EXPECT_EQ(conn.execute("INSERT INTO t (id, v) VALUES (?, ?)", {Value(1)}).error().message,
            "Wrong number of parameters passed to query. Got 1, needed 2 in `INSERT INTO t (id, v) "
            "VALUES (?, ?)`");
  EXPECT_EQ(conn.execute("SELECT ?", {Value(1), Value(2), Value(3)}).error().message,
            "Wrong number of parameters passed to query. Got 2, needed 1 in `SELECT ?`");
  const std::string two = "INSERT INTO t (v) VALUES ('x'); INSERT INTO t (v) VALUES ('y')";
  EXPECT_EQ(conn.execute(two).error().message, "Multiple statements provided in `" + two + "`");
  EXPECT_TRUE(conn.execute("INSERT INTO t (v) VALUES ('z'); -- done\n  "));
  ASSERT_TRUE(conn.execute_batch(two));
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM t"), Value(5));
  EXPECT_TRUE(conn.execute_batch(""));
  EXPECT_TRUE(conn.execute_batch("  -- only a comment\n /* and another */ "));
  EXPECT_TRUE(conn.execute_batch("PRAGMA user_version = 3; PRAGMA user_version"));
}

TEST(SqliteConnection, ExecuteEachStepsOneStatementPerGroupAndStopsAtTheFirstFailure) {
  std::vector<std::string> lines;
  vp::Sqlite options;
  options.trace = [&](std::string_view text) { lines.emplace_back(text); };
  auto conn = std::move(options).open();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
  lines.clear();
  const std::string insert = "INSERT INTO t (id, v) VALUES (?, ?)";
  const std::vector<Value> rows{Value(1), Value("a"), Value(2), Value("b"), Value(3), Value("c")};
  EXPECT_EQ(*conn->execute_each(insert, rows, 2), 3u);
  // Each group is traced as its own statement, with its own values.
  EXPECT_EQ(lines, (std::vector<std::string>{"INSERT INTO t (id, v) VALUES (1, 'a')",
                                             "INSERT INTO t (id, v) VALUES (2, 'b')",
                                             "INSERT INTO t (id, v) VALUES (3, 'c')"}));
  // The third group breaks the NOT NULL rule: the failure is what `execute` reports for it, the
  // groups before it are written and the one after is never run.
  const std::vector<Value> failing{Value(4), Value("d"), Value(5), Value("e"),
                                   Value(6), Value(),    Value(7), Value("g")};
  EXPECT_EQ(conn->execute_each(insert, failing, 2).error(),
            conn->execute(insert, {Value(6), Value()}).error());
  EXPECT_EQ(scalar(*conn, "SELECT group_concat(v, '') FROM (SELECT v FROM t ORDER BY id)"),
            Value("abcde"));
  // A group of the wrong size fails like a call with that many parameters.
  const std::vector<Value> short_last{Value("x"), Value(1), Value("y")};
  EXPECT_EQ(conn->execute_each("UPDATE t SET v = ? WHERE id = ?", short_last, 2).error().message,
            "Wrong number of parameters passed to query. Got 1, needed 2 in `UPDATE t SET v = ? "
            "WHERE id = ?`");
  EXPECT_EQ(scalar(*conn, "SELECT v FROM t WHERE id = 1"), Value("x"));
  // Texts bound without copies are released when the statement goes back to the cache: the
  // next call binds its own values.
  {
    std::vector<Value> texts{Value(std::string(100, 'q')), Value(2)};
    EXPECT_EQ(*conn->execute_each("UPDATE t SET v = ? WHERE id = ?", texts, 2), 1u);
  }
  EXPECT_EQ(*conn->execute("UPDATE t SET v = ? WHERE id = ?", {Value("z"), Value(3)}), 1u);
  EXPECT_EQ(scalar(*conn, "SELECT length(v) FROM t WHERE id = 2"), Value(100));
  EXPECT_EQ(scalar(*conn, "SELECT v FROM t WHERE id = 3"), Value("z"));
  EXPECT_EQ(*conn->execute_each("DELETE FROM t WHERE id > 4", {}, 0), 1u);
}

TEST(SqliteConnection, ErrorTextsAndTransactions) {
  auto conn = open_memory();
  EXPECT_EQ(conn.execute("SELEC 1").error().message,
            "near \"SELEC\": syntax error in SELEC 1 at offset 0 in `SELEC 1`");
  ASSERT_TRUE(conn.begin());
  EXPECT_EQ(conn.begin().error(),
            vp::DbError::driver("cannot start a transaction within a transaction in `BEGIN`"));
  ASSERT_TRUE(conn.rollback());
  EXPECT_EQ(conn.commit().error().message, "cannot commit - no transaction is active in `COMMIT`");
  EXPECT_EQ(conn.execute_batch("CREATE TABLE a (x); CREATE TABLE a (x)").error().message,
            "table a already exists in  CREATE TABLE a (x) at offset 14 in batch");
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM sqlite_master"), Value(1));
  // The connection stays usable after every failure.
  EXPECT_EQ(scalar(conn, "SELECT 40 + 2"), Value(42));
}

TEST(SqliteConnection, QueryDeliversRowsAndReportsLateFailuresWithoutSql) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3), (4);"));
  int calls = 0;
  ASSERT_TRUE(conn.query("SELECT x FROM t WHERE x > 9", {}, [&](const vp::Row&) { ++calls; }));
  EXPECT_EQ(calls, 0);
  std::vector<Value> seen;
  const auto failed =
      conn.query("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END FROM t", {},
                 [&](const vp::Row& row) { seen.push_back(row.get(0)); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "integer overflow");
  EXPECT_EQ(seen, (std::vector<Value>{Value(1), Value(2)}));
  EXPECT_EQ(conn.query("SELECT * FROM missing", {}, [](const vp::Row&) {}).error().message,
            "no such table: missing in `SELECT * FROM missing`");

  std::vector<std::string> names;
  ASSERT_TRUE(conn.query_named("SELECT x AS first, x * 2 FROM t WHERE x = ?", {Value(2)},
                               [&](std::span<const std::string> columns, const vp::Row& row) {
                                 names.assign(columns.begin(), columns.end());
                                 EXPECT_EQ(row.get(1), Value(4));
                               }));
  EXPECT_EQ(names, (std::vector<std::string>{"first", "x * 2"}));
}

TEST(SqliteConnection, ColumnValuesKeepTheirTypes) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v)"));
  ASSERT_TRUE(
      conn.execute("INSERT INTO t VALUES (?), (?), (?), (?), (?), (CAST(X'61FF62' AS TEXT))",
                   {Value(), Value(-3), Value(0.5), Value("\u00e9"), Value(Value::Bytes{})}));
  std::vector<Value> values;
  ASSERT_TRUE(conn.query("SELECT v FROM t ORDER BY rowid", {},
                         [&](const vp::Row& row) { values.push_back(row.get(0)); }));
  EXPECT_EQ(values, (std::vector<Value>{Value(), Value(-3), Value(0.5), Value("\u00e9"),
                                        Value(Value::Bytes{}), Value("a\uFFFDb")}));
  // A bound empty blob is stored as a zero-length blob, not NULL.
  EXPECT_EQ(scalar(conn, "SELECT typeof(v) FROM t WHERE rowid = 5"), Value("blob"));
}

TEST(SqliteConnection, TextsReadBackAsTheyWereOrRepairedWhereTheyAreNotUtf8) {
  // Long ASCII runs are passed over a word at a time: a byte of another kind at every place
  // around the word boundaries must still be seen, and the check must resume where it was.
  auto conn = open_memory();
  const std::string ascii = "abcdefghijklmnopqrstuvwx";
  std::vector<std::string> texts = {"", "a", "abcdefg", "abcdefgh", ascii};
  for (std::size_t at = 0; at <= 17; ++at) {
    for (const std::string piece : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF",
                                    "\xC3", "\x80", "\xED\xA0\x80", "\xE2\x82"}) {
      std::string text = ascii.substr(0, at) + piece + ascii.substr(at);
      texts.push_back(text);
      texts.push_back(ascii.substr(0, at) + piece);  // at the very end
    }
  }
  for (const std::string& text : texts) {
    std::string hex;
    for (const char c : text) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    const Value read = scalar(conn, "SELECT CAST(X'" + hex + "' AS TEXT)");
    EXPECT_EQ(read, Value(vesk_log::utf8_lossy(text))) << hex;
  }
}

TEST(SqliteConnection, RunTextsBindsInPlaceAndHandsRowsAsTheStatement) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY, v)"));
  const std::string_view rows[] = {"a", "one", "b", "two"};
  EXPECT_EQ(conn.run_texts("INSERT INTO t VALUES (?,?),(?,?)", rows), 2u);
  // Texts are bound where they are: a buffer that changes between calls is read as it is then.
  std::string key = "a";
  std::vector<std::string> seen;
  const auto read = [&] {
    const std::string_view parameters[] = {key};
    return conn.run_texts("SELECT v, typeof(v) FROM t WHERE k=?", parameters,
                          [&](sqlite3_stmt* statement) {
                            seen.emplace_back(reinterpret_cast<const char*>(
                                sqlite3_column_text(statement, 0)));
                            seen.emplace_back(reinterpret_cast<const char*>(
                                sqlite3_column_text(statement, 1)));
                          });
  };
  ASSERT_TRUE(read());
  key = "b";
  ASSERT_TRUE(read());
  key = "c";
  EXPECT_TRUE(read());
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "text", "two", "text"}));
  // Each text was prepared once and is kept.
  EXPECT_EQ(conn.cached_statements(), 2u);

  const std::string_view one[] = {"a"};
  const std::pair<std::string, std::string> failures[] = {
      {"SELECT v FROM t WHERE k=?",
       "Execute returned results - did you mean to call query? in `SELECT v FROM t WHERE k=?`"},
      {"SELECT v FROM t WHERE k=? AND v=?",
       "Wrong number of parameters passed to query. Got 1, needed 2 in `SELECT v FROM t WHERE "
       "k=? AND v=?`"},
      {"INSERT INTO t VALUES (?, 'x')",
       "UNIQUE constraint failed: t.k in `INSERT INTO t VALUES (?, 'x')`"},
      {"SELECT missing FROM t WHERE k=?",
       "no such column: missing in SELECT missing FROM t WHERE k=? at offset 7 in `SELECT "
       "missing FROM t WHERE k=?`"},
  };
  for (const auto& [sql, message] : failures) {
    const auto failed = conn.run_texts(sql, one);
    ASSERT_FALSE(failed.has_value()) << sql;
    EXPECT_EQ(failed.error().message, message);
  }
  // The failures left the cached statements usable, with nothing bound from before.
  seen.clear();
  key = "a";
  ASSERT_TRUE(read());
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "text"}));
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM t"), Value(2));
}

TEST(SqliteConnection, StatementCacheKeepsSixteen) {
  auto conn = open_memory();
  EXPECT_EQ(scalar(conn, "SELECT 1"), Value(1));
  EXPECT_EQ(scalar(conn, "  SELECT 1\n"), Value(1));
  EXPECT_EQ(conn.cached_statements(), 1u);
  for (int i = 2; i <= 17; ++i) scalar(conn, "SELECT " + std::to_string(i));
  EXPECT_EQ(conn.cached_statements(), 16u);
  // query_named prepares afresh and caches nothing.
  ASSERT_TRUE(conn.query_named("SELECT 99", {}, [](auto, const vp::Row&) {}));
  EXPECT_EQ(conn.cached_statements(), 16u);
}

// The statements SQLite holds for the connection, prepared and not finalised.
std::vector<sqlite3_stmt*> live_statements(const vp::SqliteConn& conn) {
  std::vector<sqlite3_stmt*> statements;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.handle(), s)) {
    statements.push_back(s);
  }
  return statements;
}

TEST(SqliteConnection, StatementCacheRunsOneStatementPerTextAgainAndAgain) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER)"));
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?)", {Value(1)}));
  const auto first = live_statements(conn);
  ASSERT_EQ(first.size(), 1u);
  // Savepoints and releases too: each text keeps one statement, which runs correctly each time.
  for (int i = 2; i <= 5; ++i) {
    ASSERT_TRUE(conn.execute("SAVEPOINT s"));
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?)", {Value(i)}));
    if (i % 2 == 0) {
      ASSERT_TRUE(conn.execute("ROLLBACK TO s"));
    }
    ASSERT_TRUE(conn.execute("RELEASE s"));
  }
  EXPECT_EQ(scalar(conn, "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)"),
            Value("1,3,5"));
  EXPECT_EQ(conn.cached_statements(), 5u);
  EXPECT_EQ(live_statements(conn).size(), 5u);
  const auto after = live_statements(conn);
  EXPECT_NE(std::find(after.begin(), after.end(), first.front()), after.end());
}

TEST(SqliteConnection, AStatementRunInsideItsOwnRowsGetsItsOwnAndOneIsKept) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  const std::string sql = "SELECT v FROM t WHERE v >= ? ORDER BY v";
  std::vector<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    seen.clear();
    ASSERT_TRUE(conn.query(sql, {Value(1)}, [&](const vp::Row& outer) {
      std::string inner_rows;
      const auto from = outer.get(0);
      auto inner = conn.query(sql, {from}, [&](const vp::Row& row) {
        const auto v = row.get(0);
        inner_rows += v.if_int() ? std::to_string(*v.if_int()) : "?";
      });
      if (!inner) inner_rows = inner.error().message;
      seen.push_back((from.if_int() ? std::to_string(*from.if_int()) : "?") + ":" + inner_rows);
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"1:123", "2:23", "3:3"})) << "round " << round;
    // The statement prepared for the inner runs is not kept beside the outer one.
    EXPECT_EQ(conn.cached_statements(), 1u);
    EXPECT_EQ(live_statements(conn).size(), 1u);
  }
}

TEST(SqliteConnection, FailedStatementsLeaveTheCacheReadyForTheNextCall) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER UNIQUE)"));
  const std::string insert = "INSERT INTO t VALUES (?)";
  ASSERT_TRUE(conn.execute(insert, {Value(1)}));
  // A failed step, wrong parameter counts and a statement that gives rows: each fails alone.
  EXPECT_FALSE(conn.execute(insert, {Value(1)}));
  EXPECT_FALSE(conn.execute(insert, {}));
  EXPECT_FALSE(conn.execute(insert, {Value(2), Value(3)}));
  EXPECT_FALSE(conn.execute("SELECT v FROM t"));
  ASSERT_TRUE(conn.execute(insert, {Value(2)}));
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM t"), Value(2));
  // The failed row-giving statement was reset: nothing holds the table for reading.
  EXPECT_EQ(scalar(conn, "SELECT v FROM t ORDER BY v DESC"), Value(1));
  // A text that does not compile is not kept.
  const std::size_t kept = conn.cached_statements();
  EXPECT_FALSE(conn.execute("INSERT INTO nowhere VALUES (1)"));
  EXPECT_EQ(conn.cached_statements(), kept);
  EXPECT_EQ(live_statements(conn).size(), kept);
}

TEST(SqliteConnection, ClosingFinalisesTheCachedStatements) {
  // SQLite removes the write-ahead log when the last connection closes, and keeps it while a
  // statement of that connection is still unfinalised.
  TempDir dir;
  vp::Sqlite options;
  options.path = dir / "closing.sqlite";
  {
    auto conn = std::move(options).open();
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v INTEGER)"));
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (" + std::to_string(i) + ")"));
    }
    ASSERT_TRUE(conn->execute("SAVEPOINT s"));
    ASSERT_TRUE(conn->execute("RELEASE s"));
    EXPECT_EQ(conn->cached_statements(), 16u);
    EXPECT_TRUE(std::filesystem::exists(dir / "closing.sqlite-wal"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "closing.sqlite-wal"));
}

TEST(SqliteConnection, TraceReportsExpandedStatementsTriggersAndCascades) {
  std::vector<std::string> lines;
  vp::Sqlite options;
  options.trace = [&](std::string_view text) { lines.emplace_back(text); };
  auto conn = std::move(options).open();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TABLE p (id INTEGER PRIMARY KEY);"
      "CREATE TABLE c (id INTEGER PRIMARY KEY, p INTEGER REFERENCES p(id) ON DELETE CASCADE);"
      "CREATE TABLE audit (what TEXT);"
      "CREATE TRIGGER note_p AFTER INSERT ON p BEGIN INSERT INTO audit VALUES ('p'); END;"));
  lines.clear();
  ASSERT_TRUE(conn->execute("INSERT INTO p (id) VALUES (?)", {Value(1)}));
  ASSERT_TRUE(conn->execute("INSERT INTO c (id, p) VALUES (?, ?)", {Value(5), Value(1)}));
  ASSERT_TRUE(conn->execute("INSERT INTO c (id, p) VALUES (?, ?)", {Value(6), Value(1)}));
  ASSERT_TRUE(conn->execute("DELETE FROM p WHERE id = ?", {Value(1)}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "INSERT INTO p (id) VALUES (1)", "-- TRIGGER note_p",
                       "-- INSERT INTO audit VALUES ('p')", "INSERT INTO c (id, p) VALUES (5, 1)",
                       "INSERT INTO c (id, p) VALUES (6, 1)", "DELETE FROM p WHERE id = 1",
                       "-- foreign-key action"}));
  lines.clear();
  ASSERT_TRUE(conn->execute("INSERT INTO audit VALUES (?)", {Value("it's")}));
  EXPECT_EQ(lines, (std::vector<std::string>{"INSERT INTO audit VALUES ('it''s')"}));
}

TEST(SqliteConnection, StaysOnTheThreadThatOpenedIt) {
  auto conn = open_memory();
  bool stopped = false;
  std::thread other([&] {
    try {
      (void)conn.execute("SELECT 1 WHERE 0");
    } catch (const vesk::FatalError& error) {
      stopped = std::string_view(error.what()).starts_with("vesk-persistence: ");
    }
  });
  other.join();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(conn.execute("SELECT 1 WHERE 0"));
}

class AppData : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VESK_DATA_DIR", (dir_ / "data" / "deep").c_str(), 1); }
  void TearDown() override { unsetenv("VESK_DATA_DIR"); }
  TempDir dir_;
};

TEST_F(AppData, RefusesPathsAndCreatesAPrivateFolder) {
  for (const std::string bad : {"", "a/b", "a\\b", "..", "x..y", "../x"}) {
    const auto refused = vp::Sqlite::app_data(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, vp::DbErrorKind::Unsupported);
  }
  EXPECT_EQ(vp::Sqlite::app_data("../x").error().message,
            "app_data takes a file name, not a path: \"../x\"");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
  for (const std::string good : {"tarnwick-v1.sqlite", ".", "plain"}) {
    const auto options = vp::Sqlite::app_data(good);
    ASSERT_TRUE(options) << good;
    EXPECT_EQ(*options->path, dir_ / "data" / "deep" / good);
    EXPECT_EQ(options->busy_timeout_ms, 5000u);
    EXPECT_TRUE(options->wal && options->foreign_keys && !options->database_key);
  }
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "data" / "deep").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AppData, FolderThatCannotBeMadeIsADriverError) {
  persistence_test::write_bytes(dir_ / "data", "a file where the folder should be");
  const auto failed = vp::Sqlite::app_data("x.sqlite");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, vp::DbErrorKind::Driver);
  EXPECT_TRUE(
      failed.error().message.starts_with("creating " + (dir_ / "data" / "deep").string() + ": "))
      << failed.error().message;
}

// Files SQLite cannot use fail at open, and their bytes stay as they were.
TEST(SqliteDriverFiles, NotADatabaseOrTruncatedFailsAtOpenUntouched) {
  TempDir dir;
  const auto text = dir / "notes.sqlite";
  persistence_test::write_bytes(text, "just some text, not a database at all\n");

  const auto full = dir / "full.sqlite";
  {
    vp::Sqlite options;
    options.path = full;
    auto conn = std::move(options).open();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (x TEXT); BEGIN;"));
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(
          conn->execute("INSERT INTO t VALUES (?)", {Value(std::string(200, 'a' + i % 26))}));
    }
    ASSERT_TRUE(conn->execute_batch("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  const std::string whole = persistence_test::read_bytes(full);
  ASSERT_GT(whole.size(), 40000u);
  const auto truncated = dir / "half.sqlite";
  persistence_test::write_bytes(truncated, whole.substr(0, whole.size() / 2));

  for (const auto& [path, message] : {std::pair{text, "file is not a database"},
                                      std::pair{truncated, "database disk image is malformed"}}) {
    const std::string before = persistence_test::read_bytes(path);
    vp::Sqlite options;
    options.path = path;
    const auto opened = std::move(options).open();
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().kind, vp::DbErrorKind::Driver);
    EXPECT_EQ(opened.error().message, message);
    EXPECT_EQ(persistence_test::read_bytes(path), before);
  }
}

// Tests run as root, which ignores permission bits: the opening runs in a child that has become
// an unprivileged user.
TEST(SqliteDriverFiles, ReadOnlyFileAndReadOnlyFolderFailAtOpen) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const auto make_db = [](const std::filesystem::path& path) {
    vp::Sqlite options;
    options.path = path;
    auto conn = std::move(options).open();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
  };
  // A file the user may not write, in a folder the user owns.
  const auto writable_folder = dir / "mine";
  std::filesystem::create_directory(writable_folder);
  make_db(writable_folder / "ro.sqlite");
  ASSERT_EQ(chown(writable_folder.c_str(), persistence_test::kNobody, persistence_test::kNobody),
            0);
  // A file the user owns, in a folder the user may not write.
  const auto locked_folder = dir / "locked";
  std::filesystem::create_directory(locked_folder);
  make_db(locked_folder / "rw.sqlite");
  ASSERT_EQ(chown((locked_folder / "rw.sqlite").c_str(), persistence_test::kNobody,
                  persistence_test::kNobody),
            0);
  ASSERT_EQ(chmod(locked_folder.c_str(), 0755), 0);

  for (const auto& path :
       {writable_folder / "ro.sqlite", locked_folder / "rw.sqlite", locked_folder / "new.sqlite"}) {
    const int status = persistence_test::run_child(
        [&] {
          vp::Sqlite options;
          options.path = path;
          const auto opened = std::move(options).open();
          if (opened) return 1;
          return opened.error().kind == vp::DbErrorKind::Driver ? 0 : 2;
        },
        /*drop=*/true);
    EXPECT_TRUE(persistence_test::exited_with(status, 0)) << path << " status " << status;
  }
  EXPECT_FALSE(std::filesystem::exists(locked_folder / "new.sqlite"));
}

}  // namespace
