// Branches: a task started beside the running one, on the same executor, whose value the running
// task awaits later. Until then both go on, each resumed at its own suspensions; a branch holds
// no lock and runs only on the executor's thread, so what the two share changes only where one
// of them suspends. Dropping a branch that has not ended aborts it (its coroutine is destroyed),
// so a branch never outlives what it borrows from the task that started it.
#pragma once

#include <vesk_async/oneshot.hpp>
#include <vesk_async/task.hpp>

#include <functional>
#include <type_traits>
#include <utility>

namespace vesk_async {

namespace detail {

// Starts a task beside the one being resumed on this thread (WakeTarget::start_beside). Stops
// the program with "vesk-async: a branch started outside a task" when none is.
std::move_only_function<void()> start_beside(Task<void> task);

// Counts the branches running on this thread for the lifetime of a branch's coroutine.
class BranchCount {
 public:
  BranchCount() noexcept;
  ~BranchCount();
  BranchCount(const BranchCount&) = delete;
  BranchCount& operator=(const BranchCount&) = delete;
};

}  // namespace detail

// True while a branch started on this thread has neither ended nor been aborted: work that
// would hold the thread until it is done (a request run to its end where it is started) had
// better hand itself to another thread, so that the other task can go on meanwhile.
bool branch_running() noexcept;

template <typename T>
class [[nodiscard]] Branch {
 public:
  using Result = typename Oneshot<T>::Result;

  Branch(Branch&& other) noexcept
      : result_(std::move(other.result_)), abort_(std::exchange(other.abort_, nullptr)) {}
  Branch& operator=(Branch&& other) = delete;
  Branch(const Branch&) = delete;
  Branch& operator=(const Branch&) = delete;
  ~Branch() {
    if (abort_) abort_();
  }

  // Awaited once: the branch's value, or Dropped when it was aborted (its executor shut down).
  auto operator co_await() & noexcept { return result_.operator co_await(); }

 private:
  template <typename U>
  friend Branch<U> branch(Task<U> task);

  Branch(Oneshot<T> result, std::move_only_function<void()> abort)
      : result_(std::move(result)), abort_(std::move(abort)) {}

  Oneshot<T> result_;
  std::move_only_function<void()> abort_;
};

// Starts `task` beside the running task on its executor, at once up to its first suspension.
// Inside a task only. What escapes the branch reaches whoever runs its step, as for any task.
template <typename T>
Branch<T> branch(Task<T> task) {
  auto [deliver, result] = oneshot<T>();
  std::move_only_function<void()> abort = detail::start_beside(
      [](Task<T> inner, Deliver<T> out) -> Task<void> {
        const detail::BranchCount counted;
        if constexpr (std::is_void_v<T>) {
          co_await std::move(inner);
          std::move(out).send();
        } else {
          std::move(out).send(co_await std::move(inner));
        }
      }(std::move(task), std::move(deliver)));
  return Branch<T>(std::move(result), std::move(abort));
}

}  // namespace vesk_async
