// The main-thread executor: the task table, one step of a task at a time (with the re-run of a
// task woken while it ran), wakes posted to the main thread, aborts and the shut-down.
#include <vesk_core/logging.hpp>
#include <vesk_core/present.hpp>

#include <vesk_async/task.hpp>
#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/posting.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace vesk_core::present {

namespace detail {

class TaskWake final : public vesk_async::WakeTarget {
 public:
  explicit TaskWake(TaskId id) : id_(id) {}

  TaskId id() const { return id_; }

  // Main thread, while the task runs: it is about to suspend at `handle`.
  std::uint64_t suspend_at(std::coroutine_handle<> handle) override {
    waiting_token_ = ++last_token_;
    waiting_handle_ = handle;
    return waiting_token_;
  }

  // Any thread: posts one step of the task for that suspension to the main thread.
  void wake(std::uint64_t token) override;

  // Main thread, while the task runs: another main-thread task, started at once.
  std::move_only_function<void()> start_beside(vesk_async::Task<void> task) override {
    const TaskHandle handle = present::task(std::move(task));
    return [handle] { handle.abort(); };
  }

  // The suspension the next step continues (0: none; the task cannot be resumed).
  std::uint64_t waiting() const { return waiting_token_; }

  // Takes the suspension to resume now.
  std::coroutine_handle<> take_waiting() {
    waiting_token_ = 0;
    return std::exchange(waiting_handle_, {});
  }

 private:
  const TaskId id_;
  std::uint64_t last_token_ = 0;
  std::uint64_t waiting_token_ = 0;
  std::coroutine_handle<> waiting_handle_;
};

}  // namespace detail

namespace {

using detail::OwnedTask;
using detail::Rewake;
using detail::TaskSlot;
using detail::TaskWake;

constexpr std::string_view kTarget = "vesk_core::present";

std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown panic";
  }
}

// A task that failed has ended: the failure is logged as contained, the reactive runtime
// recovers and the observer is told.
void report_task_failure(std::exception_ptr failure) {
  vesk_log::warn(kTarget,
                 "a main-thread task panicked and was contained — the app continues, but "
                 "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
                 failure_text(std::move(failure)));
  vesk_reactive::recover_from_panic();
  notify_contained_panic();
}

// Destroys a task's frame, reporting a failure of its destructors like a failure of the task.
void drop_reporting(OwnedTask& future) {
  try {
    future.root.drop();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    report_task_failure(std::current_exception());
  }
}

bool running() {
  return !root_torn_down() && !SHUT_DOWN.get();
}

// Removes every re-run request of the task; true when one named `suspension` (non-zero).
bool take_rewakes(TaskId id, std::uint64_t suspension) {
  return REWAKE.with([&](std::vector<Rewake>& rewake) {
    bool matched = false;
    std::erase_if(rewake, [&](const Rewake& entry) {
      if (entry.task != id) return false;
      matched = matched || (suspension != 0 && entry.suspension == suspension);
      return true;
    });
    return matched;
  });
}

// Puts a future back into its slot; false (and the future kept by the caller) when the task
// was aborted meanwhile.
bool put_back(TaskId id, std::optional<OwnedTask>& future) {
  return TASKS.with([&](auto& tasks) {
    auto it = tasks.find(id);
    if (it == tasks.end()) return false;
    it->second.future = std::move(future);
    future.reset();
    return true;
  });
}

// Runs one step of the task `id` when `suspension` names where it waits (a stale wake does
// nothing). A wake that arrives while the task runs is remembered and, when it names the
// suspension the step ends at, the task runs again at once.
void poll_task(TaskId id, std::uint64_t suspension) {
  if (!running()) return;
  bool exists = false;
  std::optional<OwnedTask> future = TASKS.with([&](auto& tasks) -> std::optional<OwnedTask> {
    auto it = tasks.find(id);
    if (it == tasks.end()) return std::nullopt;
    exists = true;
    return std::exchange(it->second.future, std::nullopt);
  });
  if (!future) {
    // Running further up the stack: remember the wake for the end of that step.
    if (exists)
      REWAKE.with([&](std::vector<Rewake>& rewake) { rewake.push_back({id, suspension}); });
    return;
  }
  TaskWake& wake = *future->wake;
  if (suspension == 0 || suspension != wake.waiting()) {
    if (!put_back(id, future)) drop_reporting(*future);
    return;
  }
  const std::shared_ptr<vesk_async::WakeTarget> target = future->wake;
  while (true) {
    const std::coroutine_handle<> step = wake.take_waiting();
    std::exception_ptr failure;
    try {
      vesk_async::ResumeScope scope(target);
      step.resume();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    const auto root = future->root.handle();
    if (failure || root.done()) {
      if (!failure) failure = root.promise().error;
      TASKS.with([&](auto& tasks) { tasks.erase(id); });
      take_rewakes(id, 0);
      drop_reporting(*future);
      if (failure) report_task_failure(std::move(failure));
      return;
    }
    if (!take_rewakes(id, wake.waiting())) break;
  }
  // Aborted during its step: the future goes now.
  if (!put_back(id, future)) drop_reporting(*future);
}

}  // namespace

namespace detail {

void TaskWake::wake(std::uint64_t token) {
  vesk_reactive::on_main([id = id_, token] { poll_task(id, token); });
}

bool accepting() {
  return running();
}

TaskHandle start(RootTask root) {
  if (!running()) return TaskHandle{};
  const TaskId id = NEXT_TASK.get();
  NEXT_TASK.set(id + 1);
  auto wake = std::make_shared<TaskWake>(id);
  const std::uint64_t first = wake->suspend_at(root.handle());
  std::optional<OwnedTask> replaced = TASKS.with([&](auto& tasks) {
    TaskSlot& slot = tasks[id];
    return std::exchange(slot.future, OwnedTask{std::move(root), std::move(wake)});
  });
  if (replaced) replaced->root.drop();
  poll_task(id, first);
  return TaskHandle(id);
}

}  // namespace detail

void TaskHandle::abort() const {
  if (root_torn_down()) return;
  std::optional<OwnedTask> removed = TASKS.with([&](auto& tasks) -> std::optional<OwnedTask> {
    auto it = tasks.find(id_);
    if (it == tasks.end()) return std::nullopt;
    std::optional<OwnedTask> future = std::move(it->second.future);
    tasks.erase(it);
    return future;
  });
  // A task that is running has no future in its slot: its step drops it when it suspends.
  if (removed) removed->root.drop();
}

bool TaskHandle::is_finished() const {
  if (root_torn_down()) return true;
  return TASKS.with_shared([&](const auto& tasks) { return !tasks.contains(id_); });
}

void shutdown_tasks() {
  if (root_torn_down()) return;
  if (SHUT_DOWN.replace(true)) return;
  auto taken = TASKS.with([](auto& tasks) { return std::exchange(tasks, {}); });
  REWAKE.with([](std::vector<Rewake>& rewake) { rewake.clear(); });
  for (auto& [id, slot] : taken) {
    if (!slot.future) continue;
    try {
      slot.future->root.drop();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      vesk_log::warn(kTarget, "an async task panicked during shutdown; continuing task cleanup");
      vesk_reactive::recover_from_panic();
      notify_contained_panic();
    }
  }
}

TlsGroupSlots::TlsGroupSlots() = default;
TlsGroupSlots::~TlsGroupSlots() = default;

}  // namespace vesk_core::present
