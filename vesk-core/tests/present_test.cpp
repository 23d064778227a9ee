// Main-thread tasks over the recording platform's main queue. Each test runs on a thread of its
// own, so its executor starts fresh (ids from 1, not shut down).
#include "support/main_queue.hpp"

#include <vesk_core/logging.hpp>
#include <vesk_core/present.hpp>

#include <vesk_async/branch.hpp>
#include <vesk_async/oneshot.hpp>
#include <vesk_async/task.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/tasks.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace present = vesk_core::present;
using present::TaskHandle;
using vesk_async::Task;
using vesk_core::testing::MainQueue;
using vesk_reactive::testing::on_fresh_thread;

// Counts contained failures when this binary's observer is ours (the observer is set once per
// process); -1 otherwise.
std::atomic<int> g_contained{0};
bool observing() {
  // The static runs the registration once and keeps its answer. When another observer was there
  // first the answer is false, and the tests skip their counts instead of failing.
  static const bool ours =
      vesk_core::set_contained_panic_observer([] { g_contained.fetch_add(1); });
  return ours;
}

// An awaitable that waits until the test wakes the waker it took; counts its resumes.
struct Gate {
  struct State {
    vesk_async::Waker waker;
    int suspended = 0;
    int resumed = 0;
  };
  // Shared, so that the copy of a Gate moved into a coroutine and the one kept by the test see the
  // same waker and counts.
  std::shared_ptr<State> state = std::make_shared<State>();

  auto wait() {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const { return false; }
      void await_suspend(std::coroutine_handle<> handle) {
        // Each suspension replaces the stored waker, so open() wakes the latest one. A test that
        // needs an earlier waker has to copy it first.
        state->waker = vesk_async::current_waker(handle);
        ++state->suspended;
      }
      void await_resume() const { ++state->resumed; }
    };
    return Awaiter{state};
  }
  // Waking does not resume the coroutine here; the test still has to run the main queue. The waker
  // may also be used after its task has ended.
  void open() const { state->waker.wake(); }
};

// Sets its flag when destroyed (the coroutine frame that owns it is gone).
struct DropFlag {
  std::shared_ptr<bool> dropped;
  explicit DropFlag(std::shared_ptr<bool> flag) : dropped(std::move(flag)) {}
  // Moving empties the source, so a moved-from DropFlag does not set the flag early; the
  // destructor checks for that.
  DropFlag(DropFlag&& other) noexcept : dropped(std::move(other.dropped)) {}
  ~DropFlag() {
    if (dropped) *dropped = true;
  }
};

Task<void> forever(Gate gate, std::shared_ptr<bool> dropped) {
  // The flag moves into a local of the frame. The loop has no exit, so destroying the frame is the
  // one way for the flag to be set.
  DropFlag flag(std::move(dropped));
  while (true) co_await gate.wait();
}

TEST(Executor, ReadyTasksFinishInsideTaskAndIdsCountFromOne) {
  on_fresh_thread([] {
    MainQueue queue;
    int ran = 0;
    // A coroutine reaches a lambda's captures through the lambda object, which its frame does not
    // own. That works here because quick outlives both tasks; the coroutines below that stay
    // suspended get their state as parameters instead.
    auto quick = [&ran]() -> Task<void> {
      ++ran;
      co_return;
    };
    const TaskHandle first = present::task(quick());
    // The first step runs inside task(), before it returns the handle.
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(first.id(), 1u);
    EXPECT_TRUE(first.is_finished());
    const TaskHandle second = present::task(quick());
    EXPECT_EQ(second.id(), 2u);
    // A handle without a task counts as finished, so a caller can test one that was not set.
    EXPECT_TRUE(TaskHandle().is_finished());
    EXPECT_EQ(queue.pending(), 0u);
  });
}

