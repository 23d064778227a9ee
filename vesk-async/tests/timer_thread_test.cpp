#include <vesk_async/oneshot.hpp>
#include <vesk_async/testing/gate.hpp>
#include <vesk_async/testing/test_executor.hpp>
#include <vesk_async/timer_thread.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>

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
using vesk_async::timer_thread::Clock;
using vesk_async::timer_thread::Timers;

// What the jobs of one test did, in order; waits (bounded, against hangs only) for a count.
class Journal {
 public:
  void add(std::string entry) {
    // Notified under the lock, so that a waiter that saw the entry may destroy the journal.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  bool wait_for_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return entries_.size() >= count; });
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

using vesk_async::testing::Gate;

TEST(TimerThread, FirstIdIsOneAndIdsGrowByOne) {
  Timers timers;
  EXPECT_EQ(timers.schedule(1h, [] {}), 1u);
  EXPECT_EQ(timers.schedule(1h, [] {}), 2u);
  EXPECT_EQ(timers.schedule(0ms, [] {}), 3u);
}

// Starts the table's thread and waits until it has run a job, so that later schedules are not
// slowed by the thread's start.
void warm_up(Timers& timers) {
  Gate ran;
  timers.schedule(0ms, [&] { ran.open(); });
  ran.wait();
}

TEST(TimerThread, DelayedJobsRunInDeadlineOrder) {
  Journal journal;
  Timers timers;
  warm_up(timers);
  const Clock::time_point before = Clock::now();
  timers.schedule(50ms, [&] { journal.add("50"); });
  timers.schedule(10ms, [&] { journal.add("10"); });
  const Clock::time_point after = Clock::now();
  ASSERT_TRUE(journal.wait_for_count(2));
  // The deadlines are taken at each call: the order is only fixed when the second call came
  // less than 40 ms after the first (a stalled test thread could make it otherwise).
  if (after + 10ms < before + 50ms) {
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"10", "50"}));
  }
}

TEST(TimerThread, HeapOrdersByDeadlineThenId) {
  vesk_async::timer_thread::State state;
  const Clock::time_point base = Clock::now();
  state.heap.push({base + 5ms, 1});
  state.heap.push({base, 4});
  state.heap.push({base, 2});
  state.heap.push({base + 1ms, 3});
  std::vector<std::uint64_t> order;
  while (!state.heap.empty()) {
    order.push_back(state.heap.top().id);
    state.heap.pop();
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 4, 3, 1}));
}

TEST(TimerThread, DueJobsRunInSchedulingOrderOnTheTimerThread) {
  Journal journal;
  Gate gate;
  Timers timers;
  // Hold the thread so that every later job is due when it is released.
  timers.schedule(0ms, [&] {
    gate.wait();
    journal.add("held");
  });
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> ran_on_caller{false};
  for (int i = 0; i < 5; ++i) {
    timers.schedule(0ms, [&, i] {
      if (std::this_thread::get_id() == caller) ran_on_caller = true;
      journal.add(std::to_string(i));
    });
  }
  gate.open();
  ASSERT_TRUE(journal.wait_for_count(6));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"held", "0", "1", "2", "3", "4"}));
  EXPECT_FALSE(ran_on_caller);
}

TEST(TimerThread, CancelledJobIsDestroyedAtOnceAndNeverRuns) {
  Journal journal;
  Timers timers;
  auto token = std::make_shared<int>(0);
  const std::uint64_t id = timers.schedule(1h, [&, token] { journal.add("cancelled ran"); });
  EXPECT_EQ(token.use_count(), 2);
  timers.unschedule(id);
  EXPECT_EQ(token.use_count(), 1) << "destroyed before unschedule returned";
  EXPECT_EQ(timers.pending(), 0u);
  timers.unschedule(id);   // again
  timers.unschedule(999);  // never issued
  timers.schedule(60ms, [&] { journal.add("later"); });
  ASSERT_TRUE(journal.wait_for_count(1));
  timers.unschedule(2);  // already ran
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"later"});
}

TEST(TimerThread, ACancelledTimerLeavesTheQueueAtOnce) {
  Journal journal;
  Timers timers;
  warm_up(timers);
  // As requests do: each schedules its time-out and cancels it when it ends. No entry may stay
  // behind to wake the thread when its deadline comes.
  for (int i = 0; i < 1000; ++i) {
    timers.unschedule(timers.schedule(1h + i * 1ms, [&] { journal.add("timed out"); }));
  }
  EXPECT_EQ(timers.queued(), 0u);
  // Cancelled from the front, the middle and the back of the queue; the others still run, in
  // deadline order (their deadlines are 20 ms apart, so a stalled test thread keeps the order).
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(timers.schedule(30ms + i * 20ms, [&, i] { journal.add(std::to_string(i)); }));
  }
  timers.unschedule(ids[0]);
  timers.unschedule(ids[2]);
  timers.unschedule(ids[4]);
  EXPECT_EQ(timers.queued(), 2u);
  EXPECT_EQ(timers.pending(), 2u);
  ASSERT_TRUE(journal.wait_for_count(2));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(timers.queued(), 0u);
}

TEST(TimerThread, AnEarlierDeadlineFiresWhileTheThreadWaitsForALaterOne) {
  Journal journal;
  Gate started;
  Timers timers;
  const std::uint64_t far = timers.schedule(1h, [&] { journal.add("far"); });
  // Let the thread settle into its long wait before scheduling the near timer.
  timers.schedule(0ms, [&] { started.open(); });
  started.wait();
  timers.schedule(5ms, [&] { journal.add("near"); });
  ASSERT_TRUE(journal.wait_for_count(1));
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"near"});
  timers.unschedule(far);
}

