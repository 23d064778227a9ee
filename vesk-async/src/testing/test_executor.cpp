/*
 * Queues closures from any thread and runs them in arrival order on the constructing thread, when
 * the test asks. Wakes of spawned tasks go through the same queue as posted closures. Each hook
 * shares ownership of the queue, which can therefore outlive the executor; once closed, it drops
 * whatever is pushed.
 */
#include <vesk_async/testing/test_executor.hpp>

#include <vesk_log/fatal.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vesk_async::testing {

struct TestExecutor::Queue {
  mutable std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::move_only_function<void()>> jobs;
  bool closed = false;

  void push(std::move_only_function<void()> job) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;  // `job` is dropped outside the lock
      jobs.push_back(std::move(job));
    }
    arrived.notify_all();
  }
};

TestExecutor::TestExecutor()
    : queue_(std::make_shared<Queue>()),
      thread_(std::this_thread::get_id()),
      tasks_(
          [queue = queue_](std::move_only_function<void()> job) { queue->push(std::move(job)); }) {}

TestExecutor::~TestExecutor() {
  // Tasks go first, while the queue is still open: what their destructors post is queued and then
  // dropped below.
  tasks_.abort_all();
  // Declared outside the locked block so the closures die after the unlock; one that posts while
  // being destroyed would otherwise lock the mutex twice.
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->jobs);
  }
}

void TestExecutor::post(std::move_only_function<void()> job) const {
  queue_->push(std::move(job));
}

PostHook TestExecutor::post_hook() const {
  return [queue = queue_](std::move_only_function<void()> job) { queue->push(std::move(job)); };
}

TaskHandle TestExecutor::spawn(Task<void> task) {
  return tasks_.spawn(std::move(task));
}

std::size_t TestExecutor::run_until_idle() {
  if (std::this_thread::get_id() != thread_) {
    vesk::fatal("vesk-async: a test executor runs only on the thread that created it");
  }
  std::size_t ran = 0;
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->jobs.empty()) return ran;
      job = std::move(queue_->jobs.front());
      queue_->jobs.pop_front();
    }
    // Runs unlocked, so the job may post. It has already left the queue, so a job that throws is
    // not run again.
    job();
    ++ran;
  }
}

bool TestExecutor::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    run_until_idle();
    if (done()) return true;
    std::unique_lock lock(queue_->mutex);
    // Closures queued since the drain skip the wait. Otherwise it lasts 5 ms at most, so a limit
    // of 12 ms still tests `done` several times.
    if (queue_->jobs.empty()) {
      // Work done off this thread may make `done()` true without posting: look again soon.
      if (queue_->arrived.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                                  std::chrono::milliseconds(5))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= deadline) {
        // Released because run_until_idle locks the same mutex; the last pass catches a closure
        // that arrived right at the deadline.
        lock.unlock();
        run_until_idle();
        return done();
      }
    }
  }
}

std::size_t TestExecutor::queued() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->jobs.size();
}

std::size_t TestExecutor::tasks() const {
  return tasks_.size();
}

}  // namespace vesk_async::testing
