// The timer thread "vesk-timers": runs short closures after a delay, off the main thread, one at
// a time in deadline order. Process-wide, started on first use and never stopped. Jobs may only
// complete one-shots or touch their own locked state; they never touch main-thread state.
#pragma once

#include <vesk_async/thread_start.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace vesk_async::timer_thread {

using Clock = std::chrono::steady_clock;
using Job = std::move_only_function<void()>;

struct Entry {
  Clock::time_point deadline;
  std::uint64_t id;
};

// Queue order: the earliest deadline first; of equal deadlines, the lower id.
struct RunsFirst {
  bool operator()(const Entry& a, const Entry& b) const noexcept {
    return a.deadline != b.deadline ? a.deadline < b.deadline : a.id < b.id;
  }
};

// The timers waiting to run, earliest first. A cancelled timer leaves it at once, so the thread
// never wakes for a deadline that no longer has a job.
class DeadlineQueue {
 public:
  void push(Entry entry) { entries_.insert(entry); }
  // The earliest entry; the queue must not be empty.
  const Entry& top() const { return *entries_.begin(); }
  void pop() { entries_.erase(entries_.begin()); }
  void erase(const Entry& entry) { entries_.erase(entry); }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::set<Entry, RunsFirst> entries_;
};

// A timer's job with the deadline under which the queue holds it.
struct Scheduled {
  Clock::time_point deadline;
  Job job;
};

struct State {
  DeadlineQueue heap;
  // Exactly the timers in `heap`, by id.
  std::unordered_map<std::uint64_t, Scheduled> jobs;
  std::uint64_t next = 0;
  // True while a timer thread serves this table.
  bool started = false;
  // The deadline the thread sleeps until (max() when it sleeps until woken), or min() while it
  // is not asleep: only a timer due before it needs the thread woken.
  Clock::time_point asleep_until = Clock::time_point::min();
};

// A timer table with its thread. The process-wide one (timers()) lives until the process ends;
// a table of one's own (tests) stops its thread when destroyed, after the job in progress.
class Timers {
 public:
  explicit Timers(ThreadStarter starter = start_detached_thread);
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Runs `job` once on the timer thread when `delay` has passed (a negative delay counts as 0).
  // Returns the timer's id: 1 for the table's first timer, then one more per call; never 0.
  // Callable from any thread, also from a job. Starts the thread when none serves the table; a
  // failed start is logged and retried by the next schedule, the jobs staying queued. A delay
  // beyond the monotonic clock's range is fatal ("vesk-async: timer delay overflows the
  // monotonic clock").
  template <typename Rep, typename Period, typename F>
  std::uint64_t schedule(std::chrono::duration<Rep, Period> delay, F&& job) {
    return schedule_job(to_clock(delay), Job(std::forward<F>(job)));
  }

  // Cancels the timer if its job has not run: the job is destroyed unrun before this returns.
  // Otherwise (ran, running, cancelled, unknown) nothing happens. Any thread, also from a job.
  void unschedule(std::uint64_t id);

  // Jobs waiting to run (cancelled timers not counted).
  std::size_t pending() const;
  // Entries in the deadline queue (a diagnostic: equals pending(), as a cancelled timer leaves
  // the queue when it is cancelled).
  std::size_t queued() const;
  // Whether a thread serves the table.
  bool started() const;

 private:
  template <typename Rep, typename Period>
  static Clock::duration to_clock(std::chrono::duration<Rep, Period> delay) {
    if (delay <= delay.zero()) return Clock::duration::zero();
    using Wide = std::chrono::duration<long double, Clock::period>;
    if (std::chrono::duration_cast<Wide>(delay) >= Wide(Clock::duration::max())) overflow();
    return std::chrono::ceil<Clock::duration>(delay);
  }
  [[noreturn]] static void overflow();

  std::uint64_t schedule_job(Clock::duration delay, Job job);
  // Starts the thread if none serves the table; false when the start failed. Under the lock.
  bool ensure_started_locked();
  // The thread's body: serves until the table is destroyed.
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable stopped_;
  State state_;
  ThreadStarter starter_;
  bool stopping_ = false;
};

// The process-wide table, created on first call.
Timers& timers();

// Schedules on the process-wide table (see Timers::schedule).
template <typename Rep, typename Period, typename F>
std::uint64_t schedule(std::chrono::duration<Rep, Period> delay, F&& job) {
  return timers().schedule(delay, std::forward<F>(job));
}

}  // namespace vesk_async::timer_thread

namespace vesk_async {

// Cancels a timer of the process-wide table (see Timers::unschedule).
void unschedule(std::uint64_t id);

}  // namespace vesk_async
