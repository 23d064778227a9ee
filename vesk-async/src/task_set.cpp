/*
 * Drives coroutine tasks on one thread. Spawning registers a record and runs the coroutine at once
 * to its first suspension, where current_waker finds the running task through a thread-local
 * pointer and has it store the handle under a new token. A wake posts a closure through the hook;
 * back on the set's thread, that closure resumes the handle if the token still matches. A task
 * that ends has its coroutine destroyed and leaves the registry, and an exception it ended with is
 * rethrown to whoever was stepping it.
 */
#include <vesk_async/branch.hpp>
#include <vesk_async/task_set.hpp>
#include <vesk_async/waker.hpp>

#include <vesk_log/fatal.hpp>

#include <unordered_set>

namespace vesk_async {

namespace {
// Points at a shared_ptr owned by the code that opened the innermost ResumeScope, so it is valid
// only while that scope lasts; null outside a resume.
thread_local const std::shared_ptr<WakeTarget>* t_running = nullptr;
thread_local std::size_t t_branches = 0;
}  // namespace

std::move_only_function<void()> WakeTarget::start_beside(Task<void>) {
  vesk::fatal("vesk-async: this executor starts no task beside another");
}

namespace detail {

std::move_only_function<void()> start_beside(Task<void> task) {
  if (t_running == nullptr || *t_running == nullptr) {
    vesk::fatal("vesk-async: a branch started outside a task");
  }
  // The target may go while the branch starts (its task aborted by the branch's first step).
  const std::shared_ptr<WakeTarget> target = *t_running;
  return target->start_beside(std::move(task));
}

BranchCount::BranchCount() noexcept {
  ++t_branches;
}

BranchCount::~BranchCount() {
  --t_branches;
}

}  // namespace detail

bool branch_running() noexcept {
  return t_branches > 0;
}

ResumeScope::ResumeScope(const std::shared_ptr<WakeTarget>& target) noexcept
    : previous_(t_running) {
  t_running = &target;
}

ResumeScope::~ResumeScope() {
  // Restores the outer task rather than null, so a task that has just spawned another can still
  // take its own waker.
  t_running = previous_;
}

bool in_task() noexcept {
  return t_running != nullptr;
}

namespace detail {
void fail_empty_task() {
  vesk::fatal("vesk-async: awaited an empty task");
}
}  // namespace detail

Waker current_waker(std::coroutine_handle<> handle) {
  if (t_running == nullptr || *t_running == nullptr) {
    vesk::fatal(
        "vesk-async: awaited outside a task (no executor is resuming a task on this thread)");
  }
  const std::shared_ptr<WakeTarget>& target = *t_running;
  return Waker(target, target->suspend_at(handle));
}

namespace detail {

struct TaskRegistry {
  std::shared_ptr<const PostHook> post;
  std::thread::id thread;
  std::unordered_set<std::shared_ptr<TaskRecord>> tasks;

  void check_thread(const char* what) const {
    if (std::this_thread::get_id() != thread) {
      vesk::fatal(std::string("vesk-async: ") + what + " off the thread of its task set");
    }
  }
};

// One spawned task: its root coroutine, where it waits, and the way back to its thread. Owned
// by its registry while it lives; wakers and queued resume closures hold further references, so
// a record may outlive its coroutine (it then ignores every wake).
class TaskRecord final : public WakeTarget, public std::enable_shared_from_this<TaskRecord> {
 public:
  TaskRecord(TaskRegistry* registry, Task<void> task)
      : registry_(registry),
        post_(registry->post),
        thread_(registry->thread),
        task_(std::move(task)) {}

  std::uint64_t suspend_at(std::coroutine_handle<> handle) override {
    // A new token replaces the old one: after suspensions 1 and 2, a late wake(1) no longer
    // matches. Incrementing first keeps 0 free to mean "not waiting".
    waiting_token_ = ++last_token_;
    waiting_handle_ = handle;
    return waiting_token_;
  }

  // May run on any thread, so it reads no suspension state and leaves the token check to resume.
  // The closure's reference keeps the record alive until it has run or been dropped.
  void wake(std::uint64_t token) override {
    (*post_)([self = shared_from_this(), token] { self->resume(token); });
  }

  // Runs the root coroutine's first step.
  void start() { step(task_.handle_); }

  // A task of the same set, started at once; aborting it later is a no-op once it has ended,
  // also when the set has gone.
  std::move_only_function<void()> start_beside(Task<void> task) override {
    check_thread("a branch is started");
    if (registry_ == nullptr) {
      vesk::fatal("vesk-async: a branch started by a task that left its set");
    }
    if (!task) vesk::fatal("vesk-async: spawned an empty task");
    auto record = std::make_shared<TaskRecord>(registry_, std::move(task));
    registry_->tasks.insert(record);
    std::weak_ptr<TaskRecord> weak = record;
    record->start();
    return [weak = std::move(weak)] {
      if (auto held = weak.lock()) held->abort();
    };
  }

