// Posting to the main thread, the delayed-job queue and local tasks: the hooks the launcher
// installs, stood in for by a hand-driven test executor and a recording delayed poster.
#include "delayed_internal.hpp"
#include "posting_internal.hpp"
#include "test_support.hpp"

#include <vesk_reactive/delayed.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/tasks.hpp>

#include <vesk_async/oneshot.hpp>
#include <vesk_async/testing/test_executor.hpp>
#include <vesk_async/timer_thread.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

namespace {

// What a delayed poster was handed, in order; the test delivers the fire closures itself, in
// whatever order the platform's timers would.
struct DelayedCalls {
  // Held while a call is appended, since a poster may be called from any thread. The tests read
  // `calls` without it, on the same thread that made the delayed posts and after those have
  // returned.
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, PostedJob>> calls;
};

// The installed closure and the caller share the record, so it lives as long as either needs it.
// Each call makes a record of its own, which lets a test tell which of two posters was used.
std::shared_ptr<DelayedCalls> install_recording_delayed_poster() {
  auto record = std::make_shared<DelayedCalls>();
  install_delayed_poster([record](std::uint32_t ms, PostedJob fire) {
    std::lock_guard lock(record->mutex);
    record->calls.emplace_back(ms, std::move(fire));
  });
  return record;
}

// A spawner over the test executor, the way the launcher's spawner uses the main executor.
void install_executor_spawner(vesk_async::testing::TestExecutor& executor) {
  // The executor is held by reference, so it must outlive every spawn made through this spawner.
  install_spawner([&executor](vesk_async::Task<void> task) -> AbortTask {
    vesk_async::TaskHandle handle = executor.spawn(std::move(task));
    return [handle] { handle.abort(); };
  });
}

// Resets on entry because the first poster installed stays in force, so one left by an earlier
// test would win over this test's own. Resets on exit so that no poster referring to a test's
// locals stays behind.
struct Fresh {
  Fresh() { detail::reset_posters_for_testing(); }
  ~Fresh() { detail::reset_posters_for_testing(); }
};

// The delayed-job queue's time, set by the test, starting at an arbitrary instant; the steady
// clock is back when it goes.
class ManualClock {
 public:
  ManualClock() {
    now_ = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    start_ = now_;
    // The lambda captures nothing and reaches the time only because `now_` is static. Two live
    // ManualClocks would therefore share one time, and the first to go would take the clock from
    // the other.
    delayed::detail::set_clock_for_testing([] { return now_; });
  }
  ~ManualClock() { delayed::detail::set_clock_for_testing(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Counts from the start instant, not from the current time: `advance_to(50)` after
  // `advance_to(70)` would turn the clock back.
  void advance_to(int ms) { now_ = start_ + std::chrono::milliseconds(ms); }

 private:
  static inline std::chrono::steady_clock::time_point now_;
  static inline std::chrono::steady_clock::time_point start_;
};

}  // namespace

REACTIVE_TEST(Posting, OnMainWithoutPosterStopsTheProgram) {
  Fresh fresh;
  EXPECT_FALSE(has_main_poster());
  EXPECT_THAT([] { on_main([] {}); },
              ThrowsMessage<vesk::FatalError>(
                  "vesk-reactive: no main poster installed (backend not started)"));
  EXPECT_FALSE(has_delayed_poster());
  EXPECT_THAT([] { on_main_delayed(5, [] {}); },
              ThrowsMessage<vesk::FatalError>(
                  "vesk-reactive: no delayed poster installed (backend not started)"));
  EXPECT_EQ(delayed::queued(), 0u) << "nothing is armed when there is no delayed poster";
}

REACTIVE_TEST(Posting, FirstInstalledPosterStaysInForce) {
  Fresh fresh;
  std::vector<std::string> seen;
  install_main_poster([&seen](PostedJob job) {
    seen.push_back("first");
    job();
  });
  install_main_poster([&seen](PostedJob job) {
    seen.push_back("second");
    job();
  });
  EXPECT_TRUE(has_main_poster());
  int ran = 0;
  on_main([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_THAT(seen, ElementsAre("first"));

  auto first = install_recording_delayed_poster();
  auto second = install_recording_delayed_poster();
  on_main_delayed(0, [] {});
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_EQ(second->calls.size(), 0u);
  // Delivering the fire closure takes the armed job out of the queue, so it does not linger there
  // after the test.
  std::move(first->calls[0].second)();
}

REACTIVE_TEST(Posting, ClosuresPostedFromAnyThreadRunOnTheMainThread) {
  Fresh fresh;
  vesk_async::testing::TestExecutor executor;
  install_main_poster(executor.post_hook());
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::thread worker([&] {
    on_main([&] { ran_on.push_back(std::this_thread::get_id()); });
    on_main([&] { ran_on.push_back(std::this_thread::get_id()); });
  });
  // The join makes both posts happen before the checks and lets `ran_on` be read without a lock. A
  // closure run directly on the worker would already show up here.
  worker.join();
  EXPECT_TRUE(ran_on.empty()) << "on_main returns at once; the closure runs later";
  EXPECT_EQ(executor.run_until_idle(), 2u);
  EXPECT_THAT(ran_on, ElementsAre(main, main));
}

REACTIVE_TEST(Delayed, DueJobsRunInDeadlineOrderWhicheverTimerFiresFirst) {
  Fresh fresh;
  struct Case {
    const char* what;
    bool later_timer_first;
    int fires_at_ms;  // when the first timer fires
    std::vector<std::string> ran_by_first;
  };
  // Both jobs are armed at 0 ms. The earlier timer firing at 8 has the limit max(8, 10) = 10, so
  // the 50 ms job waits; firing at 70 it has the limit 70 and takes both. The later timer firing
  // at 30 has the limit max(30, 50) = 50 and runs the 10 ms job before its own.
  const Case cases[] = {
      {"the earlier timer, on time", false, 10, {"10 ms"}},
      {"the earlier timer, between the deadlines", false, 12, {"10 ms"}},
      {"the earlier timer, a little early", false, 8, {"10 ms"}},
      {"the earlier timer, after both deadlines", false, 70, {"10 ms", "50 ms"}},
      {"the later timer, early", true, 30, {"10 ms", "50 ms"}},
      {"the later timer, on time", true, 50, {"10 ms", "50 ms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    auto poster = install_recording_delayed_poster();
    std::vector<std::string> ran;
    // Armed in the reverse of deadline order, so that running in arming order would fail the
    // checks.
    on_main_delayed(50, [&] { ran.push_back("50 ms"); });
    on_main_delayed(10, [&] { ran.push_back("10 ms"); });
    ASSERT_EQ(poster->calls.size(), 2u);
    EXPECT_EQ(poster->calls[0].first, 50u);
    EXPECT_EQ(poster->calls[1].first, 10u);
    PostedJob later = std::move(poster->calls[0].second);
    PostedJob earlier = std::move(poster->calls[1].second);
    // A timer's limit is the later of now and its own deadline: it runs its own job, and every
    // other job of this thread due by then, earliest first.
    clock.advance_to(c.fires_at_ms);
    std::move(c.later_timer_first ? later : earlier)();
    EXPECT_EQ(ran, c.ran_by_first);
    // The maximum keeps time from going back: a first firing at 8 moves on to 50, one at 70 stays
    // at 70.
    clock.advance_to(std::max(c.fires_at_ms, 50));
    std::move(c.later_timer_first ? earlier : later)();
    EXPECT_THAT(ran, ElementsAre("10 ms", "50 ms")) << "each job runs once";
    EXPECT_EQ(delayed::queued(), 0u);
    // Without this the next case's recorder would be ignored in favour of this one's, and its
    // count of two calls would fail.
    detail::reset_posters_for_testing();
  }
}

REACTIVE_TEST(Delayed, EqualDelaysRunInArmingOrderAndJobsMayArmJobs) {
  ManualClock clock;
  std::vector<int> ran;
  PostedJob first = delayed::arm(30, [&] { ran.push_back(1); });
  PostedJob second = delayed::arm(30, [&] {
    ran.push_back(2);
    // Armed while firing, with a deadline before the firing's limit: it joins this firing.
    PostedJob nested = delayed::arm(0, [&] { ran.push_back(3); });
    (void)nested;  // its own timer would find it gone
  });
  PostedJob late = delayed::arm(60'000, [&] { ran.push_back(4); });
  // The clock has not moved, so the limit is this job's own deadline, 30. The first job shares
  // that deadline and was armed earlier, so it runs before the second; the job at 60'000 stays
  // queued.
  std::move(second)();
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
  std::move(first)();
  EXPECT_THAT(ran, ElementsAre(1, 2, 3)) << "a fire closure whose job already ran runs nothing";
  std::move(late)();
  EXPECT_THAT(ran, ElementsAre(1, 2, 3, 4)) << "a fire closure always runs its own job";
  EXPECT_EQ(delayed::queued(), 0u);
}

REACTIVE_TEST(Delayed, JobsOfAnotherThreadRunOnlyThroughTheirOwnFireClosure) {
  std::atomic<int> other_ran{0};
  PostedJob other_fire;
  // Joined within the statement, so `other_fire` is set before it is read, and the arming thread
  // has ended while its job still waits.
  std::thread([&] { other_fire = delayed::arm(0, [&] { other_ran.fetch_add(1); }); }).join();
  int own_ran = 0;
  PostedJob own = delayed::arm(0, [&] { ++own_ran; });
  std::move(own)();
  EXPECT_EQ(own_ran, 1);
  EXPECT_EQ(other_ran.load(), 0) << "due, but armed on another thread";
  // The job is tied to its fire closure, not to the calling thread: this thread can run it
  // although its own firing passed it over.
  std::move(other_fire)();
  EXPECT_EQ(other_ran.load(), 1);
}

REACTIVE_TEST(Delayed, AFailingJobPropagatesAndLeavesTheQueueUsable) {
  ManualClock clock;
  std::vector<int> ran;
  PostedJob failing = delayed::arm(0, [] { throw std::runtime_error("job failed"); });
  PostedJob after = delayed::arm(40'000, [&] { ran.push_back(2); });
  EXPECT_THROW(std::move(failing)(), std::runtime_error);
  // The job that threw has left the queue; the one left is `after`, whose deadline of 40'000 lies
  // past the failed firing's limit of 0.
  EXPECT_EQ(delayed::queued(), 1u);
  PostedJob next = delayed::arm(0, [&] { ran.push_back(1); });
  std::move(next)();
  std::move(after)();
  EXPECT_THAT(ran, ElementsAre(1, 2));
}

REACTIVE_TEST(Tasks, SpawnLocalWithoutSpawnerStopsTheProgram) {
  EXPECT_THAT(
      [] { (void)spawn_local([]() -> vesk_async::Task<void> { co_return; }()); },
      ThrowsMessage<vesk::FatalError>("vesk-reactive: no spawner installed (backend not started)"));
}

namespace {

// Lives in a coroutine's frame, so its destructor reports the end of the frame, whether the body
// finished or was destroyed while suspended.
struct Flag {
  bool* set;
  ~Flag() { *set = true; }
};

// The receiver is taken by value so that the frame owns it across the suspension. The pointers
// refer to the test's locals, which must outlive the task.
vesk_async::Task<void> await_value(vesk_async::Oneshot<int> rx, std::vector<int>* seen,
                                   std::vector<std::thread::id>* threads, bool* destroyed) {
  Flag flag{destroyed};
  auto result = co_await rx;
  threads->push_back(std::this_thread::get_id());
  // -1 stands for a wait that ended without a value, so it cannot pass for the values sent, 42 and
  // 7.
  seen->push_back(result ? *result : -1);
}

}  // namespace

REACTIVE_TEST(Tasks, FuturesRunAsMainThreadTasksFedByBackgroundWork) {
  vesk_async::testing::TestExecutor executor;
  install_executor_spawner(executor);
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  bool destroyed = false;
  auto [tx, rx] = vesk_async::oneshot<int>();
  AbortTask abort = spawn_local(await_value(std::move(rx), &seen, &threads, &destroyed));
  EXPECT_EQ(executor.tasks(), 1u) << "the task ran up to its first suspension";
  // The value is sent from the timer's thread, while the thread recorded after the await must be
  // the one that drives the executor.
  vesk_async::timer_thread::schedule(std::chrono::milliseconds(1),
                                     [tx = std::move(tx)]() mutable { std::move(tx).send(42); });
  // `seen` is filled by the coroutine's last statement, with no suspension after it, so the
  // frame's locals are gone by the checks below.
  ASSERT_TRUE(executor.run_until([&] { return !seen.empty(); }));
  EXPECT_THAT(seen, ElementsAre(42));
  EXPECT_THAT(threads, ElementsAre(std::this_thread::get_id()));
  EXPECT_TRUE(destroyed);
  abort();  // finished already: nothing happens
  EXPECT_EQ(executor.tasks(), 0u);
}

REACTIVE_TEST(Tasks, TheAbortClosureDestroysTheTask) {
  vesk_async::testing::TestExecutor executor;
  install_executor_spawner(executor);
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  bool destroyed = false;
  auto [tx, rx] = vesk_async::oneshot<int>();
  AbortTask abort = spawn_local(await_value(std::move(rx), &seen, &threads, &destroyed));
  EXPECT_FALSE(destroyed);
  abort();
  EXPECT_TRUE(destroyed) << "aborting destroys the coroutine and what it owns";
  EXPECT_EQ(executor.tasks(), 0u);
  // The receiver went with the coroutine, so this send has nobody to wake; running the executor
  // afterwards would expose a stray resume.
  std::move(tx).send(7);
  executor.run_until_idle();
  EXPECT_TRUE(seen.empty()) << "a value delivered after the abort resumes nothing";
}

REACTIVE_TEST(Tasks, TheLastInstalledSpawnerWinsAndRunsWithTheRuntimeReleased) {
  std::vector<std::string> used;
  install_spawner([&](vesk_async::Task<void>) -> AbortTask {
    used.push_back("first");
    return [] {};
  });
  // Unlike the posters, a later spawner replaces the earlier one, so a test can install its own
  // without a reset.
  install_spawner([&](vesk_async::Task<void> task) -> AbortTask {
    used.push_back("second");
    // Creating and reading a signal both enter the runtime, which is fatal while it is in use, so
    // a spawner called with the runtime held would fail here.
    Signal<int> probe{1};  // the runtime is free while the spawner runs
    EXPECT_EQ(probe.get_untracked(), 1);
    EXPECT_TRUE(static_cast<bool>(task));
    return [] {};
  });
  spawn_local([]() -> vesk_async::Task<void> { co_return; }())();
  EXPECT_THAT(used, ElementsAre("second"));
}
