// Animated values: a value signal that readers bind to like any other, with its velocity, an
// in-flight flag and a claim slot. Every run that animates the value claims it first; a run whose
// claim is no longer the latest has lost the value to a newer owner. Main thread only.
#pragma once

#include <vesk_core/frame.hpp>

#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace vesk_core::motion {

// The claim record of one animated value.
template <typename T>
struct Slot {
  std::optional<frame::FrameClock> clock;  // the window whose frames drive the value
  T target{};                              // the destination of the latest claim naming one
  std::uint64_t epoch = 0;                 // incremented by every claim
};

template <typename T>
class Animated {
 public:
  // Makes the four signals in the current scope.
  static Animated create(T initial, std::optional<frame::FrameClock> clock = std::nullopt) {
    return Animated(vesk_reactive::Signal<T>(initial), vesk_reactive::Signal<double>(0.0),
                    vesk_reactive::Signal<bool>(false),
                    vesk_reactive::Signal<Slot<T>>(Slot<T>{std::move(clock), initial, 0}));
  }

  const vesk_reactive::Signal<T>& value() const { return value_; }
  const vesk_reactive::Signal<double>& velocity_signal() const { return velocity_; }
  const vesk_reactive::Signal<bool>& in_flight() const { return in_flight_; }
  const vesk_reactive::Signal<Slot<T>>& slot() const { return slot_; }

  // Claims the value for `x` (every older run loses it), then writes the value, velocity 0 and
  // in flight false.
  void set(T x) const {
    claim(x);
    value_.set(std::move(x));
    velocity_.set(0.0);
    in_flight_.set(false);
  }
  void set_velocity(double v) const { velocity_.set(v); }
  // Tracked; reading a disposed value stops the program.
  double velocity() const { return velocity_.get(); }
  // Untracked reads; none once disposed.
  std::optional<T> try_now() const {
    return vesk_reactive::untrack([&] { return value_.try_with([](const T& v) { return v; }); });
  }
  std::optional<double> try_velocity() const {
    return vesk_reactive::untrack(
        [&] { return velocity_.try_with([](const double& v) { return v; }); });
  }
  std::optional<frame::FrameClock> clock() const {
    return vesk_reactive::untrack([&] {
      return slot_.try_with([](const Slot<T>& s) { return s.clock; })
          .value_or(std::optional<frame::FrameClock>());
    });
  }
  // The slot's epoch, untracked; none once disposed.
  std::optional<std::uint64_t> try_epoch() const {
    return vesk_reactive::untrack(
        [&] { return slot_.try_with([](const Slot<T>& s) { return s.epoch; }); });
  }
  // Increments the epoch, records the target when given and answers the new epoch (0 when the
  // value was disposed).
  std::uint64_t claim(std::optional<T> target) const {
    std::uint64_t epoch = 0;
    slot_.update([&](Slot<T>& s) {
      ++s.epoch;
      if (target) s.target = std::move(*target);
      epoch = s.epoch;
    });
    return epoch;
  }

 private:
  Animated(vesk_reactive::Signal<T> value, vesk_reactive::Signal<double> velocity,
           vesk_reactive::Signal<bool> in_flight, vesk_reactive::Signal<Slot<T>> slot)
      : value_(std::move(value)),
        velocity_(std::move(velocity)),
        in_flight_(std::move(in_flight)),
        slot_(std::move(slot)) {}

  vesk_reactive::Signal<T> value_;
  vesk_reactive::Signal<double> velocity_;
  vesk_reactive::Signal<bool> in_flight_;
  vesk_reactive::Signal<Slot<T>> slot_;
};

// A run's proof of ownership of an animated value.
template <typename T>
struct Hold {
  Animated<T> animated;
  std::uint64_t epoch = 0;

  // True while no one claimed the value since; none once the slot was disposed.
  std::optional<bool> owns() const {
    const std::optional<std::uint64_t> now = animated.try_epoch();
    if (!now) return std::nullopt;
    return *now == epoch;
  }
};

// When value and velocity can be read, a closure that puts both back as they are now.
template <typename T>
std::optional<std::function<void()>> snapshot_of(const Animated<T>& animated) {
  std::optional<T> value = animated.try_now();
  const std::optional<double> velocity = animated.try_velocity();
  if (!value || !velocity) return std::nullopt;
  return std::function<void()>([animated, value = std::move(*value), velocity = *velocity] {
    animated.set(value);
    animated.set_velocity(velocity);
  });
}

}  // namespace vesk_core::motion
