/*
 * Turns elapsed time into animation progress, for eased curves of fixed duration and for damped
 * springs. AnimSpec::sample takes off the delay, finds the current cycle, mirrors it for
 * autoreverse and asks Curve::fraction for the value; cycle_progress and keyframes go through the
 * same function. A spring ignores the duration handed to the curve and runs on its own response,
 * so AnimSpec::spring derives duration_ms from settle_time.
 */
#include "vesk_spec/anim.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk_spec {

namespace {

// The natural logarithm of 1000: a decay exp(-x) reaches 0.001 at this x.
constexpr double kLn1000 = 6.907755278982137;

double clamp_unit(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// The damping ratio in use: negative and not-a-number ratios count as 0.
double effective_damping(double damping) {
  return std::isnan(damping) ? 0 : std::max(damping, 0.0);
}

// At a ratio of 1 the other two formulas divide by zero (omega_d or r2 - r1), so a narrow band
// around it takes the critical form.
bool is_critical(double zeta) {
  return std::fabs(zeta - 1) < 0.001;
}

double spring_fraction(const curve::Spring& spring, double t) {
  if (t <= 0) return 0;
  if (spring.response <= 0) return 1;
  const double omega = 2 * std::numbers::pi / spring.response;
  const double zeta = effective_damping(spring.damping);
  if (is_critical(zeta)) return 1 - std::exp(-omega * t) * (1 + omega * t);
  if (zeta < 1) {
    const double omega_d = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) *
                   (std::cos(omega_d * t) + (zeta * omega / omega_d) * std::sin(omega_d * t));
  }
  const double s = std::sqrt(zeta * zeta - 1);
  const double r1 = -omega * (zeta - s);
  const double r2 = -omega * (zeta + s);
  return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

// The time in seconds after which the spring stays within 0.001 of rest, at most 30 responses.
double settle_time(const curve::Spring& spring) {
  if (spring.response <= 0) return 0;
  const double omega = 2 * std::numbers::pi / spring.response;
  const double zeta = effective_damping(spring.damping);
  double time;
  if (is_critical(zeta)) {
    // With x = omega * t, the remainder (1 + x) * exp(-x) falls to 0.001 near x = 9.233.
    time = 9.233 / omega;
  } else if (zeta < 1) {
    // Solves for the decaying envelope, not the oscillation inside it. The floor on zeta keeps an
    // undamped spring from dividing by zero; the cap below then decides.
    time = (kLn1000 - std::log(std::sqrt(1 - zeta * zeta))) / (std::max(zeta, 0.001) * omega);
  } else {
    const double s = std::sqrt(zeta * zeta - 1);
    const double a = omega * (zeta - s);
    const double b = omega * (zeta + s);
    // Counts the slower exponential alone, since the faster one dies out first.
    time = (std::log(b / (b - a)) + kLn1000) / a;
  }
  return std::min(time, 30 * spring.response);
}

}  // namespace

double Curve::fraction(double elapsed_s, double duration_s) const {
  if (const auto* spring = std::get_if<curve::Spring>(this)) {
    return spring_fraction(*spring, elapsed_s);
  }
  const double p = duration_s > 0 ? clamp_unit(elapsed_s / duration_s) : 1.0;
  // Selects by the position of the alternative in the variant, so reordering the alternatives
  // would change the easing.
  switch (index()) {
    case 0:
      return p;
    case 1:
      return p * p;
    case 2:
      return 1 - (1 - p) * (1 - p);
    default:
      return p * p * (3 - 2 * p);
  }
}

bool Curve::is_settled(double elapsed_s, double duration_s) const {
  if (const auto* spring = std::get_if<curve::Spring>(this)) {
    return elapsed_s >= settle_time(*spring);
  }
  return elapsed_s >= std::max(duration_s, 0.0);
}

AnimSpec AnimSpec::spring(double response, double damping) {
  AnimSpec spec;
  spec.curve = curve::Spring{response, damping};
  spec.delay_ms = 0;
  spec.repeat = 0;
  spec.autoreverse = false;
  // The negated comparison also sends a NaN response to the fixed 50 ms.
  if (!(response > 0)) {
    spec.duration_ms = 50;
    return spec;
  }
  // A response of 0.5 with damping 1 settles after about 0.7347 s, which gives 735 ms.
  const double ms = std::ceil(settle_time(curve::Spring{response, damping}) * 1000);
  // The settle time is at most 30 responses; a response too long for 32-bit milliseconds
  // saturates instead of overflowing.
  const double capped = std::clamp(ms, 50.0, static_cast<double>(UINT32_MAX));
  spec.duration_ms = std::isnan(capped) ? 50 : static_cast<std::uint32_t>(capped);
  return spec;
}

AnimSample AnimSpec::sample(double t_s) const {
  const double a = t_s - delay_ms / 1000.0;
  if (!(a >= 0) || std::isinf(a)) return {0, false};
  const double d = duration_ms / 1000.0;
  if (d == 0) return {1, true};
  const double cycle = std::floor(a / d);
  // `repeat` counts the extra cycles: 1 means two cycles, and with autoreverse the second runs
  // backwards and ends at 0.
  if (repeat != kRepeatForever && cycle >= static_cast<double>(repeat) + 1) {
    return {autoreverse && repeat % 2 == 1 ? 0.0 : 1.0, true};
  }
  double local = a - d * cycle;
  if (autoreverse && std::fmod(cycle, 2.0) == 1) local = d - local;
  // A reversed cycle starts at local == d; returning 1 here avoids a spring's small remainder.
  if (local / d >= 1) return {1, false};
  return {curve.fraction(d * std::max(local / d, 0.0), d), false};
}

double AnimSpec::cycle_progress(double p) const {
  if (p >= 1) return 1;
  const double d = duration_ms / 1000.0;
  return curve.fraction((std::isnan(p) ? 0 : std::max(p, 0.0)) * d, d);
}

std::vector<Keyframe> AnimSpec::keyframes() const {
  const double d = duration_ms / 1000.0;
  // At most 2^32 ms of duration: n stays below 2.6e8.
  const auto n = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(d * 60)));
  std::vector<Keyframe> frames;
  frames.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double offset = static_cast<double>(i) / static_cast<double>(n);
    // The last frame is pinned to 1, as a spring may still be slightly off at its end.
    frames.push_back({offset, offset >= 1 ? 1.0 : curve.fraction(offset * d, d)});
  }
  return frames;
}

}  // namespace vesk_spec
