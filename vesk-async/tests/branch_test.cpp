#include <vesk_async/branch.hpp>
#include <vesk_async/oneshot.hpp>
#include <vesk_async/task_set.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include "drop_flag.hpp"

#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace branch_cases {

using vesk_async::Branch;
using vesk_async::Oneshot;
using vesk_async::Task;
using vesk_async::TaskHandle;
using vesk_async::testing::TestExecutor;
using vesk_async::test_support::Flag;
using vesk_async::test_support::hold_until_aborted;

Task<int> wait_then(std::vector<std::string>& log, Oneshot<void>& gate, int value) {
  log.push_back("branch starts");
  co_await gate;
  log.push_back("branch ends");
  co_return value;
}

Task<int> at_once(int value) {
  co_return value;
}

// The branch and the task that started it each go on at their own wakes; the task then awaits
// the branch's value.
TEST(Branch, RunsBesideTheTaskThatStartedItWhichAwaitsItsValue) {
  TestExecutor executor;
  auto [open_task, task_gate] = vesk_async::oneshot<void>();
  auto [open_branch, branch_gate] = vesk_async::oneshot<void>();
  std::vector<std::string> log;
  std::optional<int> got;
  std::optional<int> ready_at_once;
  TaskHandle handle = executor.spawn([](std::vector<std::string>& log, Oneshot<void>& mine,
                                        Oneshot<void>& theirs, std::optional<int>& got,
                                        std::optional<int>& ready) -> Task<void> {
    Branch<int> waiting = vesk_async::branch(wait_then(log, theirs, 7));
    Branch<int> ended = vesk_async::branch(at_once(3));
    log.push_back("task waits");
    co_await mine;
    log.push_back("task goes on");
    auto first = co_await ended;
    if (first) ready = *first;
    auto second = co_await waiting;
    if (second) got = *second;
  }(log, task_gate, branch_gate, got, ready_at_once));
  EXPECT_EQ(log, (std::vector<std::string>{"branch starts", "task waits"}));
  EXPECT_EQ(executor.tasks(), 2u);
  EXPECT_TRUE(vesk_async::branch_running());
  std::move(open_task).send();
  executor.run_until_idle();
  EXPECT_EQ(log, (std::vector<std::string>{"branch starts", "task waits", "task goes on"}));
  EXPECT_EQ(ready_at_once, 3);
  EXPECT_FALSE(got.has_value());
  std::move(open_branch).send();
  executor.run_until_idle();
  EXPECT_EQ(log.back(), "branch ends");
  EXPECT_EQ(got, 7);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(executor.tasks(), 0u);
  EXPECT_FALSE(vesk_async::branch_running());
}


// A branch dropped before it ends is aborted with what it owns, and so is every branch of a task
// that is aborted; a wake that comes later finds nothing to resume.
TEST(Branch, ABranchDroppedOrLeftByAnAbortedTaskIsAborted) {
  TestExecutor executor;
  auto [wake_dropped, never_dropped] = vesk_async::oneshot<void>();
  auto [wake_left, never_left] = vesk_async::oneshot<void>();
  auto [resume, gate] = vesk_async::oneshot<void>();
  bool dropped = false;
  bool left = false;
  TaskHandle handle = executor.spawn([](Flag dropped, Flag left, Oneshot<void>& never_dropped,
                                        Oneshot<void>& never_left,
                                        Oneshot<void>& gate) -> Task<void> {
    {
      Branch<void> gone =
          vesk_async::branch(hold_until_aborted(std::move(dropped), never_dropped));
    }
    Branch<void> kept = vesk_async::branch(hold_until_aborted(std::move(left), never_left));
    co_await gate;
    co_await kept;
  }(Flag(&dropped), Flag(&left), never_dropped, never_left, gate));
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(left);
  EXPECT_EQ(executor.tasks(), 2u);
  std::move(wake_dropped).send();
  executor.run_until_idle();
  handle.abort();
  EXPECT_TRUE(left);
  EXPECT_EQ(executor.tasks(), 0u);
  EXPECT_FALSE(vesk_async::branch_running());
  std::move(wake_left).send();
  std::move(resume).send();
  executor.run_until_idle();
  EXPECT_EQ(executor.tasks(), 0u);
}

// A task awaiting its branch when the set shuts down: both go, in whichever order the set takes
// them, and the wake the branch's end sends resumes nothing.
TEST(Branch, ATaskAwaitingItsBranchGoesWithItAtShutDown) {
  TestExecutor executor;
  auto [keep, never] = vesk_async::oneshot<void>();
  bool destroyed = false;
  std::optional<bool> dropped;
  executor.spawn([](Flag flag, Oneshot<void>& never, std::optional<bool>& dropped) -> Task<void> {
    Branch<void> held = vesk_async::branch(hold_until_aborted(std::move(flag), never));
    auto result = co_await held;
    dropped = !result.has_value();
  }(Flag(&destroyed), never, dropped));
  EXPECT_EQ(executor.tasks(), 2u);
  // Aborting every task of the set takes them one by one, in no set order: whichever goes first,
  // nothing is resumed and nothing is left.
  executor.task_set().abort_all();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(executor.tasks(), 0u);
  executor.run_until_idle();
  EXPECT_FALSE(dropped.has_value());
}

TEST(Branch, ABranchOutsideATaskIsFatal) {
  EXPECT_THAT([] { (void)vesk_async::branch(at_once(1)); },
              testing::ThrowsMessage<vesk::FatalError>(
                  "vesk-async: a branch started outside a task"));
}

}  // namespace branch_cases
}  // namespace