TEST(TimerThread, AJobCanScheduleAndCancelTimers) {
  Journal journal;
  Timers timers;
  std::atomic<std::uint64_t> victim{0};
  victim = timers.schedule(1h, [&] { journal.add("victim"); });
  timers.schedule(0ms, [&] {
    timers.unschedule(victim);
    timers.schedule(0ms, [&] { journal.add("scheduled by a job"); });
  });
  ASSERT_TRUE(journal.wait_for_count(1));
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"scheduled by a job"});
  EXPECT_EQ(timers.pending(), 0u) << "the victim was cancelled by the job";
}

TEST(TimerThread, AFailingJobIsContainedAndLaterTimersStillFire) {
  vesk_log::Capture capture;
  Journal journal;
  Timers timers;
  timers.schedule(0ms, [] { throw std::runtime_error("boom"); });
  timers.schedule(0ms, [] { throw 42; });
  timers.schedule(5ms, [&] { journal.add("still served"); });
  ASSERT_TRUE(journal.wait_for_count(1));
  EXPECT_TRUE(timers.started());
  EXPECT_THAT(capture.messages(vesk_log::Level::Error),
              testing::ElementsAre("a timer job panicked and was contained: boom",
                                   "a timer job panicked and was contained: <non-string panic>"));
  // Scheduling after the failures still runs jobs.
  timers.schedule(0ms, [&] { journal.add("after"); });
  ASSERT_TRUE(journal.wait_for_count(2));
}

TEST(TimerThread, AFailedThreadStartIsLoggedAndRetriedByTheNextSchedule) {
  vesk_log::Capture capture;
  std::atomic<int> attempts{0};
  Journal journal;
  Timers timers([&](const std::string& name, std::move_only_function<void()> body) {
    if (attempts++ == 0) return false;
    return vesk_async::start_detached_thread(name, std::move(body));
  });
  timers.schedule(0ms, [&] { journal.add("queued while no thread ran"); });
  EXPECT_FALSE(timers.started());
  EXPECT_EQ(timers.pending(), 1u);
  EXPECT_THAT(capture.messages(vesk_log::Level::Error),
              testing::ElementsAre("the timer thread \"vesk-timers\" could not start; 1 timer "
                                   "job(s) wait for the next schedule to try again"));
  timers.schedule(0ms, [&] { journal.add("retry"); });
  ASSERT_TRUE(journal.wait_for_count(2));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"queued while no thread ran", "retry"}));
  EXPECT_EQ(attempts, 2);
}

TEST(TimerThread, DelayBeyondTheClockOrAnEmptyJobIsFatal) {
  Timers timers;
  const auto message = "vesk-async: timer delay overflows the monotonic clock";
  EXPECT_THAT([&] { timers.schedule(std::chrono::hours::max(), [] {}); },
              testing::ThrowsMessage<vesk::FatalError>(message));
  EXPECT_THAT([&] { timers.schedule(Clock::duration::max(), [] {}); },
              testing::ThrowsMessage<vesk::FatalError>(message));
  EXPECT_THAT([&] { timers.schedule(Clock::duration::max() - 1ns, [] {}); },
              testing::ThrowsMessage<vesk::FatalError>(message));
  EXPECT_THAT([&] { timers.schedule(0ms, vesk_async::timer_thread::Job()); },
              testing::ThrowsMessage<vesk::FatalError>("vesk-async: scheduled an empty timer job"));
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_EQ(timers.schedule(0ms, [] {}), 1u) << "no id was spent on a refused job";
}

TEST(TimerThread, ProcessWideTableRunsOnVeskTimersAndIdsGrow) {
  EXPECT_EQ(&vesk_async::timer_thread::timers(), &vesk_async::timer_thread::timers());
  Journal journal;
  const std::uint64_t first = vesk_async::timer_thread::schedule(
      0ms, [&] { journal.add(vesk_async::current_thread_name()); });
  const std::uint64_t cancelled =
      vesk_async::timer_thread::schedule(1h, [&] { journal.add("no"); });
  EXPECT_GE(first, 1u);
  EXPECT_EQ(cancelled, first + 1);
  vesk_async::unschedule(cancelled);
  ASSERT_TRUE(journal.wait_for_count(1));
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"vesk-timers"});
}

TEST(TimerThreadDeathTest, TheFirstProcessWideIdIsOne) {
  // Runs in a fresh process, where no timer was scheduled yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::uint64_t id = vesk_async::timer_thread::schedule(1h, [] {});
        std::_Exit(id == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

vesk_async::Task<void> sleep_then(std::chrono::milliseconds delay, std::vector<std::string>& log,
                                  std::string name) {
  auto [done, elapsed] = vesk_async::oneshot<void>();
  vesk_async::timer_thread::schedule(
      delay, [done = std::move(done)]() mutable { std::move(done).send(); });
  auto result = co_await elapsed;
  log.push_back(result ? name : name + " dropped");
}

TEST(TimerThread, ATimerJobCompletesAUnitOneshotThatATaskAwaits) {
  vesk_async::testing::TestExecutor executor;
  warm_up(vesk_async::timer_thread::timers());
  std::vector<std::string> log;
  const Clock::time_point before = Clock::now();
  executor.spawn(sleep_then(60ms, log, "slow"));
  executor.spawn(sleep_then(1ms, log, "quick"));
  const Clock::time_point after = Clock::now();
  EXPECT_TRUE(executor.run_until([&] { return log.size() == 2; }));
  if (after + 1ms < before + 60ms) {
    EXPECT_EQ(log, (std::vector<std::string>{"quick", "slow"}));
  }
}

}  // namespace
