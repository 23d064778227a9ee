/*
 * Gives waiting code its time in two forms: one shared clock backed by the standard steady clock,
 * and a virtual one whose time jumps forward when a caller sleeps on it or advances it. Both use
 * the same time-point type, so deadlines work with either. Virtual time has its own mutex,
 * separate from the lock a waiter passes in.
 */
#include "vesk_script/clock.hpp"

#include <cmath>
#include <thread>

namespace vesk_script {
namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  void sleep_until(Instant deadline) override { std::this_thread::sleep_until(deadline); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                  Instant deadline, const std::function<bool()>& done) override {
    return wake.wait_until(lock, deadline, done);
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

VirtualClock::VirtualClock() : start_(std::chrono::steady_clock::now()), now_(start_) {}

Clock::Instant VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualClock::sleep_until(Instant deadline) {
  std::lock_guard lock(mutex_);
  // A deadline already past leaves time where it is, so sleeping cannot move it back.
  if (deadline > now_) now_ = deadline;
}

bool VirtualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                              Instant deadline, const std::function<bool()>& done) {
  // The waiter's own wake-ups come through `wake`; a move of virtual time is noticed by looking
  // again every millisecond.
  while (!done()) {
    if (now() >= deadline) return false;
    wake.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

void VirtualClock::advance(Duration by) {
  std::lock_guard lock(mutex_);
  now_ = saturating_add(now_, by);
}

Clock::Duration VirtualClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return now_ - start_;
}

Clock::Instant saturating_add(Clock::Instant from, Clock::Duration amount) {
  if (amount <= Clock::Duration::zero()) return from;
  // Subtracting from the maximum keeps the test itself from overflowing.
  if (from > Clock::Instant::max() - amount) return Clock::Instant::max();
  return from + amount;
}

Clock::Duration seconds_to_duration(double seconds) {
  // Written as a negation so that NaN also gives zero.
  if (!(seconds > 0)) return Clock::Duration::zero();
  if (seconds > kLongestWaitSeconds) seconds = kLongestWaitSeconds;
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace vesk_script