  void abort() {
    check_thread("a task is aborted");
    if (!task_) return;
    // The coroutine is executing further up this stack, and destroying a frame that is not
    // suspended is undefined behaviour; step finishes the abort once resume returns.
    if (running_) {
      abort_requested_ = true;
      return;
    }
    finish();
  }

  bool finished() const { return !task_; }

  void detach_registry() { registry_ = nullptr; }

 private:
  void check_thread(const char* what) const {
    if (std::this_thread::get_id() != thread_) {
      vesk::fatal(std::string("vesk-async: ") + what + " off the thread of its task set");
    }
  }

  void resume(std::uint64_t token) {
    check_thread("a task is resumed");
    // Of two wakes for token 3, the first closure sets waiting_token_ to 0, so the second finds 3
    // != 0 and returns.
    if (!task_ || running_ || token == 0 || token != waiting_token_) return;
    std::coroutine_handle<> handle = waiting_handle_;
    // Cleared before the step, which may suspend again and set both anew; clearing afterwards
    // would lose that suspension.
    waiting_token_ = 0;
    waiting_handle_ = {};
    step(handle);
  }

  void step(std::coroutine_handle<> handle) {
    std::shared_ptr<TaskRecord> self = shared_from_this();
    // ResumeScope keeps the address of its argument, so this must be a named pointer of the base
    // type; passing `self` would bind a temporary that dies too early.
    std::shared_ptr<WakeTarget> target = self;
    running_ = true;
    {
      ResumeScope scope(target);
      handle.resume();
    }
    running_ = false;
    // An abort requested during the step wins even if the coroutine also ended in it, and an error
    // it ended with is then discarded.
    if (abort_requested_) {
      finish();
      return;
    }
    if (!task_.handle_.done()) return;
    // Taken out before finish destroys the promise that holds it, and rethrown last, when the
    // record has already left the registry.
    std::exception_ptr error = task_.handle_.promise().error;
    finish();
    if (error) std::rethrow_exception(error);
  }

  // Destroys the coroutine and leaves the registry.
  void finish() {
    // Keeps the record alive past the erase below, which may release the last other reference.
    std::shared_ptr<TaskRecord> self = shared_from_this();
    waiting_token_ = 0;
    waiting_handle_ = {};
    { Task<void> destroyed = std::move(task_); }
    if (registry_ != nullptr) registry_->tasks.erase(self);
    registry_ = nullptr;
  }

  TaskRegistry* registry_;
  // The record's own share of the hook, so that a waker can still post after the set is gone.
  std::shared_ptr<const PostHook> post_;
  std::thread::id thread_;
  Task<void> task_;
  std::uint64_t last_token_ = 0;
  std::uint64_t waiting_token_ = 0;
  std::coroutine_handle<> waiting_handle_;
  bool running_ = false;
  bool abort_requested_ = false;
};

}  // namespace detail

void TaskHandle::abort() const {
  if (auto record = record_.lock()) record->abort();
}

bool TaskHandle::is_finished() const {
  auto record = record_.lock();
  // A handle does not own its record, so one that has already been freed counts as finished.
  return !record || record->finished();
}

TaskSet::TaskSet(PostHook post) : registry_(std::make_shared<detail::TaskRegistry>()) {
  registry_->post = std::make_shared<const PostHook>(std::move(post));
  registry_->thread = std::this_thread::get_id();
}

TaskSet::~TaskSet() {
  abort_all();
  for (const auto& record : registry_->tasks) record->detach_registry();
}

TaskHandle TaskSet::spawn(Task<void> task) {
  registry_->check_thread("a task is spawned");
  if (!task) vesk::fatal("vesk-async: spawned an empty task");
  auto record = std::make_shared<detail::TaskRecord>(registry_.get(), std::move(task));
  // Inserted before the first step: a task that ends in that step erases itself, and inserting it
  // afterwards would leave a finished record in the set.
  registry_->tasks.insert(record);
  TaskHandle handle(record);
  // An exception from the first step leaves through spawn, and the caller then gets no handle.
  record->start();
  return handle;
}

void TaskSet::abort_all() {
  registry_->check_thread("tasks are aborted");
  // Aborting a task may spawn or abort others (destructors run); take them one by one.
  while (!registry_->tasks.empty()) {
    std::shared_ptr<detail::TaskRecord> record = *registry_->tasks.begin();
    record->abort();
    registry_->tasks.erase(record);
  }
}

std::size_t TaskSet::size() const {
  return registry_->tasks.size();
}

std::thread::id TaskSet::thread() const {
  return registry_->thread;
}

}  // namespace vesk_async
