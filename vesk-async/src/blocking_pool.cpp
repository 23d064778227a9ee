/*
 * Runs jobs on a bounded set of worker threads that start on demand and leave after an idle
 * timeout. A submit queues the job, then starts a worker or wakes one; workers take jobs from the
 * front and run them with the lock released. One mutex guards the queue and the counts, and the
 * destructor waits on the thread count.
 */
#include <vesk_async/blocking_pool.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace vesk_async::blocking_pool {

namespace {

constexpr std::string_view kTarget = "vesk_async::blocking_pool";

std::atomic<bool> g_blocking_inline{false};

// Keeps a job's exception out of worker, which would otherwise unwind without lowering
// state_.threads, the count the destructor waits on.
void run_contained(Job job) {
  try {
    job();
  } catch (const std::exception& failure) {
    vesk_log::error(kTarget, "a blocking job panicked and was contained: {}", failure.what());
  } catch (...) {
    vesk_log::error(kTarget, "a blocking job panicked and was contained: {}", "<non-string panic>");
  }
}

}  // namespace

std::size_t limit_for(std::optional<std::size_t> cores) {
  // An unknown or zero count becomes 4; 2 cores give 4, 12 give 12 and 64 give 32.
  std::size_t count = cores.value_or(4);
  if (count == 0) count = 4;
  return std::clamp<std::size_t>(count, 4, 32);
}

std::optional<std::size_t> available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask can hold fewer CPUs than the machine has, so it is asked before the hardware
  // count.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware > 0) return hardware;
  return std::nullopt;
}

Pool::Pool(PoolOptions options)
    : limit_(limit_for(options.cores)),
      idle_timeout_(options.idle_timeout),
      starter_(std::move(options.starter)) {}

Pool::~Pool() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  work_.notify_all();
  // The wait releases the mutex, and workers look at closing_ only when the queue is empty, so
  // jobs already queued still run first.
  exited_.wait(lock, [this] { return state_.threads == 0; });
}

void Pool::submit(Job job) {
  if (!job) vesk::fatal("vesk-async: submitted an empty blocking job");
  Job dropped;
  {
    std::lock_guard lock(mutex_);
    state_.queue.push_back(std::move(job));
    // The new job is already counted here: with one idle worker and two jobs queued, a second
    // thread starts, because that worker's wake may be owed to the earlier job.
    if (state_.idle < state_.queue.size() && state_.threads < limit_) {
      bool started = false;
      try {
        // Called with the mutex held, so the starter must not run the body inline; the new worker
        // blocks until it has been counted.
        started = starter_("vesk-blocking", [this] { worker(); });
      } catch (...) {
        started = false;
      }
      if (started) {
        ++state_.threads;
        work_.notify_one();
      } else if (state_.threads > 0) {
        work_.notify_one();
      } else {
        // No worker exists to take the job. The lock has been held since the push, so the back is
        // still this one.
        dropped = std::move(state_.queue.back());
        state_.queue.pop_back();
      }
    } else {
      work_.notify_one();
    }
  }
  if (dropped) {
    vesk_log::warn(kTarget, "no \"vesk-blocking\" thread could start; a job was dropped unrun");
    // `dropped` is destroyed here, outside the lock, releasing what it owns.
  }
}

void Pool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (state_.queue.empty()) {
      if (closing_) {
        --state_.threads;
        // Notified under the mutex, so the destructor cannot return and destroy exited_ during the
        // call.
        exited_.notify_all();
        return;
      }
      ++state_.idle;
      const std::cv_status status = work_.wait_for(lock, idle_timeout_);
      --state_.idle;
      // A job that arrived just as the wait ran out is taken instead of leaving.
      if (state_.queue.empty() && status == std::cv_status::timeout) {
        --state_.threads;
        exited_.notify_all();
        return;
      }
    }
    Job job = std::move(state_.queue.front());
    state_.queue.pop_front();
    lock.unlock();
    run_contained(std::move(job));
    lock.lock();
  }
}

std::size_t Pool::threads() const {
  std::lock_guard lock(mutex_);
  return state_.threads;
}

std::size_t Pool::idle() const {
  std::lock_guard lock(mutex_);
  return state_.idle;
}

std::size_t Pool::queued() const {
  std::lock_guard lock(mutex_);
  return state_.queue.size();
}

Pool& pool() {
  // Never destroyed, so workers can still use it while statics are torn down at exit.
  static Pool* const instance = new Pool();
  return *instance;
}

void submit(Job job) {
  pool().submit(std::move(job));
}
std::size_t threads() {
  return pool().threads();
}
std::size_t limit() {
  return pool().limit();
}

}  // namespace vesk_async::blocking_pool

namespace vesk_async {

std::size_t blocking_threads() {
  return blocking_pool::threads();
}
std::size_t blocking_limit() {
  return blocking_pool::limit();
}

void set_blocking_inline(bool on) {
  blocking_pool::g_blocking_inline.store(on, std::memory_order_seq_cst);
}

bool blocking_inline() {
  return blocking_pool::g_blocking_inline.load(std::memory_order_acquire);
}

}  // namespace vesk_async
