// Wakers: how a suspended task asks to be resumed. An awaitable that cannot finish at once takes
// the running task's waker in its await_suspend and hands it to whoever finishes the work; that
// side calls wake() from any thread, and the task's executor resumes the task on its own thread.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace vesk_async {

template <typename T>
class Task;

// The executor's side of waking, one per task. TaskSet implements it; an executor of its own
// would implement the same two operations.
class WakeTarget {
 public:
  virtual ~WakeTarget() = default;

  // Called on the executor's thread while the task runs: the task is about to suspend at
  // `handle`. Returns a token naming this suspension (never 0); a later suspension gets a new one.
  virtual std::uint64_t suspend_at(std::coroutine_handle<> handle) = 0;

  // Callable from any thread: resume the suspension named by `token`, later, on the executor's
  // thread. Never resumes inline. A token that no longer names the task's current suspension
  // (the task went on, finished or was aborted) is ignored when its turn comes.
  virtual void wake(std::uint64_t token) = 0;

  // Called on the executor's thread while the task runs: starts `task` as a task of its own on
  // the same executor, running it at once up to its first suspension, and gives the closure that
  // aborts it (see vesk_async::branch). An executor that cannot stops the program with
  // "vesk-async: this executor starts no task beside another".
  virtual std::move_only_function<void()> start_beside(Task<void> task);
};

// A copyable handle that resumes one suspension of one task. An empty waker wakes nothing.
class Waker {
 public:
  Waker() = default;
  Waker(std::shared_ptr<WakeTarget> target, std::uint64_t token) noexcept
      : target_(std::move(target)), token_(token) {}

  // Callable from any thread, any number of times; only the first wake of a suspension counts.
  void wake() const {
    if (target_) target_->wake(token_);
  }

  // True when both wakers resume the same suspension of the same task.
  bool will_wake(const Waker& other) const noexcept {
    return target_ == other.target_ && token_ == other.token_;
  }

  explicit operator bool() const noexcept { return target_ != nullptr; }

 private:
  std::shared_ptr<WakeTarget> target_;
  std::uint64_t token_ = 0;
};

// Marks `target` as the task being resumed on this thread for the scope's lifetime, so that
// awaitables reached during the resume can take its waker. Executors open one around each resume;
// scopes nest (a task that spawns another runs the new one's first step inside its own resume).
class ResumeScope {
 public:
  explicit ResumeScope(const std::shared_ptr<WakeTarget>& target) noexcept;
  ~ResumeScope();
  ResumeScope(const ResumeScope&) = delete;
  ResumeScope& operator=(const ResumeScope&) = delete;

 private:
  const std::shared_ptr<WakeTarget>* previous_;
};

// True while an executor resumes a task on this thread.
bool in_task() noexcept;

// The waker of the task being resumed on this thread, for its suspension at `handle` (the handle
// an awaitable receives in await_suspend). Stops the program with "vesk-async: awaited outside a
// task (no executor is resuming a task on this thread)" when there is none.
Waker current_waker(std::coroutine_handle<> handle);

}  // namespace vesk_async