TEST(Executor, AOneshotValueResumesTheTaskOnALaterMainQueueTurn) {
  on_fresh_thread([] {
    MainQueue queue;
    auto [deliver, receiver] = vesk_async::oneshot<int>();
    int got = 0;
    auto waiting = [](vesk_async::Oneshot<int> rx, int& out) -> Task<void> {
      auto value = co_await rx;
      out = value.value_or(-1);
    };
    const TaskHandle handle = present::task(waiting(std::move(receiver), got));
    EXPECT_FALSE(handle.is_finished());
    // The join makes sure that the send is over before the check below, so a got of 0 cannot
    // merely mean that the other thread was late.
    std::thread([tx = std::move(deliver)]() mutable { std::move(tx).send(42); }).join();
    EXPECT_EQ(got, 0) << "a wake never resumes the task on the waking thread";
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(handle.is_finished());
  });
}

TEST(Executor, ATaskThatWakesItselfRunsAgainOnALaterTurnNotRecursively) {
  on_fresh_thread([] {
    MainQueue queue;
    int steps = 0;
    struct WakeSelf {
      bool await_ready() const { return false; }
      // Wakes before the suspension is complete, while the task's step is still on the stack.
      // Resuming it right here would enter a coroutine that is still running.
      void await_suspend(std::coroutine_handle<> handle) {
        vesk_async::current_waker(handle).wake();
      }
      void await_resume() const {}
    };
    auto body = [](int& count) -> Task<void> {
      ++count;
      co_await WakeSelf{};
      ++count;
    };
    const TaskHandle handle = present::task(body(steps));
    EXPECT_EQ(steps, 1);
    // The wake has become one queued job, and the task goes on when that job runs.
    EXPECT_EQ(queue.pending(), 1u);
    queue.run_ready();
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(handle.is_finished());
  });
}

TEST(Executor, AWakeServedByANestedLoopWhileTheTaskRunsRerunsItAtOnce) {
  on_fresh_thread([] {
    MainQueue queue;
    int steps = 0;
    // Wakes its own suspension and then spins the main queue before the task has suspended,
    // as a modal loop inside a step would.
    struct WakeAndSpin {
      MainQueue& queue;
      bool await_ready() const { return false; }
      void await_suspend(std::coroutine_handle<> handle) {
        vesk_async::current_waker(handle).wake();
        // The nested run takes the wake's job off the queue while the task cannot be resumed. The
        // wake must be remembered, or the task would hang with no job left to continue it.
        EXPECT_EQ(queue.run_ready(), 1u);
      }
      void await_resume() const {}
    };
    auto body = [](int& count, MainQueue& q) -> Task<void> {
      ++count;
      co_await WakeAndSpin{q};
      ++count;
    };
    const TaskHandle handle = present::task(body(steps, queue));
    EXPECT_EQ(steps, 2) << "the outer step ran the task again when it suspended";
    EXPECT_TRUE(handle.is_finished());
    EXPECT_EQ(queue.pending(), 0u);
  });
}

TEST(Executor, AStaleWakeDoesNotResumeALaterSuspension) {
  on_fresh_thread([] {
    MainQueue queue;
    Gate first;
    Gate second;
    auto body = [](Gate a, Gate b) -> Task<void> {
      co_await a.wait();
      co_await b.wait();
    };
    const TaskHandle handle = present::task(body(first, second));
    // Copied before the task moves on: it belongs to the wait on the first gate.
    const vesk_async::Waker stale = first.state->waker;
    first.open();
    queue.run_ready();
    EXPECT_EQ(first.state->resumed, 1);
    EXPECT_EQ(second.state->suspended, 1);
    // The task is alive and suspended, but at another point. A waker therefore has to be tied to
    // its suspension and not just to its task, or this wake would end the wait on the second gate
    // too early.
    stale.wake();
    queue.run_ready();
    EXPECT_EQ(second.state->resumed, 0);
    EXPECT_FALSE(handle.is_finished());
    second.open();
    queue.run_ready();
    EXPECT_TRUE(handle.is_finished());
  });
}

