// Main-thread tasks: coroutines registered under a numeric id, run at once up to their first
// suspension and resumed on the main thread each time their waker fires, the timer `sleep`, task
// handles that abort a task or tell whether it ended, and the shut-down that drops every task.
// The module's group of the root also keeps the pending presentations (presentations.hpp).
#pragma once

#include <vesk_core/presentations.hpp>
#include <vesk_core/root.hpp>

#include <vesk_async/waker.hpp>

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::present {

using TaskId = std::uint64_t;

// A copyable value naming a task by its id; dropping it does nothing (a task runs to its end
// whether or not its handle is kept). The handle of a refused task holds 0.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(TaskId id) : id_(id) {}

  TaskId id() const { return id_; }

  // Removes the task and destroys its coroutine. A task that is running now (it aborts itself)
  // is destroyed when its current step suspends. Nothing happens for an ended task or on a
  // thread whose framework state is gone. Main thread only.
  void abort() const;

  // True once the task ended (finished, aborted, failed or dropped at shut-down), for the handle
  // 0, and on a thread whose framework state is gone. A task that is running now is not finished.
  bool is_finished() const;

  friend bool operator==(TaskHandle, TaskHandle) = default;

 private:
  TaskId id_ = 0;
};

namespace detail {

// The coroutine that owns a task's future: it awaits the future once and keeps what escaped it.
// It suspends at its start and at its end, so the executor decides when it runs and when its
// frame is destroyed.
class RootTask {
 public:
  struct promise_type {
    std::exception_ptr error;

    RootTask get_return_object() noexcept {
      return RootTask(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_always final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };

  RootTask() = default;
  RootTask(RootTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  RootTask& operator=(RootTask&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  RootTask(const RootTask&) = delete;
  RootTask& operator=(const RootTask&) = delete;
  ~RootTask() { release(); }

  std::coroutine_handle<promise_type> handle() const { return handle_; }

  // Destroys the frame now; what its destructors throw reaches the caller (the frame counts as
  // gone either way).
  void drop() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

 private:
  explicit RootTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  void release() noexcept {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

  std::coroutine_handle<promise_type> handle_;
};

// An awaiter object is awaited in place; a task (awaitable only as an rvalue) is consumed.
template <typename Future>
RootTask drive(Future future) {
  if constexpr (requires(Future & awaiter) { awaiter.await_ready(); }) {
    co_await future;
  } else {
    co_await std::move(future);
  }
}

// Whether a new task would be accepted: the thread's framework state is usable and the executor
// was not shut down.
bool accepting();
// Registers the root under the next id and runs its first step before returning.
TaskHandle start(RootTask root);

// Where a task stands between its steps: the suspension its next resume continues, named by a
// token that its wakers carry. Main thread only, except `id`, which wakers read on any thread.
class TaskWake;

// A task's future while it is not being run.
struct OwnedTask {
  RootTask root;
  std::shared_ptr<TaskWake> wake;
};

// A registered task; its future is absent while the task is being run.
struct TaskSlot {
  std::optional<OwnedTask> future;
};

// A wake that arrived while its task was running: the task and the suspension it named.
struct Rewake {
  TaskId task = 0;
  std::uint64_t suspension = 0;
};

}  // namespace detail

// Registers `future` (a Task<void> or any other awaitable whose result is void) as a main-thread
// task and runs it at once up to its first suspension, before returning its handle. On a thread
// whose framework state is gone, or after shutdown_tasks, the future is dropped unrun and the
// handle 0 is returned. A failure that escapes the task (now or in a later step) ends it: it is
// logged as a contained failure, the reactive runtime recovers and the contained-failure
// observer is told. Main thread only.
template <typename Future>
TaskHandle task(Future future) {
  if (!detail::accepting()) return TaskHandle{};
  return detail::start(detail::drive(std::move(future)));
}

// Stops the executor for the rest of the thread's run: every task is dropped and later tasks are
// refused. Dropping a future that fails is contained (a warning, the runtime recovers, the
// observer is told) and the others are still dropped. A second call does nothing.
void shutdown_tasks();

// A timer future: completes once, at least its delay after its first poll (never on the first
// poll, not even for 0 ms). The delay runs through the delayed main-thread poster.
class Sleep {
 public:
  explicit Sleep(std::uint32_t ms);

  // True when the delay has passed. Otherwise keeps `waker` (replacing the one of an earlier
  // poll), starts the delay on the first poll, and answers false. Starting the delay without a
  // delayed poster stops with "vesk-reactive: no delayed poster installed (backend not started)".
  bool poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return shared_->fired.load(std::memory_order_acquire); }
  bool await_suspend(std::coroutine_handle<> handle) {
    return !poll(vesk_async::current_waker(handle));
  }
  void await_resume() const noexcept {}

  std::uint32_t delay_ms() const { return ms_; }

 private:
  struct Shared {
    std::atomic<bool> fired{false};
    std::mutex mutex;
    vesk_async::Waker waker;
  };

  std::shared_ptr<Shared> shared_;
  std::uint32_t ms_ = 0;
  bool armed_ = false;
};

// A Sleep of `ms` milliseconds; the delay counts from its first poll.
Sleep sleep(std::uint32_t ms);

// The present module's group of the per-thread root.
struct TlsGroupSlots {
  TlsGroupSlots();
  ~TlsGroupSlots();

  // Wakes that arrived while their task was running.
  LoanedCell<std::vector<detail::Rewake>> rewake;
  // Every live task by id.
  LoanedCell<std::unordered_map<TaskId, detail::TaskSlot>> tasks;
  PlainCell<TaskId> next_task{1};
  PlainCell<bool> shut_down{false};

  // Presentations started and not yet answered, by request id.
  LoanedCell<std::map<RequestId, PendingEntry>> pending;
  PlainCell<RequestId> next_req{1};
  // Unset until first read or set.
  PlainCell<std::optional<PresentationMode>> presentation_mode;
};

}  // namespace vesk_core::present

VESK_CORE_ROOT_GROUP(vesk_core::present::TlsGroupSlots)

namespace vesk_core::present {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::rewake> REWAKE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::tasks> TASKS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_task> NEXT_TASK{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::shut_down> SHUT_DOWN{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pending> PENDING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_req> NEXT_REQ{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::presentation_mode> PRESENTATION_MODE{};

}  // namespace vesk_core::present
