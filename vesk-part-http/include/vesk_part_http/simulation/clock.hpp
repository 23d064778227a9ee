// Clocks of simulated traffic: time as a duration since the clock's origin, and deferred work.
// RealClock follows monotonic time and runs work on the timer thread; ManualClock moves only when
// its owner advances it and then runs the work that came due, in order, on the calling thread.
#pragma once

#include <vesk_part_http/types.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk_part_http::simulation {

using Callback = std::move_only_function<void()>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Duration now() const = 0;
  // Runs `callback` once, `delay` after now, never inside this call; it cannot be withdrawn, so
  // callbacks whose work may become moot hold weak references.
  virtual void schedule(Duration delay, Callback callback) const = 0;
};

class RealClock final : public Clock {
 public:
  Duration now() const override;
  void schedule(Duration delay, Callback callback) const override;
};

// Copies share one clock. Starts at zero with nothing pending.
class ManualClock final : public Clock {
 public:
  ManualClock();
  Duration now() const override;
  void schedule(Duration delay, Callback callback) const override;
  // Moves the time forward by `by`, running on this thread every callback that comes due on the
  // way, earliest first and of equal times the first scheduled, each at its own due time.
  void advance(Duration by) const;
  // Callbacks waiting to come due.
  std::size_t pending() const;

 private:
  struct Entry {
    Duration due;
    std::uint64_t sequence;
    Callback callback;
  };
  struct State {
    std::mutex mutex;
    Duration now{};
    std::vector<Entry> pending;
    std::uint64_t next = 0;
  };
  std::shared_ptr<State> state_;
};

// a + b; a sum beyond the largest duration stops the program ("overflow when adding durations").
Duration add_durations(Duration a, Duration b);

}  // namespace vesk_part_http::simulation
