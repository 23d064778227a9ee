/*
 * Exercises the blocking pool on real detached threads, and spawn_blocking by way of a test
 * executor. Most tests build their own Pool, with a core count, an idle timeout and often a
 * starter that counts or refuses thread starts, so that growth, reuse and failure happen on
 * demand. Gates keep workers busy while further jobs pile up, and effects on other threads are
 * awaited by polling instead of fixed sleeps. The spawn_blocking tests record thread ids to tell
 * where the work ran from where the task resumed.
 */
#include <vesk_async/blocking.hpp>
#include <vesk_async/blocking_pool.hpp>
#include <vesk_async/oneshot.hpp>
#include <vesk_async/testing/gate.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vesk_async::BlockingError;
using vesk_async::blocking_pool::Pool;
using vesk_async::blocking_pool::PoolOptions;

// Polls `condition` until it holds; the bound only keeps a broken test from hanging.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The condition is tested before the clock, so one that already holds returns without sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

using vesk_async::testing::Gate;

// A starter that counts its calls and refuses the ones the test picks.
struct CountingStarter {
  std::atomic<int> calls{0};
  // Read through the struct at each start, so a test may replace it after construction; as it
  // stands, no start is refused.
  std::function<bool(int call)> refuse = [](int) { return false; };

  vesk_async::ThreadStarter starter() {
    // The starter captures this, so the struct has to stay in place and outlive the starter's use.
    // The tests declare it before their Pool.
    return [this](const std::string& name, std::move_only_function<void()> body) {
      // Numbers start at 0 and refused calls count too, so a rule of call > 0 lets just the first
      // start through.
      const int call = calls++;
      if (refuse(call)) return false;
      return vesk_async::start_detached_thread(name, std::move(body));
    };
  }
};

TEST(BlockingPool, LimitFollowsTheCoresBetweenFourAndThirtyTwo) {
  struct Case {
    std::optional<std::size_t> cores;
    std::size_t limit;
  };
  // The limit is the core count held between 4 and 32: 2 gives 4, 8 stays 8, and 33 gives 32. An
  // unknown or zero count falls to the lower bound.
  for (const Case& c : {Case{2, 4}, Case{8, 8}, Case{64, 32}, Case{std::nullopt, 4}, Case{0, 4},
                        Case{1, 4}, Case{32, 32}, Case{33, 32}}) {
    // An unknown core count shows as 999 in the failure trace.
    SCOPED_TRACE(c.cores.value_or(999));
    EXPECT_EQ(vesk_async::blocking_pool::limit_for(c.cores), c.limit);
    Pool pool(PoolOptions{.cores = c.cores});
    EXPECT_EQ(pool.limit(), c.limit);
  }
  // Compared with the computed value instead of a fixed number, because the core count depends on
  // the machine running the test.
  EXPECT_EQ(vesk_async::blocking_limit(),
            vesk_async::blocking_pool::limit_for(vesk_async::blocking_pool::available_cores()));
}

TEST(BlockingPool, FirstSubmitStartsOneNamedThreadThatLeavesWhenIdle) {
  // The short idle timeout lets the test see the worker leave; the tests that need a worker to
  // stay use 60s.
  Pool pool(PoolOptions{.cores = 8, .idle_timeout = 30ms});
  EXPECT_EQ(pool.threads(), 0u);
  auto [deliver, receiver] = vesk_async::oneshot<std::string>();
  pool.submit([deliver = std::move(deliver)]() mutable {
    std::move(deliver).send(vesk_async::current_thread_name());
  });
  // The new thread has to be counted by the time submit returns, even if it has not reached the
  // job yet.
  EXPECT_EQ(pool.threads(), 1u);
  // Waits with is_done, which leaves the value in place for the single poll below to take.
  ASSERT_TRUE(eventually([&] { return receiver.is_done(); }));
  using Text = std::expected<std::string, vesk_async::Dropped>;
  // The name has 13 characters, so it passes the 15-character cut in start_detached_thread whole.
  EXPECT_EQ(receiver.poll(vesk_async::Waker()), Text("vesk-blocking"));
  ASSERT_TRUE(eventually([&] { return pool.threads() == 0; }));
  EXPECT_EQ(pool.idle(), 0u);
}

