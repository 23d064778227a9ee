#include <vesk_async/timer_thread.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>

#include <exception>

namespace vesk_async::timer_thread {

namespace {

constexpr std::string_view kTarget = "vesk_async::timer_thread";

// Runs one job; a failure is logged and goes no further, so later timers still fire.
void run_contained(Job job) {
  try {
    job();
  } catch (const std::exception& failure) {
    vesk_log::error(kTarget, "a timer job panicked and was contained: {}", failure.what());
  } catch (...) {
    vesk_log::error(kTarget, "a timer job panicked and was contained: {}", "<non-string panic>");
  }
}

}  // namespace

Timers::Timers(ThreadStarter starter) : starter_(std::move(starter)) {}

Timers::~Timers() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  stopped_.wait(lock, [this] { return !state_.started; });
}

void Timers::overflow() {
  vesk::fatal("vesk-async: timer delay overflows the monotonic clock");
}

std::uint64_t Timers::schedule_job(Clock::duration delay, Job job) {
  if (!job) vesk::fatal("vesk-async: scheduled an empty timer job");
  std::uint64_t id = 0;
  bool start_failed = false;
  std::size_t waiting = 0;
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (delay > Clock::time_point::max() - now) overflow();
    id = ++state_.next;
    const Clock::time_point deadline = now + delay;
    state_.heap.push(Entry{deadline, id});
    state_.jobs.insert_or_assign(id, Scheduled{deadline, std::move(job)});
    // The thread only needs waking when this job is due before the deadline it sleeps until; a
    // job due later (a request's time-out, usually cancelled long before) is found when the
    // thread next looks at the queue, without a thread switch now.
    const bool earliest = deadline < state_.asleep_until;
    if (!ensure_started_locked()) {
      start_failed = true;
      waiting = state_.jobs.size();
    }
    if (earliest) wake_.notify_one();
  }
  if (start_failed) {
    vesk_log::error(kTarget,
                    "the timer thread \"vesk-timers\" could not start; {} timer job(s) wait for "
                    "the next schedule to try again",
                    waiting);
  }
  return id;
}

bool Timers::ensure_started_locked() {
  if (state_.started) return true;
  bool started = false;
  try {
    started = starter_("vesk-timers", [this] { run(); });
  } catch (...) {
    started = false;
  }
  state_.started = started;
  return started;
}

void Timers::unschedule(std::uint64_t id) {
  Job cancelled;
  {
    std::lock_guard lock(mutex_);
    auto found = state_.jobs.find(id);
    if (found == state_.jobs.end()) return;
    cancelled = std::move(found->second.job);
    state_.heap.erase(Entry{found->second.deadline, id});
    state_.jobs.erase(found);
  }
  // `cancelled` is destroyed here, unrun, outside the lock (its destructor may schedule). The
  // thread may still sleep until its deadline: it then wakes once and looks again.
}

std::size_t Timers::pending() const {
  std::lock_guard lock(mutex_);
  return state_.jobs.size();
}

std::size_t Timers::queued() const {
  std::lock_guard lock(mutex_);
  return state_.heap.size();
}

bool Timers::started() const {
  std::lock_guard lock(mutex_);
  return state_.started;
}

void Timers::run() {
  std::unique_lock lock(mutex_);
  try {
    while (!stopping_) {
      if (state_.heap.empty()) {
        state_.asleep_until = Clock::time_point::max();
        wake_.wait(lock);
        state_.asleep_until = Clock::time_point::min();
        continue;
      }
      const Entry top = state_.heap.top();
      if (top.deadline > Clock::now()) {
        // A new schedule, the time-out and a spurious wake-up are all handled alike.
        state_.asleep_until = top.deadline;
        wake_.wait_until(lock, top.deadline);
        state_.asleep_until = Clock::time_point::min();
        continue;
      }
      state_.heap.pop();
      auto job = state_.jobs.extract(top.id);
      lock.unlock();
      run_contained(std::move(job.mapped().job));
      lock.lock();
    }
  } catch (const std::exception& failure) {
    // The loop itself failed: leave `started` false so that the next schedule starts a thread.
    if (!lock.owns_lock()) lock.lock();
    state_.asleep_until = Clock::time_point::min();
    vesk_log::error(kTarget, "the timer thread failed and will be restarted: {}", failure.what());
  }
  state_.started = false;
  stopped_.notify_all();
}

Timers& timers() {
  static Timers* const table = new Timers();
  return *table;
}

}  // namespace vesk_async::timer_thread

namespace vesk_async {

void unschedule(std::uint64_t id) {
  timer_thread::timers().unschedule(id);
}

}  // namespace vesk_async
