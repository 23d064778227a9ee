// The time source of the automation runner: step deadlines, retry pauses, waits for a reply from
// the main thread, memory-watch intervals and the server's bind retries all go through a Clock,
// so that tests can run them on a virtual clock instead of waiting in real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk_script {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  virtual Instant now() const = 0;
  // Returns once `deadline` has passed.
  virtual void sleep_until(Instant deadline) = 0;
  // With `lock` held on entry and on return, waits on `wake` until `done()` answers true or the
  // deadline passes; answers `done()`. Whoever makes `done()` true notifies `wake`.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                          Instant deadline, const std::function<bool()>& done) = 0;
};

// The process's monotonic clock.
std::shared_ptr<Clock> steady_clock();

// A clock that moves only when told: `sleep_until` jumps to the deadline at once, `advance`
// moves time forward for every waiter. Waiters look at the time again within a millisecond of
// an advance. Any thread.
class VirtualClock : public Clock {
 public:
  VirtualClock();

  Instant now() const override;
  void sleep_until(Instant deadline) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                  Instant deadline, const std::function<bool()>& done) override;

  void advance(Duration by);
  // Time passed since the clock was made.
  Duration elapsed() const;

 private:
  mutable std::mutex mutex_;
  Instant start_;
  Instant now_;
};

// Adds `amount` to `from`, stopping at the largest instant the clock can hold.
Clock::Instant saturating_add(Clock::Instant from, Clock::Duration amount);

// Seconds as a clock duration, 0 for a negative or NaN count and capped at kLongestWait.
Clock::Duration seconds_to_duration(double seconds);

// The longest time the runner waits for anything: about 31 years.
inline constexpr double kLongestWaitSeconds = 1e9;

}  // namespace vesk_script
