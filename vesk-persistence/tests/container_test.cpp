/*
 * Checks how a container opens, migrates, shares, closes and describes its database. The fixture's
 * tests reopen one file with different migration plans, so each opening starts from the version
 * the last one left in the _db row of _vesk_schema. Two of them use child processes, to kill a
 * migration midway and to race two openings. Tests on a Recorder compare the SQL sent without any
 * file, and the rest cover borrowing the connection, closing it, and the helpers for fingerprints,
 * tables and triggers.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/recorder.hpp>

#include "test_support.hpp"

#include <vesk_log/fatal.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace vp = vesk_persistence;
using persistence_test::TempDir;
using vp::Value;

namespace {

vp::Sqlite file_options(const std::filesystem::path& path) {
  vp::Sqlite options;
  options.path = path;
  return options;
}

// Copies every value out during the callback. A failing query throws, so it cannot pass for an
// empty result.
std::vector<std::vector<Value>> rows_of(vp::SqliteConnection& conn, std::string_view sql) {
  std::vector<std::vector<Value>> rows;
  auto done = conn.query(sql, {}, [&](const vp::Row& row) {
    std::vector<Value> values;
    for (std::size_t i = 0; i < row.len(); ++i) values.push_back(row.get(i));
    rows.push_back(std::move(values));
  });
  if (!done) throw std::runtime_error(done.error().message);
  return rows;
}

// A stage that runs one batch of SQL.
vp::Stage sql_stage(std::uint32_t from, std::uint32_t to, std::string sql) {
  // The text is captured by value because the stage runs later, during opening. Several tests pass
  // an empty text for a stage the file is already past: its numbers still count towards the plan's
  // target, but its SQL is not run.
  return vp::Stage{[sql](vp::SqliteConnection& conn) { return conn.execute_batch(sql); }, from, to};
}

// Serves plans built in a loop. A vector fits the template below equally well, and then the plain
// function wins, so it is not mistaken for a single stage.
vp::MigrationPlan plan_of(std::vector<vp::Stage> stages) {
  vp::MigrationPlan plan;
  plan.stages = std::move(stages);
  return plan;
}

// The comma fold appends the stages in the order given, which lets a test hand them over unsorted.
template <typename... Stages>
vp::MigrationPlan plan_of(Stages... stages) {
  vp::MigrationPlan plan;
  (plan.stages.push_back(std::move(stages)), ...);
  return plan;
}

class Container : public ::testing::Test {
 protected:
  // The variable makes app_data resolve into this test's directory. It belongs to the process, so
  // forked children inherit it and open the same file.
  void SetUp() override { setenv("VESK_DATA_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("VESK_DATA_DIR"); }

  // With no argument the plan is empty and its target is version 0.
  vp::DbResult<vp::ModelContainer> open(vp::MigrationPlan plan = {}) {
    auto options = vp::Sqlite::app_data("tarnwick-v1.sqlite");
    if (!options) return std::unexpected(options.error());
    return vp::ModelContainer::open_with(std::move(*options), {}, std::move(plan));
  }
  std::filesystem::path file() const { return dir_ / "tarnwick-v1.sqlite"; }

  // GoogleTest builds a new fixture object for each test, so no file carries over from one test to
  // the next.
  TempDir dir_;
};

TEST_F(Container, NewFileWithAnEmptyPlanHoldsOnlyAnEmptySchemaTable) {
  auto container = open();
  ASSERT_TRUE(container) << container.error().message;
  auto conn = container->conn();
  // The index comes from SQLite itself, which creates one for a TEXT primary key.
  EXPECT_EQ(rows_of(*conn, "SELECT type, name FROM sqlite_master"),
            (std::vector<std::vector<Value>>{
                {Value("table"), Value("_vesk_schema")},
                {Value("index"), Value("sqlite_autoindex__vesk_schema_1")}}));
  EXPECT_TRUE(rows_of(*conn, "SELECT * FROM _vesk_schema").empty());
  EXPECT_EQ(rows_of(*conn, "PRAGMA journal_mode"),
            (std::vector<std::vector<Value>>{{Value("wal")}}));
  EXPECT_TRUE(container->watch_external());
  EXPECT_TRUE(container->data_version().has_value());
  EXPECT_FALSE(container->last_error().get_untracked().has_value());
}

TEST_F(Container, StagesRunOnceInOrderAndEndAtTheTarget) {
  int runs = 0;
  const auto counted = [&](std::uint32_t from, std::uint32_t to, std::string sql) {
    // The counter is captured by reference and shared by all stages, while the SQL is copied,
    // since the parameter is gone when the stage runs.
    return vp::Stage{[&runs, sql](vp::SqliteConnection& conn) {
                       ++runs;
                       return conn.execute_batch(sql);
                     },
                     from, to};
  };
  {
    // Given out of order: stages are sorted by their start.
    auto container =
        open(plan_of(counted(1, 2, "INSERT INTO items VALUES (2)"),
                     counted(0, 1, "CREATE TABLE items (x); INSERT INTO items VALUES (1)")));
    ASSERT_TRUE(container) << container.error().message;
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(*container->schema_version(), 2u);
    auto conn = container->conn();
    // One row holds the version reached, 2, and not one row per stage.
    EXPECT_EQ(rows_of(*conn, "SELECT table_name, fingerprint, version FROM _vesk_schema"),
              (std::vector<std::vector<Value>>{{Value("_db"), Value(""), Value(2)}}));
  }
  // The file is at 2, so neither stage may run. If the first did, CREATE TABLE would fail on the
  // existing table, and the second would add another row.
  auto again = open(plan_of(counted(0, 1, "CREATE TABLE items (x)"),
                            counted(1, 2, "INSERT INTO items VALUES (2)")));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(runs, 2);
  auto conn = again->conn();
  EXPECT_EQ(rows_of(*conn, "SELECT x FROM items"),
            (std::vector<std::vector<Value>>{{Value(1)}, {Value(2)}}));
}

TEST_F(Container, NewerFileIsRefusedAndLeftByteForByte) {
  {
    auto container =
        open(plan_of(sql_stage(0, 3, "CREATE TABLE items (x); INSERT INTO items VALUES (7)")));
    ASSERT_TRUE(container);
  }
  // Read after the block has closed the container, so the write-ahead log is already folded into
  // the file and later differences can only come from the refused openings.
  const std::string before = persistence_test::read_bytes(file());
  // This plan ends at 2 while the file is at 3. Its second stage would drop the table, so running
  // it would show in the bytes.
  const auto refused =
      open(plan_of(sql_stage(0, 1, "CREATE TABLE items (x)"), sql_stage(1, 2, "DROP TABLE items")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      vp::DbError(vp::DbErrorKind::Schema,
                  "database is at version 3, newer than this build's 2 \u2014 refusing to open "
                  "(an old app writing a new schema is how data rots)"));
  // An empty plan targets version 0: it may not write into a file a newer build migrated.
  const auto empty = open();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message,
            "database is at version 3, newer than this build's 0 \u2014 refusing to open (an old "
            "app writing a new schema is how data rots)");
  EXPECT_EQ(persistence_test::read_bytes(file()), before);
}

TEST_F(Container, StageThatDoesNotStartAtTheVersionIsRefused) {
  ASSERT_TRUE(open(plan_of(sql_stage(0, 1, "CREATE TABLE a (x)"))));
  // The file is at 1. The stage 0 to 1 is done, and the next one starts at 2, which leaves the
  // step from 1 to 2 uncovered.
  const auto refused =
      open(plan_of(sql_stage(0, 1, "CREATE TABLE a (x)"), sql_stage(2, 3, "CREATE TABLE b (x)")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), vp::DbError(vp::DbErrorKind::Schema,
                                         "migration stage 2\u21923 does not start at the "
                                         "database's version 1"));
}

TEST_F(Container, FailingStageLeavesVersionAndData) {
  ASSERT_TRUE(
      open(plan_of(sql_stage(0, 1, "CREATE TABLE items (x); INSERT INTO items VALUES (1)"))));
  // The third statement fails after two have succeeded, so the checks below show whether the whole
  // stage is undone, the new table included.
  const auto failed = open(plan_of(
      sql_stage(0, 1, ""),
      sql_stage(
          1, 2,
          "INSERT INTO items VALUES (2); CREATE TABLE extra (y); INSERT INTO nowhere VALUES (3)")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no such table: nowhere in batch");
  // A plan ending at 1 opens the file only if the failed stage left the version there; at 2 the
  // file would be refused as newer.
  auto container = open(plan_of(sql_stage(0, 1, "")));
  ASSERT_TRUE(container);
  EXPECT_EQ(*container->schema_version(), 1u);
  // table_exists borrows the connection itself, so it has to be asked before conn holds it.
  EXPECT_EQ(*container->table_exists("extra"), false);
  auto conn = container->conn();
  EXPECT_EQ(rows_of(*conn, "SELECT x FROM items"), (std::vector<std::vector<Value>>{{Value(1)}}));
}

TEST_F(Container, ChildKilledInsideAStageChangesNothing) {
  ASSERT_TRUE(
      open(plan_of(sql_stage(0, 1, "CREATE TABLE items (x); INSERT INTO items VALUES (1)"))));
  const int status = persistence_test::run_child([&] {
    auto options = vp::Sqlite::app_data("tarnwick-v1.sqlite");
    vp::MigrationPlan plan;
    plan.stages.push_back(sql_stage(0, 1, ""));
    plan.stages.push_back(vp::Stage{[](vp::SqliteConnection& conn) -> vp::DbResult<void> {
                                      // Writes 2000 * 300 = 600000 bytes of text before the kill,
                                      // so the stage dies with a good deal of uncommitted work.
                                      for (int i = 0; i < 2000; ++i) {
                                        auto done = conn.execute("INSERT INTO items VALUES (?)",
                                                                 {Value(std::string(300, 'k'))});
                                        if (!done) return std::unexpected(done.error());
                                      }
                                      // SIGKILL cannot be caught, so no destructor and no rollback
                                      // runs in the child; the next opening has to cope with what
                                      // is on disk.
                                      raise(SIGKILL);
                                      return {};
                                    },
                                    1, 2});
    (void)vp::ModelContainer::open_with(std::move(*options), {}, std::move(plan));
    // Reached only if the kill did not happen, in which case the check for a signal fails.
    return 3;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  auto container = open(plan_of(sql_stage(0, 1, "")));
  ASSERT_TRUE(container) << container.error().message;
  EXPECT_EQ(*container->schema_version(), 1u);
  auto conn = container->conn();
  // Just the row from the first stage is left: none of the 2000 was committed.
  EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM items"),
            (std::vector<std::vector<Value>>{{Value(1)}}));
  EXPECT_EQ(rows_of(*conn, "PRAGMA integrity_check"),
            (std::vector<std::vector<Value>>{{Value("ok")}}));
}

TEST_F(Container, TwoProcessesOpeningANewFileApplyEachStageOnce) {
  // A starting gate. Both children block on reading the pipe, and the read returns once no process
  // holds the write end, so they begin at nearly the same moment.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const auto opener = [&] {
    // The child must close its own copy of the write end, or its read would never see the end of
    // the pipe.
    close(gate[1]);
    char byte;
    (void)read(gate[0], &byte, 1);  // returns when the parent closes its end
    auto options = vp::Sqlite::app_data("tarnwick-v1.sqlite");
    if (!options) return 2;
    std::vector<vp::Stage> stages;
    stages.push_back(
        sql_stage(0, 1, "CREATE TABLE applied (stage INTEGER); INSERT INTO applied VALUES (1)"));
    // Adds the stages 1 to 2 up to 5 to 6, which insert 2 to 6; with the first stage that makes
    // six rows.
    for (std::uint32_t v = 1; v < 6; ++v) {
      stages.push_back(
          sql_stage(v, v + 1, "INSERT INTO applied VALUES (" + std::to_string(v + 1) + ")"));
    }
    auto container =
        vp::ModelContainer::open_with(std::move(*options), {}, plan_of(std::move(stages)));
    if (!container) fprintf(stderr, "child: %s\n", container.error().message.c_str());
    return container ? 0 : 1;
  };
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = fork();
    // _exit leaves the child at once, without running destructors that would remove the parent's
    // temporary directory.
    if (pid == 0) _exit(opener());
    children.push_back(pid);
  }
  close(gate[0]);
  // Releases the children, which is why it comes after both forks.
  close(gate[1]);
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(persistence_test::exited_with(status, 0)) << status;
  }
  // The file is already at 6, the target of this plan, so opening it runs no stage.
  auto container = open(plan_of(sql_stage(5, 6, "")));
  ASSERT_TRUE(container) << container.error().message;
  EXPECT_EQ(*container->schema_version(), 6u);
  auto conn = container->conn();
  // The table has no unique key, so a stage applied by both processes would show up as a count of
  // 2.
  EXPECT_EQ(rows_of(*conn, "SELECT stage, count(*) FROM applied GROUP BY stage"),
            (std::vector<std::vector<Value>>{{Value(1), Value(1)},
                                             {Value(2), Value(1)},
                                             {Value(3), Value(1)},
                                             {Value(4), Value(1)},
                                             {Value(5), Value(1)},
                                             {Value(6), Value(1)}}));
}

// The foreign key specs are in place before the first setup step runs, so steps may rely on them.
// The second step's error becomes the result of opening, and neither the third step nor the late
// one is called.
TEST_F(Container, SetupStepsRunInOrderAndTheFirstFailureEndsOpening) {
  std::vector<std::string> calls;
  vp::Registrations registrations;
  registrations.fk_specs.push_back({"task", "list", "list_id", "list", "id"});
  registrations.setup_steps.emplace_back([&](vp::ModelContainer& c) -> vp::DbResult<void> {
    calls.push_back("setup 1");
    EXPECT_EQ(c.fk_specs().size(), 1u);
    return {};
  });
  registrations.setup_steps.emplace_back([&](vp::ModelContainer&) -> vp::DbResult<void> {
    calls.push_back("setup 2");
    return vp::db_error(vp::DbErrorKind::Schema, "no");
  });
  registrations.setup_steps.emplace_back([&](vp::ModelContainer&) -> vp::DbResult<void> {
    calls.push_back("setup 3");
    return {};
  });
  registrations.late_steps.emplace_back([&](vp::ModelContainer&) -> vp::DbResult<void> {
    calls.push_back("late");
    return {};
  });
  const auto failed = vp::ModelContainer::open_with(vp::Sqlite{}, std::move(registrations));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), vp::DbError(vp::DbErrorKind::Schema, "no"));
  EXPECT_EQ(calls, (std::vector<std::string>{"setup 1", "setup 2"}));
}

// The recorder takes the place of a database connection, and the log stays with the test, so the
// statements can be read after the container has taken the recorder over.
TEST(ContainerRecorder, RecorderServesAsTheConnection) {
  auto [recorder, log] = vp::Recorder::create();
  auto container = vp::ModelContainer::open_with(std::move(recorder));
  ASSERT_TRUE(container) << container.error().message;
  // A database without a file never reads its data version.
  EXPECT_EQ(log.sql(), (std::vector<std::string>{
                           "CREATE TABLE IF NOT EXISTS _vesk_schema (table_name TEXT PRIMARY KEY, "
                           "fingerprint TEXT NOT NULL, version INTEGER NOT NULL)",
                           "SELECT version FROM _vesk_schema WHERE table_name = '_db'"}));
  EXPECT_FALSE(container->watch_external());
  EXPECT_FALSE(container->data_version().has_value());
  // The borrow lasts only until the end of this statement.
  ASSERT_TRUE(container->conn()->begin());
  EXPECT_EQ(log.sql().back(), "BEGIN");
}

TEST(ContainerRecorder, StagesOnARecorderWriteTheirVersionUnderTheWriteLock) {
  auto [recorder, log] = vp::Recorder::create();
  auto container = vp::ModelContainer::open_with(std::move(recorder), {},
                                                 plan_of(sql_stage(0, 1, "CREATE TABLE a (x)")));
  ASSERT_TRUE(container);
  const auto sql = log.sql();
  // Skips the two statements of an ordinary opening, which the test above checks.
  const std::vector<std::string> tail(sql.begin() + 2, sql.end());
  // The version is read a second time after BEGIN IMMEDIATE, because another process may have
  // migrated between the first read and the lock. The new version is written before COMMIT, so the
  // stage and its number take effect together or not at all.
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "BEGIN IMMEDIATE", "SELECT version FROM _vesk_schema WHERE table_name = '_db'",
                "CREATE TABLE a (x)",
                "INSERT INTO _vesk_schema (table_name, fingerprint, version) VALUES ('_db', "
                "'', ?) ON CONFLICT(table_name) DO UPDATE SET version = excluded.version",
                "COMMIT"}));
  // Entry 5 is the version's INSERT: two opening statements, BEGIN, SELECT and CREATE come before
  // it. The bound 1 is the version the stage ends at.
  EXPECT_EQ(log.entries()[5].second, (std::vector<Value>{Value(1)}));
}

TEST(ContainerConn, NestedBorrowStopsTheProgram) {
  auto container = vp::ModelContainer::open_with(vp::Sqlite{});
  ASSERT_TRUE(container);
  {
    // The connection can be lent to one holder at a time. A second borrow while this one lives is
    // fatal instead of waiting, since the same thread would wait for itself.
    auto first = container->conn();
    EXPECT_THROW((void)container->conn(), vesk::FatalError);
    // A container operation inside a query callback borrows again.
    try {
      (void)first->query("SELECT 1", {},
                         [&](const vp::Row&) { (void)container->table_exists("x"); });
      ADD_FAILURE() << "the nested borrow went through";
    } catch (const vesk::FatalError& error) {
      EXPECT_EQ(std::string(error.what()),
                "vesk-persistence: the container's connection is already borrowed");
    }
  }
  // Works only if the borrow was given back when the block ended, even though a FatalError had
  // passed through the query in between.
  EXPECT_TRUE(container->conn()->execute("SELECT 1 WHERE 0"));
}

TEST(ContainerConn, LastHandleReleasesTheConnection) {
  TempDir dir;
  std::weak_ptr<vp::ContainerInner> weak;
  {
    auto container = vp::ModelContainer::open_with(file_options(dir / "x.sqlite"));
    ASSERT_TRUE(container);
    // A copy is a second handle to the same inner object, so the two compare equal and the count
    // is 2. The weak pointer taken below does not add to it and can tell when the object goes.
    auto copy = *container;
    EXPECT_EQ(copy, *container);
    EXPECT_EQ(container->use_count(), 2);
    weak = container->inner();
  }
  EXPECT_TRUE(weak.expired());
  // Closing the last connection checkpoints and removes the write-ahead log.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.sqlite-wal"));
}

TEST(ContainerConn, CloseLeavesTheFileWholeAloneWhileHandlesRemain) {
  TempDir dir;
  auto container = vp::ModelContainer::open_with(file_options(dir / "x.sqlite"));
  ASSERT_TRUE(container);
  const vp::ModelContainer other = *container;
  ASSERT_TRUE(container->conn()->execute_batch(
      "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('one'),('two');"));
  // Guards the test itself: were the log empty, the close below would have nothing to move into
  // the main file.
  ASSERT_GT(std::filesystem::file_size(dir / "x.sqlite-wal"), 0u) << "the rows are in the log";

  ASSERT_TRUE(container->close());
  // Closing through one handle shows in the other, because both share one connection.
  EXPECT_TRUE(other.closed());
  EXPECT_FALSE(std::filesystem::exists(dir / "x.sqlite-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.sqlite-shm"));
  // Every handle finds it closed, and closing again changes nothing.
  const auto refused = other.conn()->execute("SELECT 1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), vp::DbError(vp::DbErrorKind::Closed, "the database is closed"));
  EXPECT_TRUE(other.close());

  // The file alone, elsewhere, holds the rows.
  std::filesystem::create_directory(dir / "copy");
  // Only the main file is copied. Rows still left in a write-ahead log would be missing from the
  // copy.
  std::filesystem::copy_file(dir / "x.sqlite", dir / "copy" / "x.sqlite");
  auto copied = vp::ModelContainer::open_with(file_options(dir / "copy" / "x.sqlite"));
  ASSERT_TRUE(copied);
  auto lease = copied->conn();
  EXPECT_EQ(rows_of(*lease, "SELECT v FROM t ORDER BY v"),
            (std::vector<std::vector<Value>>{{Value::text("one")}, {Value::text("two")}}));
}

TEST(Schema, FingerprintsTablesAndTriggers) {
  TempDir dir;
  std::vector<std::string> traced;
  auto options = file_options(dir / "s.sqlite");
  // Collects each statement SQLite runs, so the trigger checks below can tell a lookup from a
  // rewrite.
  options.trace = [&](std::string_view text) { traced.emplace_back(text); };
  auto container = vp::ModelContainer::open_with(std::move(options));
  ASSERT_TRUE(container);
  // A table without a stored fingerprint gives an empty optional, not an error.
  EXPECT_EQ(*container->stored_fingerprint("note"), std::nullopt);
  ASSERT_TRUE(container->store_fingerprint("note", "one"));
  // Storing again under the same name replaces the value, so one row remains, with "two" and
  // version 0.
  ASSERT_TRUE(container->store_fingerprint("note", "two"));
  {
    // The block ends this borrow before the container calls below need the connection for
    // themselves.
    auto conn = container->conn();
    EXPECT_EQ(rows_of(*conn, "SELECT * FROM _vesk_schema"),
              (std::vector<std::vector<Value>>{{Value("note"), Value("two"), Value(0)}}));
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE list (id INTEGER PRIMARY KEY);"
        "CREATE TABLE note (id INTEGER PRIMARY KEY, title text NOT NULL, list_id INTEGER "
        "REFERENCES list(id) ON DELETE cascade, body BLOB);"
        "CREATE INDEX vesk_idx_note_pair ON note (list_id, title);"
        "CREATE TABLE log (what TEXT);"));
  }
  EXPECT_EQ(*container->stored_fingerprint("note"), "two");
  EXPECT_TRUE(*container->table_exists("note"));
  // The name exists in the file, but as an index, and that does not count as a table.
  EXPECT_FALSE(*container->table_exists("vesk_idx_note_pair"));

  const auto schema = container->file_schema(vp::TableName{"note", std::nullopt});
  ASSERT_TRUE(schema) << schema.error().message;
  ASSERT_EQ(schema->columns.size(), 4u);
  // The table declares the type as text in lower case and the action on deletion as cascade; both
  // come back in capitals, so comparing schemas does not depend on how the SQL was spelled.
  EXPECT_EQ(schema->columns[1], (vp::FileColumn{"title", "TEXT", true, false, std::nullopt}));
  EXPECT_EQ(schema->columns[2].fk, (vp::FileFk{"list", "id", "CASCADE"}));
  EXPECT_TRUE(schema->columns[0].primary_key);
  ASSERT_EQ(schema->indexes.size(), 1u);
  // The "c" is SQLite's own code for an index made by CREATE INDEX, as opposed to one that backs a
  // constraint.
  EXPECT_EQ(schema->indexes[0],
            (vp::FileIndex{"vesk_idx_note_pair", false, "c", {"list_id", "title"}}));
  // An INTEGER PRIMARY KEY is the row id itself, so SQLite creates no index for it.
  EXPECT_TRUE(container->file_schema(vp::TableName{"list", std::nullopt})->indexes.empty());

  const std::string trigger =
      "CREATE TRIGGER note_log AFTER INSERT ON note BEGIN INSERT INTO log VALUES ('n'); END";
  ASSERT_TRUE(container->ensure_trigger("note_log", std::nullopt, trigger));
  // Cleared so that the trace holds the second call alone. With the same text that call does one
  // lookup and creates nothing.
  traced.clear();
  ASSERT_TRUE(container->ensure_trigger("note_log", std::nullopt, trigger));
  EXPECT_EQ(traced, (std::vector<std::string>{
                        "SELECT sql FROM \"sqlite_master\" WHERE type = 'trigger' AND name = "
                        "'note_log'"}));
  const std::string changed =
      "CREATE TRIGGER note_log AFTER INSERT ON note BEGIN INSERT INTO log VALUES ('m'); END";
  // The same name with another text. SQLite refuses a second trigger of that name, so the old one
  // has to go before the new one is created; the file then holds just the new text.
  ASSERT_TRUE(container->ensure_trigger("note_log", std::nullopt, changed));
  auto conn = container->conn();
  EXPECT_EQ(rows_of(*conn, "SELECT sql FROM sqlite_master WHERE name = 'note_log'"),
            (std::vector<std::vector<Value>>{{Value(changed)}}));
}

}  // namespace
