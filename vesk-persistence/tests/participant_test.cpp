#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/participant.hpp>

#include <vesk_model/change.hpp>
#include <vesk_model/undo.hpp>

#include <gtest/gtest.h>

#include "named_model.hpp"

#include <array>
#include <string>
#include <vector>

namespace vp = vesk_persistence;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vp::Value;

namespace {

constexpr std::array<const char*, 3> kTables = {"t0", "t1", "t2"};

// One small model per table: an integer key and a name.
template <int N>
struct ThingTable {
  static vp::ModelSchema schema() { return persistence_test::named_schema(kTables[N]); }
};
template <int N>
using Thing = persistence_test::NamedModel<ThingTable<N>>;

// A connection that fails chosen statements while `fail` names them.
class SwitchConn final : public vp::SqliteConnection {
 public:
  explicit SwitchConn(vp::SqliteConn inner) : inner_(std::move(inner)) {}
  vp::DbResult<std::uint64_t> execute(std::string_view sql,
                                      const std::vector<Value>& parameters) override {
    if (sql == fail) return vp::db_error(vp::DbErrorKind::Driver, fail_message);
    return inner_.execute(sql, parameters);
  }
  vp::DbResult<void> query(std::string_view sql, const std::vector<Value>& parameters,
                           const vp::RowCallback& row) override {
    return inner_.query(sql, parameters, row);
  }
  vp::DbResult<void> execute_batch(std::string_view sql) override {
    return inner_.execute_batch(sql);
  }
  vp::DbResult<void> query_named(std::string_view sql, const std::vector<Value>& parameters,
                                 const vp::NamedRowCallback& row) override {
    return inner_.query_named(sql, parameters, row);
  }
  std::string fail;
  std::string fail_message = "disk I/O error";

 private:
  vp::SqliteConn inner_;
};

// A participant that records what it is handed and answers a chosen refresh; it may run a
// statement of its own before the commit.
class Journal final : public vp::TransactionParticipant {
 public:
  vp::DbResult<void> begin(vp::SqliteConnection&, std::uint8_t mode) override {
    ++begins;
    EXPECT_EQ(mode, 0);
    return {};
  }
  vp::DbResult<vp::CommitRefresh> before_commit(vp::SqliteConnection& connection, std::uint8_t,
                                                std::vector<vp::RowChange> changes) override {
    committed.push_back(std::move(changes));
    if (!statement.empty()) {
      if (auto done = connection.execute(statement); !done) {
        return std::unexpected(std::move(done.error()));
      }
    }
    return answer;
  }
  int begins = 0;
  std::vector<std::vector<vp::RowChange>> committed;
  vp::CommitRefresh answer = vp::RefreshNothing{};
  std::string statement;
};

class Participants : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = vp::Sqlite{}.open();
    ASSERT_TRUE(opened);
    auto conn = std::make_unique<SwitchConn>(std::move(*opened));
    conn_ = conn.get();
    vp::Registrations registrations;
    registrations.setup_steps.push_back(vp::register_model<Thing<0>>());
    registrations.setup_steps.push_back(vp::register_model<Thing<1>>());
    registrations.setup_steps.push_back(vp::register_model<Thing<2>>());
    auto container =
        vp::ModelContainer::open_connection(std::move(conn), false, std::move(registrations), {});
    ASSERT_TRUE(container) << container.error().message;
    container_.emplace(std::move(*container));
    container_->set_autosave(false);
  }

  template <int N>
  std::vector<std::string> names() {
    return vp::cache<Thing<N>>(*container_).with_untracked([](const Keyed<Thing<N>>& rows) {
      std::vector<std::string> out;
      for (const auto& row : rows.rows) out.push_back(row.name);
      return out;
    });
  }
  std::vector<std::string> file_names(const char* table) {
    std::vector<std::string> out;
    auto conn = container_->conn();
    EXPECT_TRUE(conn->query(std::string("SELECT name FROM ") + table + " ORDER BY id", {},
                            [&](const vp::Row& row) {
                              const Value name = row.get(0);
                              out.emplace_back(*name.as_text());
                            }));
    return out;
  }
  template <int N>
  void set_name(std::int64_t id, std::string name) {
    vp::cache<Thing<N>>(*container_)
        .write_field(static_cast<std::uint64_t>(id), "name",
                     [&](Thing<N>& row) { row.name = std::move(name); });
  }

  SwitchConn* conn_ = nullptr;
  std::optional<vp::ModelContainer> container_;
};

TEST_F(Participants, WithoutAParticipantEachStepDoesNothing) {
  auto conn = container_->conn();
  EXPECT_TRUE(container_->participant_begin(*conn, 0));
  EXPECT_TRUE(container_->participant_commit(*conn, 0));
  EXPECT_TRUE(container_->participant_refresh());
  EXPECT_TRUE(container_->engine_cascade_allowed());
}

