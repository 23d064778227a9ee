// The mathematics of motion: easing curves from a fraction of time to a fraction of progress, a
// damped spring integrated in small steps, and exponential decay of a velocity. Times are
// seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk_core::motion {

// Which end of an easing curve is eased.
enum class EaseMode : std::uint8_t { In = 0, Out = 1, InOut = 2 };

struct Easing {
  enum class Kind : std::uint8_t {
    Linear = 0,
    CubicBezier = 1,
    Power = 2,
    Sine = 3,
    Circular = 4,
    Exponential = 5,
    Back = 6,
    Elastic = 7,
    Bounce = 8,
  };

  Kind kind = Kind::Linear;
  EaseMode mode = EaseMode::In;
  // CubicBezier: x1, y1, x2, y2; Power: the exponent; Back: the overshoot; Elastic: the
  // oscillation.
  double a = 0;
  double b = 0;
  double c = 0;
  double d = 0;

  static Easing linear() { return {}; }
  static Easing cubic_bezier(double x1, double y1, double x2, double y2) {
    return {Kind::CubicBezier, EaseMode::In, x1, y1, x2, y2};
  }
  static Easing power(EaseMode mode, double exponent) { return {Kind::Power, mode, exponent}; }
  static Easing sine(EaseMode mode) { return {Kind::Sine, mode}; }
  static Easing circular(EaseMode mode) { return {Kind::Circular, mode}; }
  static Easing exponential(EaseMode mode) { return {Kind::Exponential, mode}; }
  static Easing back(EaseMode mode, double overshoot) { return {Kind::Back, mode, overshoot}; }
  static Easing elastic(double oscillation) { return {Kind::Elastic, EaseMode::In, oscillation}; }
  static Easing bounce() { return {Kind::Bounce, EaseMode::Out}; }

  // Progress at time fraction `t`, clamped to [0, 1] first.
  double value(double t) const;
  // `n` values at t = i / max(n − 1, 1).
  std::vector<double> samples(std::size_t n) const;

  bool operator==(const Easing&) const = default;
};

// A position and its velocity (units per second).
struct Motion {
  double position = 0;
  double velocity = 0;
  bool operator==(const Motion&) const = default;
};

struct Spring {
  double stiffness = 0;
  double damping = 0;
  double mass = 1;

  // Advances toward `target` by `dt` (clamped to [0, 0.25]) in steps of at most 1 ms.
  Motion step(Motion state, double target, double dt) const;
  // `n` positions of the response from 0 toward 1 over `duration`, the first being 0.
  std::vector<double> response(std::size_t n, double duration) const;

  bool operator==(const Spring&) const = default;
};

struct Decay {
  double rate = 0;  // the fraction of velocity kept per millisecond

  // Advances by `dt` (at most 250 ms count).
  Motion step(Motion state, double dt) const;
  // Where the motion comes to rest.
  double rest(double position, double velocity) const;

  bool operator==(const Decay&) const = default;
};

}  // namespace vesk_core::motion
