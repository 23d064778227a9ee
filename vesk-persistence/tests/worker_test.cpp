/*
 * Drives a database worker from the test thread: a start function opens the container on the
 * worker's thread, requests go through a queue, and each reply is waited for. The tests cover a
 * full queue, cancelling, closing, failures and undo. Closures passed to submit run on the
 * worker's thread with its Session, so whatever they share with the test is locked, atomic or read
 * only after the worker has closed. Where timing matters, a promise holds the opening back until
 * the requests are queued. The last test needs no worker and publishes from a session of its own.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/participant.hpp>
#include <vesk_persistence/worker.hpp>

#include "named_model.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vp = vesk_persistence;
namespace vw = vesk_persistence::worker;
using vesk_model::AnyValue;
using vp::Value;

namespace {

struct ItemsTable {
  static vp::ModelSchema schema() { return persistence_test::named_schema("items"); }
};
using Item = persistence_test::NamedModel<ItemsTable>;

// Statements the worker's connection ran, read from the test thread.
struct Trace {
  // Guards the list: the worker's thread appends through the trace callback while the test thread
  // may be searching it.
  std::mutex mutex;
  std::vector<std::string> statements;

  // Matches by prefix, so a statement counts whatever arguments follow the part asked for.
  bool ran(std::string_view prefix) {
    std::lock_guard lock(mutex);
    for (const auto& statement : statements) {
      if (statement.starts_with(prefix)) return true;
    }
    return false;
  }
};

// Opens an in-memory container with the items model, once `gate` is opened (when given).
std::move_only_function<vp::DbResult<vp::ModelContainer>()> opener(
    std::shared_ptr<Trace> trace, std::shared_future<void> gate = {},
    std::optional<std::filesystem::path> path = std::nullopt,
    std::shared_ptr<vp::TransactionParticipant> participant = nullptr) {
  // Captures by value because the function runs later on the worker's thread, when the parameters
  // of opener are gone.
  return [trace, gate, path, participant]() -> vp::DbResult<vp::ModelContainer> {
    // A default-made shared_future has no state and must not be waited on, hence the check.
    if (gate.valid()) gate.wait();
    vp::Sqlite sqlite;
    sqlite.path = path;
    sqlite.trace = [trace](std::string_view sql) {
      std::lock_guard lock(trace->mutex);
      trace->statements.emplace_back(sql);
    };
    vp::Registrations registrations;
    registrations.setup_steps.push_back(vp::register_model<Item>());
    auto container = vp::ModelContainer::open_with(std::move(sqlite), std::move(registrations));
    if (container) {
      // Without autosave, rows reach the database when a test saves them and not at some moment in
      // between.
      container->set_autosave(false);
      container->set_participant(participant);
    }
    return container;
  };
}

TEST(DatabaseWorker, FullQueueAndCancelledReads) {
  auto trace = std::make_shared<Trace>();
  std::promise<void> release;
  auto worker = vw::DatabaseWorker::start(opener(trace, release.get_future().share()));
  // The worker is still opening: requests queue up behind it.
  auto cancelled = worker.checkpoint();
  cancelled.cancel();
  auto undo = worker.undo(false);
  undo.cancel();  // changes data: runs anyway
  std::vector<vw::Reply<std::pair<bool, bool>>> filler;
  // The checkpoint, the undo and these 254 make 256 waiting requests, all of which get an answer
  // further down, so the next one finds the queue full. This holds only while the gate keeps the
  // worker from taking requests out.
  for (int i = 0; i < 254; ++i) filler.push_back(worker.undo_status());
  auto refused = worker.checkpoint();
  // The refusal must be there at once. Checking it before wait() matters, because a request that
  // had been queued would block here for good: the gate opens only further down.
  ASSERT_TRUE(refused.result.is_done());
  auto busy = refused.wait();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, vp::DbErrorKind::Busy);
  EXPECT_EQ(busy.error().message, "database worker queue is full");

  // Has to come before the waits below, since nothing in the queue is served until the container
  // is open.
  release.set_value();
  auto skipped = cancelled.wait();
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().kind, vp::DbErrorKind::Cancelled);
  EXPECT_EQ(skipped.error().message, "database read cancelled before execution");
  // False means there was nothing to undo; a cancelled undo would have given an error instead.
  EXPECT_EQ(undo.wait(), vp::DbResult<bool>(false));
  for (auto& reply : filler)
    EXPECT_EQ(reply.wait(), (vp::DbResult<std::pair<bool, bool>>({false, false})));
  // The status requests queued behind the cancelled checkpoint have been answered by now, so its
  // turn has passed without the statement running. The checkpoint that follows shows that the
  // trace does record one that runs.
  EXPECT_FALSE(trace->ran("PRAGMA wal_checkpoint"));
  EXPECT_TRUE(worker.checkpoint().wait());
  EXPECT_TRUE(trace->ran("PRAGMA wal_checkpoint"));
  EXPECT_TRUE(worker.close_blocking());
}

TEST(DatabaseWorker, UndoIsInstalledOnce) {
  auto worker = vw::DatabaseWorker::start(opener(std::make_shared<Trace>()));
  // Before undo is installed, status and undo answer false instead of failing.
  EXPECT_EQ(worker.undo_status().wait(), (vp::DbResult<std::pair<bool, bool>>({false, false})));
  EXPECT_EQ(worker.undo(false).wait(), vp::DbResult<bool>(false));
  EXPECT_TRUE(worker.enable_undo(8).wait());
  // A second call is an error even with the same argument; it neither succeeds quietly nor
  // replaces the history.
  auto again = worker.enable_undo(8).wait();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, vp::DbErrorKind::Driver);
  EXPECT_EQ(again.error().message, "worker undo already installed");
}

TEST(DatabaseWorker, TheWorkerCannotWaitForItself) {
  auto worker = vw::DatabaseWorker::start(opener(std::make_shared<Trace>()));
  auto answers =
      worker
          .submit<std::vector<std::string>>(
              false,
              [worker](vw::Session&) -> vp::DbResult<std::vector<std::string>> {
                // This runs on the worker's own thread. Waiting here for a queued request would
                // never end, because the thread that should serve it is the one waiting, so both
                // calls must come back with an error.
                auto own = worker.checkpoint().wait();
                auto closing = worker.close();
                auto closed = vw::detail::wait_for(closing);
                return std::vector<std::string>{own.error().message, closed->error().message};
              })
          .wait();
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers,
            (std::vector<std::string>{"a database worker cannot submit work to its own queue",
                                      "a database worker cannot wait for its own close"}));
  // The worker is still open.
  EXPECT_TRUE(worker.checkpoint().wait());
}

TEST(DatabaseWorker, AThrowingRequestLeavesTheThreadRunning) {
  auto worker = vw::DatabaseWorker::start(opener(std::make_shared<Trace>()));
  auto failed =
      worker
          .submit<int>(false,
                       [](vw::Session&) -> vp::DbResult<int> { throw std::runtime_error("boom"); })
          .wait();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, vp::DbErrorKind::Panicked);
  EXPECT_EQ(failed.error().message, "database worker job panicked: boom");
  EXPECT_TRUE(worker.checkpoint().wait());
}

TEST(DatabaseWorker, ClosedWorkersRefuseRequests) {
  auto worker = vw::DatabaseWorker::start(opener(std::make_shared<Trace>()));
  EXPECT_TRUE(worker.close_blocking());
  for (auto result : {worker.checkpoint().wait().error(), worker.undo(true).wait().error()}) {
    EXPECT_EQ(result.kind, vp::DbErrorKind::Closed);
    EXPECT_EQ(result.message, "database worker is closed");
  }
  // Closing again is no error and gives the same result as the first close.
  EXPECT_TRUE(worker.close_blocking());

  // A worker whose container did not open finishes with that error, and every request and
  // close reports it; requests queued before it finished do not hang.
  std::promise<void> release;
  // The gate keeps the opening unfinished until a request is queued, so that request is certain to
  // be waiting when the opening fails.
  auto failing = vw::DatabaseWorker::start(
      [gate = release.get_future().share()]() -> vp::DbResult<vp::ModelContainer> {
        gate.wait();
        return vp::db_error(vp::DbErrorKind::Schema, "no such schema");
      });
  auto queued = failing.check_external();
  release.set_value();
  EXPECT_FALSE(queued.wait());
  // Waits for the worker to end, so the checkpoint below surely arrives afterwards. It reports the
  // Schema error of the opening, not the Closed error of a worker that was closed normally.
  auto finished = failing.close_blocking();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message, "no such schema");
  auto later = failing.checkpoint().wait();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, vp::DbErrorKind::Schema);
  EXPECT_EQ(failing.close_blocking().error().message, "no such schema");
}

// A participant that refuses commits while `refuse` is set.
class Gatekeeper final : public vp::TransactionParticipant {
 public:
  vp::DbResult<void> begin(vp::SqliteConnection&, std::uint8_t) override { return {}; }
  vp::DbResult<vp::CommitRefresh> before_commit(vp::SqliteConnection&, std::uint8_t,
                                                std::vector<vp::RowChange>) override {
    // An error returned here makes the commit fail, and the caller gets this message.
    if (refuse.load()) return vp::db_error(vp::DbErrorKind::Deny, "not now");
    return vp::CommitRefresh(vp::RefreshNothing{});
  }
  // Atomic because the test thread sets it while the worker's thread reads it during a commit.
  std::atomic<bool> refuse{false};
};

// Records the change generations it is told of.
class Generations final : public vw::Observation {
 public:
  explicit Generations(std::shared_ptr<std::vector<std::uint64_t>> seen) : seen_(std::move(seen)) {}
  vp::DbResult<bool> observe(const vp::ModelContainer&, std::uint64_t generation) override {
    seen_->push_back(generation);
    // True keeps the observation registered for the next change.
    return true;
  }

 private:
  // Has no lock: the worker's thread appends, and the test reads the list only after
  // close_blocking has returned.
  std::shared_ptr<std::vector<std::uint64_t>> seen_;
};

TEST(DatabaseWorker, UndoAndRedoOverAFile) {
  persistence_test::TempDir dir;
  const auto path = dir / "worker.sqlite";
  auto gate = std::make_shared<Gatekeeper>();
  auto worker = vw::DatabaseWorker::start(opener(std::make_shared<Trace>(), {}, path, gate));
  // Counts through a second connection to the same file, so it sees committed rows only and not
  // what the worker merely holds in memory.
  const auto rows_in_file = [&] {
    vp::Sqlite sqlite;
    sqlite.path = path;
    auto conn = std::move(sqlite).open();
    EXPECT_TRUE(conn);
    // Starts at -1 so that a query that delivers no row is not mistaken for an empty table.
    std::int64_t rows = -1;
    EXPECT_TRUE(conn->query("SELECT COUNT(*) FROM items", {},
                            [&](const vp::Row& row) { rows = *row.get(0).if_int(); }));
    return rows;
  };
  const auto generation = [&] {
    return *worker
                .submit<std::uint64_t>(false,
                                       [](vw::Session& session) -> vp::DbResult<std::uint64_t> {
                                         return session.change_generation;
                                       })
                .wait();
  };
  // Counts the rows in the container's cache, on the worker's thread, to compare memory with the
  // file.
  const auto held = [&] {
    return *worker
                .submit<std::size_t>(
                    false,
                    [](vw::Session& session) -> vp::DbResult<std::size_t> {
                      return vp::cache<Item>(session.container)
                          .with_untracked([](const auto& rows) { return rows.len(); });
                    })
                .wait();
  };
  auto seen = std::make_shared<std::vector<std::uint64_t>>();

  // Comes before the insert so that its save lands in the history and can be undone.
  ASSERT_TRUE(worker.enable_undo(8).wait());
  ASSERT_TRUE(worker
                  .submit<void>(false,
                                [seen](vw::Session& session) -> vp::DbResult<void> {
                                  session.observations.push_back(
                                      std::make_unique<Generations>(seen));
                                  vp::insert(session.container, Item{1, "one"});
                                  return session.container.save();
                                })
                  .wait());
  EXPECT_EQ(rows_in_file(), 1);

  EXPECT_EQ(worker.undo(false).wait(), vp::DbResult<bool>(true));
  EXPECT_EQ(rows_in_file(), 0);
  // The pair says whether undo and redo are possible: the only change has been undone, so just a
  // redo is left.
  EXPECT_EQ(worker.undo_status().wait(), (vp::DbResult<std::pair<bool, bool>>({false, true})));

  // A redo whose commit is refused leaves the file, the held rows and the history as they were.
  gate->refuse = true;
  auto refused = worker.undo(true).wait();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "not now");
  EXPECT_EQ(rows_in_file(), 0);
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(worker.undo_status().wait(), (vp::DbResult<std::pair<bool, bool>>({false, true})));
  // A refused redo must not raise the generation; the accepted one below takes it from 1 to 2.
  EXPECT_EQ(generation(), 1u);

  gate->refuse = false;
  EXPECT_EQ(worker.undo(true).wait(), vp::DbResult<bool>(true));
  EXPECT_EQ(rows_in_file(), 1);
  EXPECT_EQ(held(), 1u);
  EXPECT_EQ(generation(), 2u);
  EXPECT_TRUE(worker.close_blocking());
  // The refused redo was not announced either, so the numbers have no repeat and no gap.
  EXPECT_EQ(*seen, (std::vector<std::uint64_t>{1, 2}));
}

// Observations as publishing runs them, on a session of the test thread.
class Scripted final : public vw::Observation {
 public:
  Scripted(std::vector<std::string>& log, std::string name, vp::DbResult<bool> answer)
      : log_(log), name_(std::move(name)), answer_(std::move(answer)) {}
  vp::DbResult<bool> observe(const vp::ModelContainer&, std::uint64_t) override {
    log_.push_back(name_);
    return answer_;
  }
  // Only a reference, so the log must exist whenever observe runs.
  std::vector<std::string>& log_;
  std::string name_;
  // Public so that the test can change the answer between two publishes.
  vp::DbResult<bool> answer_;
};

TEST(WorkerSession, PublishRunsObservationsOnlyWhenPending) {
  auto container = vp::ModelContainer::open_with(vp::Sqlite{});
  ASSERT_TRUE(container);
  vw::Session session(*container);
  std::vector<std::string> log;
  session.observations.push_back(std::make_unique<Scripted>(log, "once", false));
  auto failing =
      std::make_unique<Scripted>(log, "failing", vp::db_error(vp::DbErrorKind::Driver, "observer"));
  // Taken before the move: moving a unique_ptr leaves the object where it is, so the pointer stays
  // good for as long as the session keeps the observation.
  auto* fails = failing.get();
  session.observations.push_back(std::move(failing));
  session.observations.push_back(std::make_unique<Scripted>(log, "kept", true));

  // With nothing pending, publish succeeds without calling an observation.
  EXPECT_TRUE(session.publish());
  EXPECT_TRUE(log.empty());

  session.publish_pending = true;
  auto first = session.publish();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "observer");
  // Observations run in the order they were added, and the error ends the run before "kept".
  EXPECT_EQ(log, (std::vector<std::string>{"once", "failing"}));
  // "once" answered false and was removed; the failing one stays along with "kept", which makes
  // two.
  EXPECT_EQ(session.observations.size(), 2u);

  fails->answer_ = true;
  session.publish_pending = true;
  EXPECT_TRUE(session.publish());
  // The log adds up over both runs: the second one contributed "failing" and "kept", and "once"
  // did not return.
  EXPECT_EQ(log, (std::vector<std::string>{"once", "failing", "failing", "kept"}));
  EXPECT_FALSE(session.publish_pending);
}

}  // namespace
