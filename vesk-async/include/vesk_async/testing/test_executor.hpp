// A single-threaded executor for tests, driven by hand: the constructing thread plays the main
// thread, tasks are spawned on it, and wakes from any thread queue resume closures that run only
// when the test calls run_until_idle or run_until on that thread.
#pragma once

#include <vesk_async/task.hpp>
#include <vesk_async/task_set.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace vesk_async::testing {

class TestExecutor {
 public:
  TestExecutor();
  // Aborts the remaining tasks and drops the closures still queued. Posting afterwards (a
  // background thread waking late) is harmless: the closure is dropped unrun.
  ~TestExecutor();
  TestExecutor(const TestExecutor&) = delete;
  TestExecutor& operator=(const TestExecutor&) = delete;

  // Callable from any thread: queues `job` for the executor's thread; never runs it inline.
  void post(std::move_only_function<void()> job) const;
  // A post hook bound to this executor's queue (what a TaskSet or a poster wants).
  PostHook post_hook() const;

  // Spawns on the executor's task set: the task runs at once up to its first suspension.
  TaskHandle spawn(Task<void> task);

  // Runs queued closures on the calling (executor's) thread, including those queued meanwhile,
  // until the queue is empty. Returns how many ran. What a closure throws propagates; the rest
  // stays queued.
  std::size_t run_until_idle();

  // Runs queued closures as they arrive until `done()` holds; false when `limit` passed first.
  // The limit only guards a test against hanging; it is not a speed check.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Closures queued and not yet run.
  std::size_t queued() const;
  // Tasks neither finished nor aborted.
  std::size_t tasks() const;
  TaskSet& task_set() { return tasks_; }
  std::thread::id thread() const { return thread_; }

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::thread::id thread_;
  TaskSet tasks_;
};

}  // namespace vesk_async::testing