TEST_F(Participants, RowChangesReachTheParticipantAndOnlyNamedTablesAreReread) {
  auto journal = std::make_shared<Journal>();
  container_->set_participant(journal);
  EXPECT_FALSE(container_->engine_cascade_allowed());
  vp::insert(*container_, Thing<0>{1, "a"});
  vp::insert(*container_, Thing<1>{1, "b"});
  vp::insert(*container_, Thing<2>{1, "c"});
  ASSERT_TRUE(container_->save());
  ASSERT_EQ(journal->committed.size(), 1u);
  ASSERT_EQ(journal->committed[0].size(), 3u);
  EXPECT_EQ(journal->committed[0][0], (vp::RowChange{{Value(1)}, {}, vp::RowAdded{}, "t0"}));

  // An edit and a delete, with the participant writing to every table behind the stores' back
  // and asking for two of them to be reread.
  set_name<0>(1, "a2");
  ASSERT_TRUE(vp::delete_row<Thing<1>>(*container_, vesk_model::Key::integer(1)));
  vp::insert(*container_, Thing<1>{2, "b2"});
  journal->statement = "UPDATE t2 SET name = 'outside'";
  journal->answer = vp::RefreshTables{{"t0", "t1"}};
  ASSERT_TRUE(container_->save());
  ASSERT_EQ(journal->committed.size(), 2u);
  const std::vector<vp::RowChange> expected = {
      {{Value(1)}, {}, vp::RowEdited{{"name"}}, "t0"},
      {{Value(1)}, {}, vp::RowRemoved{}, "t1"},
      {{Value(2)}, {}, vp::RowAdded{}, "t1"},
  };
  EXPECT_EQ(journal->committed[1], expected);
  EXPECT_EQ(file_names("t2"), std::vector<std::string>{"outside"});
  // t2 was not named: its held row still shows the old value.
  EXPECT_EQ(names<2>(), std::vector<std::string>{"c"});

  journal->statement = "UPDATE t0 SET name = 'outside'";
  set_name<1>(2, "b3");
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(names<0>(), std::vector<std::string>{"outside"});
  EXPECT_EQ(names<1>(), std::vector<std::string>{"b3"});
  EXPECT_TRUE(container_->pending_row_changes().empty());
}

TEST(RowChangeMerge, KindsCombinePerRow) {
  using K = vp::RowChangeKind;
  struct Case {
    K held;
    K incoming;
    K expected;
  };
  const std::vector<Case> cases = {
      {vp::RowAdded{}, vp::RowEdited{{"x"}}, vp::RowAdded{}},
      {vp::RowAdded{}, vp::RowRemoved{}, vp::RowRemoved{}},
      {vp::RowEdited{{"x"}}, vp::RowEdited{{"y", "x"}}, vp::RowEdited{{"x", "y"}}},
      {vp::RowEdited{{"x"}}, vp::RowReplaced{}, vp::RowReplaced{}},
      {vp::RowRemoved{}, vp::RowEdited{{"x"}}, vp::RowRemoved{}},
      {vp::RowRemoved{}, vp::RowAdded{}, vp::RowAdded{}},
      {vp::RowReplaced{}, vp::RowEdited{{"x"}}, vp::RowReplaced{}},
  };
  for (const Case& c : cases) {
    std::vector<vp::RowChange> list = {{{Value(1)}, {"me"}, c.held, "t"}};
    vp::merge_row_change(list, {{Value(1)}, {"you", "me"}, c.incoming, "t"});
    vp::merge_row_change(list, {{Value(2)}, {}, vp::RowAdded{}, "t"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, c.expected);
    EXPECT_EQ(list[0].authors, (std::vector<std::string>{"me", "you"}));
  }
}

TEST_F(Participants, FailedRefreshAfterACommitStillLetsEditsBeSaved) {
  auto journal = std::make_shared<Journal>();
  container_->set_participant(journal);
  vp::insert(*container_, Thing<0>{1, "a"});
  vp::insert(*container_, Thing<0>{2, "b"});
  ASSERT_TRUE(container_->save());
  // The participant changes a row; moving the table away makes the reread fail.
  journal->statement = "UPDATE t0 SET name = 'outside' WHERE id = 2";
  journal->answer = vp::RefreshEverything{};
  set_name<0>(1, "a1");
  {
    auto conn = container_->conn();
    ASSERT_TRUE(conn->execute("ALTER TABLE t0 RENAME TO t0_gone"));
  }
  auto saved = container_->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, vp::DbErrorKind::Driver);  // the statement itself failed
  {
    auto conn = container_->conn();
    ASSERT_TRUE(conn->execute("ALTER TABLE t0_gone RENAME TO t0"));
  }
  ASSERT_TRUE(container_->save());
  journal->statement = "ALTER TABLE t0 RENAME TO t0_gone";
  set_name<0>(1, "a2");
  saved = container_->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, vp::DbErrorKind::CommittedRefreshFailed);
  EXPECT_TRUE(container_->last_error().get_untracked()->starts_with("CommittedRefreshFailed: "));
  journal->statement.clear();
  journal->answer = vp::RefreshNothing{};

  // While the reread keeps failing, saving edits is refused and the edits stay pending.
  set_name<0>(1, "a3");
  saved = container_->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, vp::DbErrorKind::Deny);
  EXPECT_EQ(saved.error().message, "refresh committed state before making further model edits");
  EXPECT_TRUE(container_->has_pending_changes());

  // Once the reread works, the pending edit is kept (not overwritten by the file) and written.
  {
    auto conn = container_->conn();
    ASSERT_TRUE(conn->execute("ALTER TABLE t0_gone RENAME TO t0"));
    ASSERT_TRUE(conn->execute("UPDATE t0 SET name = 'outside2' WHERE id = 2"));
  }
  ASSERT_TRUE(container_->save());
  EXPECT_FALSE(container_->has_pending_changes());
  EXPECT_EQ(file_names("t0"), (std::vector<std::string>{"a3", "outside2"}));
  EXPECT_EQ(names<0>(), (std::vector<std::string>{"a3", "outside2"}));
  EXPECT_EQ(container_->last_error().get_untracked(), std::nullopt);
}

