// The offscreen painters: a small pool of threads "vesk-paint-0" … that run painting jobs away
// from the main thread. The process-wide pool starts on the first spawn and lives until the
// process ends; its size follows the processor cores (cores − 1, between 1 and 4).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk_spec::offscreen {

// A painting job: runs once, on whichever thread takes it. It reports its own result (a failure
// inside it is contained and logged, nothing more).
using Job = std::move_only_function<void()>;

// Starts a detached thread named `name` running `body`; the system's error text when no thread
// could be started.
using ThreadStarter = std::function<std::optional<std::string>(
    const std::string& name, std::move_only_function<void()> body)>;

// The system starter: a detached thread with the default stack size.
std::optional<std::string> start_painter_thread(const std::string& name,
                                                std::move_only_function<void()> body);

// The processor cores this process may run on, when the system tells.
std::optional<std::size_t> available_cores();

// The number of painter threads for `cores` available cores: cores − 1 clamped to 1 ..= 4;
// 1 when the count is unknown.
std::size_t painter_count(std::optional<std::size_t> cores);

struct PoolOptions {
  // The available cores; by default what the system reports for this process.
  std::optional<std::size_t> cores = available_cores();
  ThreadStarter starter = start_painter_thread;
};

// A pool of painters. Construction starts the threads "vesk-paint-{index}"; a thread that cannot
// be started is logged at Error ("vesk-spec: could not start a painting thread: {error}", target
// "vesk_spec::offscreen") and skipped, its index left as a gap. Painters are never joined:
// destroying a pool (only pools of one's own, such as in tests) closes its queue, and each
// painter ends once the queue is empty.
class Pool {
 public:
  explicit Pool(PoolOptions options = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues `job` for a painter; jobs start in queue order and may finish in any order. Runs the
  // job before returning, on the calling thread, when no painter was started or the queue no
  // longer takes jobs (closed, or out of memory). Any thread; never fails.
  void spawn(Job job);

  // The painters that were started; fixed once the pool is made.
  std::size_t workers() const { return workers_.load(std::memory_order_acquire); }

  // Closes the queue: queued jobs still run, later spawns run on the caller.
  void close();

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  std::atomic<std::size_t> workers_{0};
};

// Runs `job` on the process-wide pool, starting it on first use (concurrent first callers wait
// for the start).
void spawn(Job job);

// The painter threads of the process-wide pool: 0 until the first spawn, then fixed.
std::size_t workers();

}  // namespace vesk_spec::offscreen
