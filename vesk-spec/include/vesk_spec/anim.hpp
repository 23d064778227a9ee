// How property changes animate: a timing curve (four easings or a damped spring), duration,
// delay, repetition and auto-reversal, with the exact mathematics shared by the framework's
// frame-by-frame motion and the keyframes handed to back ends.
#pragma once

#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

namespace vesk_spec {

// The alternatives of a curve.
namespace curve {
struct Linear {
  bool operator==(const Linear&) const = default;
};
struct EaseIn {
  bool operator==(const EaseIn&) const = default;
};
struct EaseOut {
  bool operator==(const EaseOut&) const = default;
};
struct EaseInOut {
  bool operator==(const EaseInOut&) const = default;
};
// `response`: the period in seconds of the undamped oscillation; `damping`: the damping ratio
// (1 is critical).
struct Spring {
  double response = 0;
  double damping = 0;
  bool operator==(const Spring&) const = default;
};
}  // namespace curve

struct Curve
    : std::variant<curve::Linear, curve::EaseIn, curve::EaseOut, curve::EaseInOut, curve::Spring> {
  using Linear = curve::Linear;
  using EaseIn = curve::EaseIn;
  using EaseOut = curve::EaseOut;
  using EaseInOut = curve::EaseInOut;
  using Spring = curve::Spring;

  using variant::variant;

  // The progress after `elapsed_s` seconds: 0 at the start, 1 at rest (a spring may overshoot).
  // Easings use elapsed / duration clamped to 0..1 (1 for a duration of 0 or less); a spring
  // ignores the duration.
  double fraction(double elapsed_s, double duration_s) const;
  // A spring has settled once its motion stays within 0.001 of rest; an easing once the
  // duration has passed.
  bool is_settled(double elapsed_s, double duration_s) const;

  bool operator==(const Curve& other) const;
};

struct Keyframe {
  double offset = 0;  // fraction of the duration, 0 to 1
  double value = 0;   // the curve's progress there
  bool operator==(const Keyframe&) const = default;
};

struct AnimSample {
  double value = 0;
  bool finished = false;
  bool operator==(const AnimSample&) const = default;
};

// A default-constructed value is the default animation: a spring of response 0.4 s
// and damping 0.8 lasting its settle time, 591 ms, without delay, repetition or reversal.
struct AnimSpec {
  static constexpr std::uint32_t kRepeatForever = std::numeric_limits<std::uint32_t>::max();

  Curve curve = Curve::Spring{0.4, 0.8};
  std::uint32_t duration_ms = 591;
  std::uint32_t delay_ms = 0;
  std::uint32_t repeat = 0;  // extra cycles after the first; kRepeatForever repeats forever
  bool autoreverse = false;  // odd cycles (counting from 0) run backwards

  // A spring lasting its settle time in whole milliseconds rounded up, at least 50 (50 when
  // the response is 0 or less).
  static AnimSpec spring(double response, double damping);

  // The progress `t_s` seconds after the animation started, delay included, and whether it has
  // finished. Allocates nothing.
  AnimSample sample(double t_s) const;
  // The curve's progress at fraction `p` of one cycle: 1 from 1 on.
  double cycle_progress(double p) const;
  // 60 keyframes per second of duration (at least one interval), offsets i / n for i = 0 … n.
  std::vector<Keyframe> keyframes() const;

  bool operator==(const AnimSpec&) const = default;
};

}  // namespace vesk_spec