TEST(BlockingPool, AnIdleWorkerIsWokenInsteadOfStartingAThread) {
  CountingStarter counting;
  Pool pool(PoolOptions{.cores = 8, .idle_timeout = 60s, .starter = counting.starter()});
  std::atomic<int> ran{0};
  pool.submit([&] { ++ran; });
  // Waiting for ran alone is not enough: the job raises it before its worker goes idle, and a
  // submit in that gap could start a second thread.
  ASSERT_TRUE(eventually([&] { return ran == 1 && pool.idle() == 1; }));
  pool.submit([&] { ++ran; });
  ASSERT_TRUE(eventually([&] { return ran == 2; }));
  EXPECT_EQ(counting.calls, 1);
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(BlockingPool, ABurstGrowsThePoolUpToItsLimitOnly) {
  Pool pool(PoolOptions{.cores = 2, .idle_timeout = 60s});
  ASSERT_EQ(pool.limit(), 4u);
  Gate gate;
  std::atomic<int> ran{0};
  // With a limit of 4, four of the seven jobs block on the gate, each on its own thread, and the
  // other three stay queued.
  for (int i = 0; i < 7; ++i) {
    pool.submit([&] {
      gate.wait();
      ++ran;
    });
  }
  // Read while the gate is still closed, so no worker can have finished a job and hidden a fifth
  // start.
  EXPECT_EQ(pool.threads(), 4u);
  gate.open();
  ASSERT_TRUE(eventually([&] { return ran == 7; }));
  EXPECT_EQ(pool.threads(), 4u);
}

TEST(BlockingPool, JobsStartInSubmissionOrder) {
  // With one worker busy on a gate, later jobs queue and start in order once it opens.
  CountingStarter only_one;
  // The core count would allow eight threads, but the starter grants only the first. With a single
  // worker, the order in which jobs start is also the order in which they finish.
  only_one.refuse = [](int call) { return call > 0; };
  Pool single(PoolOptions{.cores = 8, .idle_timeout = 60s, .starter = only_one.starter()});
  Gate gate;
  std::mutex mutex;
  std::vector<int> order;
  single.submit([&] { gate.wait(); });
  for (int i = 0; i < 5; ++i) {
    // The index is captured by value because the job runs after the loop has moved on; the rest is
    // shared by reference.
    single.submit([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  }
  EXPECT_EQ(single.threads(), 1u) << "refused starts leave the jobs to the existing worker";
  gate.open();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 5;
  }));
  // The wait above released its lock on return, so the vector is locked again for the comparison.
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(BlockingPool, WithNoThreadAndNoneStartingTheJobIsDestroyedUnrun) {
  vesk_log::Capture capture;
  CountingStarter refusing;
  refusing.refuse = [](int) { return true; };
  Pool pool(PoolOptions{.cores = 8, .starter = refusing.starter()});
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  bool ran = false;
  // The job owns the sending half, so destroying the job unrun also drops the half, which is what
  // the receiver reports below.
  pool.submit([&ran, deliver = std::move(deliver)]() mutable {
    ran = true;
    std::move(deliver).send(1);
  });
  // No thread exists to race with, so the checks follow submit directly and a plain bool is
  // enough.
  EXPECT_FALSE(ran);
  EXPECT_EQ(pool.queued(), 0u);
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_EQ(receiver.poll(vesk_async::Waker()), std::unexpected(vesk_async::Dropped{}))
      << "the job's sending half was released, so its receiver learns it never ran";
  EXPECT_THAT(
      capture.messages(vesk_log::Level::Warn),
      testing::ElementsAre("no \"vesk-blocking\" thread could start; a job was dropped unrun"));
  // An empty job is a caller's error and is raised from submit itself, unlike a failed thread
  // start, which only logs a warning.
  EXPECT_THAT(
      [&] { pool.submit(vesk_async::blocking_pool::Job()); },
      testing::ThrowsMessage<vesk::FatalError>("vesk-async: submitted an empty blocking job"));
}

TEST(BlockingPool, AFailingJobIsContainedAndItsWorkerCarriesOn) {
  vesk_log::Capture capture;
  CountingStarter only_one;
  // One worker makes the log order certain and forces the third job onto the thread that met both
  // failures.
  only_one.refuse = [](int call) { return call > 0; };
  Pool pool(PoolOptions{.cores = 8, .idle_timeout = 60s, .starter = only_one.starter()});
  std::atomic<bool> after{false};
  pool.submit([] { throw std::runtime_error("disk gone"); });
  // An int is not a std::exception and has no message, so the log shows the placeholder text
  // instead.
  pool.submit([] { throw 7; });
  pool.submit([&] { after = true; });
  // Once the last job has run, the same worker has dealt with both failures, so their log entries
  // can be checked without further waiting.
  ASSERT_TRUE(eventually([&] { return after.load(); }));
  EXPECT_EQ(pool.threads(), 1u) << "the one worker ran all three jobs";
  EXPECT_THAT(
      capture.messages(vesk_log::Level::Error),
      testing::ElementsAre("a blocking job panicked and was contained: disk gone",
                           "a blocking job panicked and was contained: <non-string panic>"));
}

TEST(BlockingPool, InlineSwitchIsAProcessWideFlag) {
  EXPECT_FALSE(vesk_async::blocking_inline());
  vesk_async::set_blocking_inline(true);
  EXPECT_TRUE(vesk_async::blocking_inline());
  // The flag outlives the test, so it is put back for later tests in the same process.
  vesk_async::set_blocking_inline(false);
  EXPECT_FALSE(vesk_async::blocking_inline());
  EXPECT_EQ(vesk_async::blocking_threads(), vesk_async::blocking_pool::threads());
}

TEST(BlockingPool, BlockingErrorDisplays) {
  EXPECT_EQ(fmt::format("{}", BlockingError::Panicked), "the blocking job panicked");
  EXPECT_EQ(fmt::format("{}", BlockingError::NeverRan),
            "the blocking job never ran: no pool thread could start");
}

template <typename R>
vesk_async::Task<void> await_blocking_into(vesk_async::Task<std::expected<R, BlockingError>> work,
                                           std::optional<std::expected<R, BlockingError>>& out,
                                           std::thread::id& resumed_on) {
  // The outer optional stays empty until the task gets past this line, which tells unfinished work
  // apart from a BlockingError.
  out = co_await std::move(work);
  // Taken after the await, so it names the thread that resumed the task, not the one that did the
  // work.
  resumed_on = std::this_thread::get_id();
}

TEST(SpawnBlocking, HandsTheResultBackToTheTaskOnItsThread) {
  vesk_async::testing::TestExecutor executor;
  Pool pool(PoolOptions{.cores = 8, .idle_timeout = 60s});
  std::optional<std::expected<std::string, BlockingError>> value;
  std::optional<std::expected<int, BlockingError>> panicked;
  std::optional<std::expected<void, BlockingError>> done;
  std::thread::id value_on, panicked_on, done_on;
  std::thread::id worked_on;
  executor.spawn(await_blocking_into(vesk_async::spawn_blocking(pool,
                                                                [&] {
                                                                  worked_on =
                                                                      std::this_thread::get_id();
                                                                  return std::string("read");
                                                                }),
                                     value, value_on));
  executor.spawn(await_blocking_into(
      vesk_async::spawn_blocking(pool, []() -> int { throw std::runtime_error("bad read"); }),
      panicked, panicked_on));
  executor.spawn(await_blocking_into(vesk_async::spawn_blocking(pool, [] {}), done, done_on));
  ASSERT_TRUE(executor.run_until([&] { return executor.tasks() == 0; }));
  EXPECT_EQ(value, (std::expected<std::string, BlockingError>("read")));
  // A default thread id would pass this check too; the value compared above proves that the work
  // ran and set it.
  EXPECT_NE(worked_on, executor.thread());
  EXPECT_EQ(panicked, (std::expected<int, BlockingError>(std::unexpect, BlockingError::Panicked)));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->has_value());
  EXPECT_EQ(value_on, executor.thread());
  EXPECT_EQ(panicked_on, executor.thread());
  EXPECT_EQ(done_on, executor.thread());
}

