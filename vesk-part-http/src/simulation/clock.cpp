// The real and the hand-driven clock of simulated traffic.
#include <vesk_part_http/simulation/clock.hpp>
#include <vesk_part_http/statistics.hpp>

#include <vesk_async/timer_thread.hpp>
#include <vesk_log/fatal.hpp>

#include <algorithm>

namespace vesk_part_http::statistics {

Duration now() {
  // Set once, on the first call, and before the second reading below is taken, so results count
  // from that call and are not negative.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
}

}  // namespace vesk_part_http::statistics

namespace vesk_part_http::simulation {

// Overflow ends in vesk::fatal, so a wrapped sum cannot become a due time in the past.
Duration add_durations(Duration a, Duration b) {
  Duration::rep sum;
  if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
    vesk::fatal("overflow when adding durations");
  }
  return Duration(sum);
}

Duration RealClock::now() const {
  return statistics::now();
}

void RealClock::schedule(Duration delay, Callback callback) const {
  vesk_async::timer_thread::schedule(delay, std::move(callback));
}

// The state sits behind a shared pointer, so copies of a ManualClock show the same time and queue.
ManualClock::ManualClock() : state_(std::make_shared<State>()) {}

Duration ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

void ManualClock::schedule(Duration delay, Callback callback) const {
  std::lock_guard lock(state_->mutex);
  // A negative delay counts as zero. The callback still waits for the next advance(), even
  // advance(0).
  Duration due = add_durations(state_->now, std::max(delay, Duration::zero()));
  state_->pending.push_back({due, state_->next++, std::move(callback)});
}

// Runs due callbacks in order of due time, with ties in scheduling order, and sets the clock to
// each one's time first.
void ManualClock::advance(Duration by) const {
  Duration target;
  {
    std::lock_guard lock(state_->mutex);
    target = add_durations(state_->now, std::max(by, Duration::zero()));
  }
  while (true) {
    Callback callback;
    {
      std::lock_guard lock(state_->mutex);
      auto& pending = state_->pending;
      auto chosen = pending.end();
      for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->due > target) continue;
        if (chosen == pending.end() || it->due < chosen->due ||
            (it->due == chosen->due && it->sequence < chosen->sequence)) {
          chosen = it;
        }
      }
      if (chosen == pending.end()) {
        state_->now = std::max(state_->now, target);
        return;
      }
      state_->now = std::max(state_->now, chosen->due);
      callback = std::move(chosen->callback);
      pending.erase(chosen);
    }
    // Runs unlocked, so the callback may use the clock. Work it schedules up to the target also
    // runs: during an advance by 30 ms, a callback at 10 ms that schedules 10 ms more is followed
    // by one at 20 ms.
    callback();
  }
}

std::size_t ManualClock::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size();
}

}  // namespace vesk_part_http::simulation