TEST(Executor, AbortDropsASuspendedTaskAtOnceAndItsLaterWakesDoNothing) {
  on_fresh_thread([] {
    MainQueue queue;
    Gate gate;
    auto dropped = std::make_shared<bool>(false);
    const TaskHandle handle = present::task(forever(gate, dropped));
    EXPECT_FALSE(handle.is_finished());
    handle.abort();
    // The frame is destroyed inside abort(), with no turn of the main queue in between.
    EXPECT_TRUE(*dropped);
    EXPECT_TRUE(handle.is_finished());
    gate.open();
    // The gate still holds a waker for the dropped task. Waking it posts a job as usual, and the
    // job finds no task to resume.
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(gate.state->resumed, 0);
    handle.abort();  // a second abort does nothing
  });
}

// A main-thread task's branch is a main-thread task of its own: it goes on at its own wakes, its
// value reaches the task awaiting it, and dropping it unended aborts it.
TEST(Executor, ABranchOfAMainThreadTaskRunsBesideItAndIsAbortedWhenDropped) {
  on_fresh_thread([] {
    MainQueue queue;
    Gate branch_gate;
    Gate task_gate;
    auto dropped = std::make_shared<bool>(false);
    int got = 0;
    auto body = [](Gate mine, Gate theirs, std::shared_ptr<bool> dropped,
                   int& out) -> Task<void> {
      auto value = [](Gate gate) -> Task<int> {
        co_await gate.wait();
        co_return 5;
      };
      // The branch starts at once and stops at its own gate. The second branch goes out of scope
      // unended in the block below, so it is already dropped when the task first suspends.
      vesk_async::Branch<int> answer = vesk_async::branch(value(theirs));
      { vesk_async::Branch<void> gone = vesk_async::branch(forever(Gate{}, dropped)); }
      co_await mine.wait();
      auto result = co_await answer;
      out = result.value_or(-1);
    };
    const TaskHandle handle = present::task(body(task_gate, branch_gate, dropped, got));
    EXPECT_TRUE(*dropped);
    EXPECT_TRUE(vesk_async::branch_running());
    branch_gate.open();
    // One job, the branch's: it runs to its end and keeps its 5 until the task asks for it, as the
    // task is still held by its own gate.
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(branch_gate.state->resumed, 1) << "the branch went on while the task waited";
    EXPECT_EQ(got, 0);
    task_gate.open();
    queue.run_ready();
    // The branch ended before it was awaited, and its value still arrives; -1 would mean that it
    // ended without one.
    EXPECT_EQ(got, 5);
    EXPECT_TRUE(handle.is_finished());
    EXPECT_FALSE(vesk_async::branch_running());
  });
}

TEST(Executor, ATaskAbortingItselfIsDroppedWhenItsStepSuspends) {
  on_fresh_thread([] {
    MainQueue queue;
    Gate gate;
    Gate never;
    auto dropped = std::make_shared<bool>(false);
    // The handle exists only once task() has returned, so the body gets a shared slot that is
    // filled in afterwards. The first gate keeps the body from reading the slot too early.
    auto self = std::make_shared<TaskHandle>();
    bool went_on = false;
    auto body = [](Gate a, Gate b, std::shared_ptr<TaskHandle> me, std::shared_ptr<bool> flag,
                   bool& after) -> Task<void> {
      DropFlag owned(std::move(flag));
      co_await a.wait();
      // The frame cannot be destroyed while it is running, so the abort is noted and carried out
      // when the step suspends at the second gate, which is not opened.
      me->abort();
      after = true;
      co_await b.wait();
    };
    *self = present::task(body(gate, never, self, dropped, went_on));
    gate.open();
    queue.run_ready();
    EXPECT_TRUE(went_on) << "aborting does not interrupt the running step";
    EXPECT_TRUE(*dropped);
    EXPECT_TRUE(self->is_finished());
  });
}

