/*
 * Exercises the life of tasks on a test executor: first step, wait, wake, failure, abort and
 * awaiting one another. Most tests park a coroutine on the receiving half of a oneshot, send on
 * the other half, then call run_until_idle to carry the task on. Checks placed between those calls
 * pin down which one ran a step. Coroutines report through logs, flags and sums that the test owns
 * and they hold by reference, so these must outlive every step that touches them.
 */
#include <vesk_async/oneshot.hpp>
#include <vesk_async/task_set.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include "drop_flag.hpp"

#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vesk_async::Oneshot;
using vesk_async::Task;
using vesk_async::TaskHandle;
using vesk_async::testing::TestExecutor;
using vesk_async::test_support::Flag;
using vesk_async::test_support::hold_until_aborted;

Task<void> log_around_wait(std::vector<std::string>& log, Oneshot<void>& gate) {
  log.push_back("start");
  co_await gate;
  log.push_back("after wait");
}

TEST(TaskSet, SpawnRunsTheFirstStepAtOnceAndLaterStepsOnlyWhenWoken) {
  TestExecutor executor;
  auto [open, gate] = vesk_async::oneshot<void>();
  std::vector<std::string> log;
  TaskHandle handle = executor.spawn(log_around_wait(log, gate));
  EXPECT_EQ(log, std::vector<std::string>{"start"});
  EXPECT_FALSE(handle.is_finished());
  EXPECT_EQ(executor.run_until_idle(), 0u) << "nothing to do before the wake";
  std::move(open).send();
  EXPECT_EQ(log, std::vector<std::string>{"start"})
      << "a wake on the executor's thread also queues";
  executor.run_until_idle();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "after wait"}));
  EXPECT_TRUE(handle.is_finished());
}

Task<void> throw_at_once() {
  throw std::runtime_error("first step failed");
  // Never reached, but it makes this function a coroutine. Without it the throw would happen while
  // the argument of spawn is evaluated, before any task exists.
  co_return;
}

Task<void> throw_after_wait(Oneshot<void>& gate) {
  co_await gate;
  throw std::runtime_error("later step failed");
}

TEST(TaskSet, WhatEscapesATaskReachesWhoeverRanTheStep) {
  TestExecutor executor;
  // The first step runs inside spawn, so its exception leaves through spawn and no handle is
  // returned.
  EXPECT_THAT([&] { executor.spawn(throw_at_once()); },
              testing::ThrowsMessage<std::runtime_error>("first step failed"));
  EXPECT_EQ(executor.tasks(), 0u);

  auto [open, gate] = vesk_async::oneshot<void>();
  TaskHandle handle = executor.spawn(throw_after_wait(gate));
  std::move(open).send();
  // The send before this only queued the task; the failing step runs here, so the exception comes
  // out here.
  EXPECT_THAT([&] { executor.run_until_idle(); },
              testing::ThrowsMessage<std::runtime_error>("later step failed"));
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(executor.tasks(), 0u);
}

Task<void> abort_self(TaskHandle& self, Oneshot<void>& gate, bool& reached_end) {
  // This wait lets spawn return and the test store the handle in self. An abort in the first step
  // would act on the still empty handle.
  co_await gate;
  self.abort();
  co_await gate;  // already taken: Dropped at once, no suspension
  reached_end = true;
}

TEST(TaskSet, ATaskThatAbortsItselfIsDestroyedAfterItsStep) {
  TestExecutor executor;
  auto [open, gate] = vesk_async::oneshot<void>();
  TaskHandle self;
  bool reached_end = false;
  // The coroutine takes self by reference, so it sees the handle assigned here once it is woken.
  self = executor.spawn(abort_self(self, gate, reached_end));
  std::move(open).send();
  executor.run_until_idle();
  EXPECT_TRUE(reached_end) << "the step in progress runs on";
  EXPECT_TRUE(self.is_finished());
  EXPECT_EQ(executor.tasks(), 0u);
}



TEST(TaskSet, AbortAndAbortAllDestroyWaitingTasks) {
  TestExecutor executor;
  // The sending halves are kept but never used, so neither wait can end by itself and only an
  // abort can destroy the tasks.
  auto [keep_a, never_a] = vesk_async::oneshot<void>();
  auto [keep_b, never_b] = vesk_async::oneshot<void>();
  bool a_destroyed = false;
  bool b_destroyed = false;
  TaskHandle a = executor.spawn(hold_until_aborted(Flag(&a_destroyed), never_a));
  // The returned handle is discarded, yet the count of 2 below shows that the task lives on
  // without it.
  executor.spawn(hold_until_aborted(Flag(&b_destroyed), never_b));
  EXPECT_EQ(executor.tasks(), 2u);
  a.abort();
  EXPECT_TRUE(a_destroyed);
  EXPECT_FALSE(b_destroyed);
  a.abort();  // again: nothing
  executor.task_set().abort_all();
  EXPECT_TRUE(b_destroyed);
  EXPECT_EQ(executor.tasks(), 0u);
}

