// The blocking-job pool "vesk-blocking": worker threads for jobs that block (file or database
// work that must not run on the main thread), started on demand up to a limit derived from the
// processor cores and leaving after two seconds without work.
#pragma once

#include <vesk_async/thread_start.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vesk_async::blocking_pool {

using Job = std::move_only_function<void()>;

inline constexpr std::chrono::milliseconds kIdleTimeout{2000};

// The most worker threads for `cores` processor cores: the count (4 when unknown or 0) clamped
// to 4 through 32.
std::size_t limit_for(std::optional<std::size_t> cores);

// The processor cores this process may run on, when the system tells.
std::optional<std::size_t> available_cores();

struct State {
  std::deque<Job> queue;
  std::size_t idle = 0;     // workers waiting for work
  std::size_t threads = 0;  // workers alive
};

struct PoolOptions {
  std::optional<std::size_t> cores = available_cores();
  std::chrono::milliseconds idle_timeout = kIdleTimeout;
  ThreadStarter starter = start_detached_thread;
};

// A pool with its workers. The process-wide one (pool()) lives until the process ends; a pool
// of one's own (tests) runs its queued jobs and waits for its workers when destroyed.
class Pool {
 public:
  explicit Pool(PoolOptions options = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues `job` for a worker; callable from any thread. Starts a worker when the queued jobs
  // outnumber the idle workers and the limit allows. A failed start is not reported: the job
  // waits for an existing worker or, when there is none, is destroyed unrun (so a caller waiting
  // on what it owns learns that it never ran). A job that throws is logged and contained; its
  // worker carries on.
  void submit(Job job);

  std::size_t threads() const;
  std::size_t idle() const;
  std::size_t queued() const;
  std::size_t limit() const noexcept { return limit_; }

 private:
  void worker();

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable exited_;
  State state_;
  const std::size_t limit_;
  const std::chrono::milliseconds idle_timeout_;
  ThreadStarter starter_;
  bool closing_ = false;
};

// The process-wide pool, created on first use.
Pool& pool();

// On the process-wide pool.
void submit(Job job);
std::size_t threads();
std::size_t limit();

}  // namespace vesk_async::blocking_pool

namespace vesk_async {

// Live workers of the process-wide pool.
std::size_t blocking_threads();
// The process-wide pool's limit (creating the pool if needed).
std::size_t blocking_limit();

// The process-wide switch that asks spawn_blocking to run its closure on the calling thread.
void set_blocking_inline(bool on);
bool blocking_inline();

}  // namespace vesk_async