TEST_F(Participants, FailedWorkerJobLeavesFileAndStoresAsAtItsBegin) {
  auto journal = std::make_shared<Journal>();
  container_->set_participant(journal);
  vp::insert(*container_, Thing<0>{1, "before"});  // pending: saved by the write's first step
  const auto job = [this]() -> vp::DbResult<bool> {
    vp::insert(*container_, Thing<0>{2, "inside"});
    set_name<0>(1, "changed");
    if (auto saved = container_->save(); !saved) return std::unexpected(saved.error());
    vp::insert(*container_, Thing<0>{3, "unsaved"});
    return vp::db_error(vp::DbErrorKind::Driver, "job failed");
  };
  auto result = container_->worker_write(job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "job failed");
  EXPECT_EQ(file_names("t0"), std::vector<std::string>{"before"});
  EXPECT_EQ(names<0>(), std::vector<std::string>{"before"});
  EXPECT_FALSE(container_->has_pending_changes());
  EXPECT_TRUE(container_->pending_row_changes().empty());

  // A job that succeeds commits, its saves included.
  auto done = container_->worker_write([this]() -> vp::DbResult<bool> {
    vp::insert(*container_, Thing<0>{2, "inside"});
    return true;
  });
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  EXPECT_EQ(file_names("t0"), (std::vector<std::string>{"before", "inside"}));
}

TEST_F(Participants, RollbackFailuresAfterAFailedJob) {
  const auto failing_job = [this]() -> vp::DbResult<bool> {
    vp::insert(*container_, Thing<0>{7, "x"});
    if (auto saved = container_->save(); !saved) return std::unexpected(saved.error());
    return vp::db_error(vp::DbErrorKind::Driver, "job failed");
  };
  conn_->fail = "ROLLBACK";
  auto result = container_->worker_write(failing_job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, vp::DbErrorKind::Closed);
  EXPECT_EQ(result.error().message, "transaction rollback failed: Driver: disk I/O error");
  conn_->fail.clear();
  ASSERT_TRUE(container_->conn()->execute("ROLLBACK"));

  // SQLite rolled back on its own: the failure is the job's, and memory matches the file.
  conn_->fail = "ROLLBACK";
  conn_->fail_message = "cannot rollback - no transaction is active";
  result = container_->worker_write([this]() -> vp::DbResult<bool> {
    vp::insert(*container_, Thing<0>{8, "y"});
    if (auto saved = container_->save(); !saved) return std::unexpected(saved.error());
    conn_->fail.clear();
    (void)container_->conn()->execute("ROLLBACK");
    conn_->fail = "ROLLBACK";
    return vp::db_error(vp::DbErrorKind::Driver, "disk I/O error");
  });
  conn_->fail.clear();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "disk I/O error");
  EXPECT_TRUE(file_names("t0").empty());
  EXPECT_TRUE(names<0>().empty());
  EXPECT_FALSE(container_->has_pending_changes());
}

TEST_F(Participants, UndoStackWatchesRegisteredTablesAndUndoesThroughAWrite) {
  vesk_model::UndoStack stack = container_->undo(7);
  EXPECT_EQ(stack.limit(), 7u);
  vp::insert(*container_, Thing<1>{1, "one"});
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(file_names("t1"), std::vector<std::string>{"one"});
  auto undone = container_->worker_write([&]() -> vp::DbResult<bool> {
    const bool did = stack.undo();
    if (auto saved = container_->save(); !saved) return std::unexpected(saved.error());
    return did;
  });
  ASSERT_TRUE(undone);
  EXPECT_TRUE(*undone);
  EXPECT_TRUE(file_names("t1").empty());
  EXPECT_TRUE(names<1>().empty());
}

}  // namespace