TEST(Executor, AFailingStepEndsTheTaskAndIsReportedAsContained) {
  on_fresh_thread([] {
    MainQueue queue;
    const bool counting = observing();
    // The counter is shared by the whole process, so the test compares against its value at the
    // start.
    const int before = g_contained.load();
    vesk_log::Capture capture;
    Gate gate;
    auto failing = [](Gate g) -> Task<void> {
      co_await g.wait();
      throw std::runtime_error("sync round failed");
    };
    const TaskHandle later = present::task(failing(gate));
    gate.open();
    queue.run_ready();
    EXPECT_TRUE(later.is_finished()) << "a failed task leaves the table";
    // Failing in its first step, inside task(): the caller is not unwound.
    auto at_once = []() -> Task<void> {
      // The co_return after the throw is not reached, but it makes the lambda a coroutine. Without
      // it the exception would leave the call of at_once() itself, before task() had anything to
      // contain.
      throw std::logic_error("bad start");
      co_return;
    };
    const TaskHandle first = present::task(at_once());
    EXPECT_TRUE(first.is_finished());
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ::testing::ElementsAre(::testing::EndsWith("Cause: sync round failed"),
                                       ::testing::EndsWith("Cause: bad start")));
    if (counting) {
      EXPECT_EQ(g_contained.load() - before, 2);
    }
    // Later wakes of the failed task do nothing.
    gate.open();
    EXPECT_EQ(queue.run_ready(), 1u);
    EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 2u);
  });
}

// A future whose destruction fails, as a future whose drop fails at shut-down.
struct FailsWhenDropped {
  bool armed = true;
  FailsWhenDropped() = default;
  // Disarms the source, so that of all the moved instances just the final one throws.
  FailsWhenDropped(FailsWhenDropped&& other) noexcept : armed(std::exchange(other.armed, false)) {}
  // Destructors are noexcept unless declared otherwise, and a throw out of one would then end the
  // process.
  ~FailsWhenDropped() noexcept(false) {
    if (armed) throw std::runtime_error("drop failed");
  }
  bool await_ready() const { return false; }
  // Keeps no waker, so the task stays suspended until it is dropped.
  void await_suspend(std::coroutine_handle<>) const {}
  void await_resume() const {}
};

TEST(Executor, ShutdownDropsEveryTaskContainsFailingDropsAndRefusesNewTasks) {
  on_fresh_thread([] {
    MainQueue queue;
    const bool counting = observing();
    const int before = g_contained.load();
    vesk_log::Capture capture;
    auto first = std::make_shared<bool>(false);
    auto last = std::make_shared<bool>(false);
    const TaskHandle a = present::task(forever(Gate{}, first));
    // Called on the spot, so that the leak exemption covers this one task and not the rest of the
    // test.
    const TaskHandle failing = [] {
#if defined(__SANITIZE_ADDRESS__)
      // A frame whose destruction fails is never freed.
      __lsan::ScopedDisabler leak_expected;
#endif
      return present::task(FailsWhenDropped{});
    }();
    const TaskHandle b = present::task(forever(Gate{}, last));
    EXPECT_FALSE(failing.is_finished());

    // The failing task sits between two ordinary ones, so a shutdown that stopped at the failure
    // would leave the last flag unset.
    present::shutdown_tasks();
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*last);
    EXPECT_TRUE(a.is_finished() && b.is_finished() && failing.is_finished());
    EXPECT_THAT(
        capture.messages(vesk_log::Level::Warn),
        ::testing::ElementsAre("an async task panicked during shutdown; continuing task cleanup"));
    if (counting) {
      EXPECT_EQ(g_contained.load() - before, 1);
    }

    bool polled = false;
    auto marks = [](bool& flag) -> Task<void> {
      flag = true;
      co_return;
    };
    const TaskHandle refused = present::task(marks(polled));
    // Ids count from 1, so 0 marks a handle that no task stands behind. The refused coroutine does
    // not even run its first step.
    EXPECT_EQ(refused.id(), 0u);
    EXPECT_FALSE(polled);
    present::shutdown_tasks();  // once per run
    EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
  });
}

