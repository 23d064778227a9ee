// The delayed-job queue: one mutex around a list of armed jobs; fire closures pick the due jobs
// of their thread in deadline order and run them with the mutex released.
#include <vesk_reactive/delayed.hpp>

#include "delayed_internal.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vesk_reactive::delayed {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<detail::ClockReading> g_clock{nullptr};

Clock::time_point now() {
  const detail::ClockReading clock = g_clock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : Clock::now();
}

struct Entry {
  PostedJob job;
  std::uint64_t id = 0;
  std::thread::id thread;
  Clock::time_point deadline;
};

struct Queue {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::uint64_t next_id = 0;
};

Queue& queue() {
  static Queue* const instance = new Queue();  // shared by every thread until the process ends
  return *instance;
}

// Runs the job of `id` if still queued and every due job of the running thread, earliest first.
void fire(std::uint64_t id, Clock::time_point deadline) {
  const Clock::time_point limit = std::max(now(), deadline);
  const std::thread::id self = std::this_thread::get_id();
  Queue& q = queue();
  for (;;) {
    PostedJob job;
    {
      std::lock_guard lock(q.mutex);
      std::size_t best = q.entries.size();
      for (std::size_t i = 0; i < q.entries.size(); ++i) {
        const Entry& entry = q.entries[i];
        const bool eligible = entry.id == id || (entry.thread == self && entry.deadline <= limit);
        if (!eligible) continue;
        if (best == q.entries.size() || entry.deadline < q.entries[best].deadline ||
            (entry.deadline == q.entries[best].deadline && entry.id < q.entries[best].id)) {
          best = i;
        }
      }
      if (best == q.entries.size()) return;
      job = std::move(q.entries[best].job);
      if (best + 1 != q.entries.size()) q.entries[best] = std::move(q.entries.back());
      q.entries.pop_back();
    }
    // Run, then destroy, the job with the queue unlocked; a failure propagates from here.
    PostedJob running = std::move(job);
    running();
  }
}

}  // namespace

PostedJob arm(std::uint32_t ms, PostedJob job) {
  const Clock::time_point deadline = now() + std::chrono::milliseconds(ms);
  std::uint64_t id;
  {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    id = q.next_id++;
    q.entries.push_back(Entry{std::move(job), id, std::this_thread::get_id(), deadline});
  }
  return [id, deadline] { fire(id, deadline); };
}

std::size_t queued() {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  return q.entries.size();
}

namespace detail {

void set_clock_for_testing(ClockReading clock) {
  g_clock.store(clock, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace vesk_reactive::delayed
