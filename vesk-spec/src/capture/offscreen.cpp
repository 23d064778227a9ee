/*
 * Runs painting jobs on a few detached threads that share one queue. Pool::spawn queues a job for
 * them, or runs it on the calling thread when there are no painters, the pool is closed or the
 * queue cannot grow. Closing does not discard work: the painters empty the queue and then end. The
 * free functions use one pool for the whole process, made by the first spawn.
 */
#include "vesk_spec/offscreen.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <vesk_async/blocking_pool.hpp>
#include <vesk_log/log.hpp>
#include <vesk_process/ffi_guard.hpp>

namespace vesk_spec::offscreen {

// The job queue shared by a pool (the sending side) and its painters (one reference each).
struct Pool::Queue {
  // Guards `jobs` and `closed`.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Job> jobs;
  bool closed = false;

  // The next job; none once the queue is closed and empty.
  std::optional<Job> next() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return closed || !jobs.empty(); });
    if (jobs.empty()) return std::nullopt;
    Job job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }
};

namespace {

constexpr std::string_view kTarget = "vesk_spec::offscreen";

void run_contained(Job& job) {
  vesk_process::ffi_guard::contain([&job] { job(); });
}

// Its shared reference keeps the queue alive after the Pool is gone, which matters because nobody
// joins the painters.
void paint(const std::shared_ptr<Pool::Queue>& queue) {
  while (auto job = queue->next()) {
    run_contained(*job);
  }
}

}  // namespace

std::optional<std::string> start_painter_thread(const std::string& name,
                                                std::move_only_function<void()> body) {
  try {
    // Linux limits thread names to 15 characters and rejects longer ones.
    std::thread thread([name = name.substr(0, 15), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name.c_str());
      body();
    });
    thread.detach();
    return std::nullopt;
  } catch (const std::system_error& failure) {
    return failure.what();
  }
}

std::optional<std::size_t> available_cores() {
  return vesk_async::blocking_pool::available_cores();
}

std::size_t painter_count(std::optional<std::size_t> cores) {
  if (!cores) return 1;
  // Leaves one core free, within 1 to 4 painters: 4 cores give 3, 16 give 4. The test for zero
  // keeps the unsigned subtraction from wrapping.
  return std::clamp<std::size_t>(*cores > 0 ? *cores - 1 : 0, 1, 4);
}

Pool::Pool(PoolOptions options) : queue_(std::make_shared<Queue>()) {
  const std::size_t count = painter_count(options.cores);
  std::size_t started = 0;
  for (std::size_t index = 0; index < count; ++index) {
    std::optional<std::string> error;
    try {
      // A starter can fail by returning a message or by throwing; either way the pool goes on with
      // fewer painters.
      error =
          options.starter(fmt::format("vesk-paint-{}", index), [queue = queue_] { paint(queue); });
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    if (error) {
      vesk_log::error(kTarget, "vesk-spec: could not start a painting thread: {}", *error);
    } else {
      ++started;
    }
  }
  workers_.store(started, std::memory_order_seq_cst);
}

Pool::~Pool() {
  close();
}

void Pool::close() {
  {
    std::lock_guard lock(queue_->mutex);
    // Set under the mutex, so a painter about to wait cannot miss the wake-up.
    queue_->closed = true;
  }
  queue_->ready.notify_all();
}

void Pool::spawn(Job job) {
  if (workers() == 0) {
    run_contained(job);
    return;
  }
  {
    std::unique_lock lock(queue_->mutex);
    if (!queue_->closed) {
      try {
        // The queue is left unchanged (and the job with the caller) when this throws.
        queue_->jobs.push_back(std::move(job));
        // Unlocked first, so the woken painter can take the mutex at once.
        lock.unlock();
        queue_->ready.notify_one();
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  // The lock is released by now, so the job may itself call spawn.
  run_contained(job);
}

namespace {
// Stays 0 until the first spawn; asking for the count does not create the pool.
std::atomic<std::size_t> g_workers{0};

Pool& process_pool() {
  // Never destroyed, so its queue never closes while the process runs.
  static Pool* const pool = [] {
    auto* made = new Pool();
    g_workers.store(made->workers(), std::memory_order_seq_cst);
    return made;
  }();
  return *pool;
}
}  // namespace

void spawn(Job job) {
  process_pool().spawn(std::move(job));
}

std::size_t workers() {
  return g_workers.load(std::memory_order_acquire);
}

}  // namespace vesk_spec::offscreen