// A waker that counts its wakes.
struct CountingTarget final : vesk_async::WakeTarget {
  std::atomic<int> wakes{0};
  // The returned 1 matches the number given to the Waker in the test below, which polls by hand
  // without a coroutine.
  std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
  void wake(std::uint64_t) override { wakes.fetch_add(1); }
};

TEST(Sleep, AZeroDelayIsPendingOnItsFirstPollAndReadyAfterTheDelayedJob) {
  on_fresh_thread([] {
    MainQueue queue;
    auto target = std::make_shared<CountingTarget>();
    const vesk_async::Waker waker(target, 1);
    present::Sleep nap = present::sleep(0);
    // The first poll posts the delayed job. Even a delay of 0 needs a turn of the main queue
    // before the sleep is ready.
    EXPECT_FALSE(nap.poll(waker));
    EXPECT_FALSE(nap.poll(waker)) << "still pending until the delayed job runs";
    EXPECT_EQ(target->wakes.load(), 0);
    queue.run_ready();
    EXPECT_EQ(target->wakes.load(), 1) << "only the latest poll's waker is kept and woken once";
    EXPECT_TRUE(nap.poll(waker));
  });
}

TEST(Sleep, ASleepingTaskWakesOnceItsDelayHasPassedFromItsFirstPoll) {
  on_fresh_thread([] {
    MainQueue queue;
    // Starts the clock away from zero, so that a deadline taken as 5000 instead of 1000 + 5000 =
    // 6000 would show up as an early wake.
    queue.advance_ms(1000);
    int rounds = 0;
    auto loop = [](int& count) -> Task<void> {
      for (int i = 0; i < 3; ++i) {
        co_await present::sleep(5000);
        ++count;
      }
    };
    const TaskHandle handle = present::task(loop(rounds));
    // The clock is now at 5999, one millisecond short of the deadline.
    queue.advance_ms(4999);
    EXPECT_EQ(rounds, 0);
    queue.advance_ms(1);
    EXPECT_EQ(rounds, 1);
    // The second sleep starts at 6000 and is due at 11000, the third at 16000, which is exactly
    // where this advance ends. The queue has to run each job at its due time, since a sleep starts
    // when the one before it has ended.
    queue.advance_ms(10000);
    EXPECT_EQ(rounds, 3);
    EXPECT_TRUE(handle.is_finished());
  });
}

TEST(Sleep, AnAbortedSleepersDelayedJobStillRunsAndWakesNothing) {
  on_fresh_thread([] {
    MainQueue queue;
    bool woke = false;
    auto sleeper = [](bool& flag) -> Task<void> {
      co_await present::sleep(10);
      flag = true;
    };
    const TaskHandle handle = present::task(sleeper(woke));
    // Aborting drops the coroutine but does not take back the job already posted for the delay.
    handle.abort();
    EXPECT_EQ(queue.advance_ms(10), 2u) << "the delayed job, then the step its wake posted";
    EXPECT_FALSE(woke);
    EXPECT_EQ(queue.pending(), 0u);
  });
}

TEST(Executor, SpawnLocalThroughASpawnerThatStartsTasksHere) {
  on_fresh_thread([] {
    MainQueue queue;
    vesk_reactive::install_spawner([](Task<void> future) -> vesk_reactive::AbortTask {
      const TaskHandle handle = present::task(std::move(future));
      // The returned function holds a copy of the handle, so it can abort the task after the local
      // handle is gone.
      return [handle] { handle.abort(); };
    });
    Gate gate;
    auto dropped = std::make_shared<bool>(false);
    vesk_reactive::AbortTask abort = vesk_reactive::spawn_local(forever(gate, dropped));
    // spawn_local has already run the first step through the spawner, with no turn of the main
    // queue.
    EXPECT_EQ(gate.state->suspended, 1);
    abort();
    EXPECT_TRUE(*dropped);
  });
}

}  // namespace
