// TaskSet: the tasks of one thread's executor (the main thread's, or a test's), started, woken,
// resumed and aborted on that thread. Background work reaches them only through wakers.
//
// Spawning. A task is a Task<void> coroutine. TaskSet::spawn, called on the executor's thread,
// registers it and runs its first step at once, up to its first real suspension; the returned
// TaskHandle aborts it later (destroying the coroutine and everything it owns). The application
// installs a spawner that hands futures to the main thread's TaskSet; tests use the TaskSet of
// vesk_async::testing::TestExecutor, which they drive by hand.
//
// Waking. An awaitable that has to wait (a Oneshot whose value has not come yet) takes the
// running task's waker in await_suspend (current_waker) and stores it where the producer will
// find it. The producer calls wake() on any thread; the waker never resumes anything itself: it
// hands a resume closure to the set's post hook, and the closure runs later on the executor's
// thread, where the task resumes exactly at the suspension the waker names (a stale or repeated
// wake is ignored, and so is a wake for an aborted task). So a task always runs on its executor's
// thread, never on the thread that delivered its value.
#pragma once

#include <vesk_async/task.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace vesk_async {

// Queues a closure to run on the executor's thread. Must be callable from any thread and must
// never run the closure inline. A closure it drops unrun simply leaves its task waiting.
using PostHook = std::function<void(std::move_only_function<void()>)>;

namespace detail {
class TaskRecord;
struct TaskRegistry;
}  // namespace detail

// A copyable handle of a spawned task; it does not keep the task alive or running.
class TaskHandle {
 public:
  TaskHandle() = default;

  // On the executor's thread: removes the task and destroys its coroutine. Nothing happens when
  // it has already finished or was aborted. A task that aborts itself is destroyed as soon as its
  // current step ends.
  void abort() const;

  // On the executor's thread: true once the task has finished or was aborted.
  bool is_finished() const;

 private:
  friend class TaskSet;
  explicit TaskHandle(std::weak_ptr<detail::TaskRecord> record) : record_(std::move(record)) {}
  std::weak_ptr<detail::TaskRecord> record_;
};

class TaskSet {
 public:
  // The set belongs to the constructing thread; `post` queues closures for that thread.
  explicit TaskSet(PostHook post);
  // Aborts every task still in the set. Destroy it on its own thread, outside its tasks.
  ~TaskSet();
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  // Registers `task` and runs it at once up to its first suspension. What escapes a task (now or
  // in a later step) is rethrown to whoever runs that step: the caller of spawn, or the code that
  // runs the posted resume closure (which contains it). Fatal off the set's thread.
  TaskHandle spawn(Task<void> task);

  // Aborts every task of the set (shutdown).
  void abort_all();

  // Number of tasks that have neither finished nor been aborted.
  std::size_t size() const;

  std::thread::id thread() const;

 private:
  std::shared_ptr<detail::TaskRegistry> registry_;
};

}  // namespace vesk_async