TEST(SpawnBlocking, ReportsNeverRanWhenNoThreadCouldStart) {
  vesk_async::testing::TestExecutor executor;
  vesk_log::Capture capture;
  CountingStarter refusing;
  refusing.refuse = [](int) { return true; };
  Pool pool(PoolOptions{.cores = 8, .starter = refusing.starter()});
  std::optional<std::expected<int, BlockingError>> out;
  std::thread::id resumed_on;
  executor.spawn(
      await_blocking_into(vesk_async::spawn_blocking(pool, [] { return 1; }), out, resumed_on));
  // Nothing drives the executor here: spawn runs the task at once, and the refused start drops the
  // job before the task has anything to wait for.
  EXPECT_EQ(out, (std::expected<int, BlockingError>(std::unexpect, BlockingError::NeverRan)));
}

TEST(SpawnBlocking, InlineSwitchRunsTheWorkOnTheCallingThread) {
  vesk_async::testing::TestExecutor executor;
  CountingStarter counting;
  Pool pool(PoolOptions{.cores = 8, .starter = counting.starter()});
  // Set before spawn, which already runs the task, and cleared right after it, when the inline
  // work is done.
  vesk_async::set_blocking_inline(true);
  std::thread::id worked_on;
  std::optional<std::expected<int, BlockingError>> out;
  std::thread::id resumed_on;
  executor.spawn(await_blocking_into(vesk_async::spawn_blocking(pool,
                                                                [&] {
                                                                  worked_on =
                                                                      std::this_thread::get_id();
                                                                  return 5;
                                                                }),
                                     out, resumed_on));
  vesk_async::set_blocking_inline(false);
  EXPECT_EQ(out, (std::expected<int, BlockingError>(5)));
  EXPECT_EQ(worked_on, std::this_thread::get_id());
  EXPECT_EQ(counting.calls, 0);
}

}  // namespace