Task<void> spawn_child(TestExecutor& executor, std::vector<std::string>& log, Oneshot<void>& gate) {
  log.push_back("parent before");
  // The child's first step runs before spawn returns, which puts "start" between the two parent
  // entries. The child then outlives this coroutine, so it borrows the test's log and gate, not
  // locals of this frame.
  executor.spawn(log_around_wait(log, gate));
  log.push_back("parent after");
  co_return;
}

TEST(TaskSet, ATaskCanSpawnAnotherWhoseFirstStepRunsInside) {
  TestExecutor executor;
  auto [open, gate] = vesk_async::oneshot<void>();
  std::vector<std::string> log;
  executor.spawn(spawn_child(executor, log, gate));
  EXPECT_EQ(log, (std::vector<std::string>{"parent before", "start", "parent after"}));
  std::move(open).send();
  executor.run_until_idle();
  EXPECT_EQ(log.back(), "after wait");
}

Task<void> nothing() {
  co_return;
}

TEST(TaskSet, SpawningOrAbortingOffItsThreadIsFatal) {
  TestExecutor executor;
  auto [keep, never] = vesk_async::oneshot<void>();
  bool destroyed = false;
  TaskHandle handle = executor.spawn(hold_until_aborted(Flag(&destroyed), never));
  std::string spawn_error;
  std::string abort_error;
  // Each call has its own try block, so the abort is still attempted after the spawn throws. An
  // exception leaving the thread's function would terminate the process.
  std::thread other([&] {
    try {
      executor.spawn(nothing());
    } catch (const vesk::FatalError& error) {
      spawn_error = error.what();
    }
    try {
      handle.abort();
    } catch (const vesk::FatalError& error) {
      abort_error = error.what();
    }
  });
  // Joining first makes the strings written by the other thread readable here without a lock.
  other.join();
  EXPECT_EQ(spawn_error, "vesk-async: a task is spawned off the thread of its task set");
  EXPECT_EQ(abort_error, "vesk-async: a task is aborted off the thread of its task set");
  EXPECT_FALSE(destroyed);
}

Task<int> answer() {
  co_return 42;
}

Task<void> await_twice(Task<int> task, std::vector<std::string>& log) {
  log.push_back(std::to_string(co_await std::move(task)));
  // The first await emptied the task, so this one throws before push_back runs and the log keeps
  // only "42".
  log.push_back(std::to_string(co_await std::move(task)));
}

TEST(TaskSet, AwaitingATaskConsumesIt) {
  TestExecutor executor;
  std::vector<std::string> log;
  EXPECT_THAT([&] { executor.spawn(await_twice(answer(), log)); },
              testing::ThrowsMessage<vesk::FatalError>("vesk-async: awaited an empty task"));
  EXPECT_EQ(log, std::vector<std::string>{"42"});
}

}  // namespace

namespace {

Task<int> ends_at_once(int n) { co_return n; }

Task<int> ends_after_wait(Oneshot<void>& gate, int n) {
  co_await gate;
  co_return n;
}

Task<void> sum_of_many(long& sum) {
  // The remainders repeat 0, 1, 2: 333,333 full rounds add 3 each, and the last n, 999,999, adds
  // 0, which gives 999,999.
  for (int n = 0; n < 1'000'000; ++n) sum += co_await ends_at_once(n % 3);
}

Task<void> await_a_waiting_task(Oneshot<void>& gate, std::vector<int>& got) {
  got.push_back(co_await ends_at_once(1));
  got.push_back(co_await ends_after_wait(gate, 2));
  got.push_back(co_await ends_at_once(3));
}

// A million awaited tasks that end at once run in one step without growing the stack (each used
// to nest the next, which overflowed the stack in unoptimised builds); a task that waits still
// resumes the task awaiting it when it ends.
TEST(TaskSet, AwaitedTasksThatEndAtOnceGrowNoStackAndWaitingOnesResumeTheirAwaiter) {
  TestExecutor executor;
  long sum = 0;
  TaskHandle many = executor.spawn(sum_of_many(sum));
  // Finished without run_until_idle: no await in the loop suspended, so spawn ran all of it.
  EXPECT_TRUE(many.is_finished());
  EXPECT_EQ(sum, 999'999L);

  auto [open, gate] = vesk_async::oneshot<void>();
  std::vector<int> got;
  TaskHandle waiting = executor.spawn(await_a_waiting_task(gate, got));
  // The second awaited task is parked on the gate and holds its awaiter with it, so only the 1 has
  // arrived.
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_FALSE(waiting.is_finished());
  std::move(open).send();
  executor.run_until_idle();
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(waiting.is_finished());
}

}  // namespace
