// Easing curves, spring integration and decay.
#include <vesk_core/motion/curves.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk_core::motion {

namespace {

// Turns progress or elapsed time into motion. Easing::value maps progress to an eased value: most
// formulas are written once as an "in" curve that eased turns into the other modes, while Bézier
// curves are first solved for the parameter whose x equals the progress. Spring::step and
// Decay::step take a position and velocity and return the next ones, keeping no state between
// calls and counting at most 0.25 s per call. Easing::samples and Spring::response build tables by
// calling these functions repeatedly.
constexpr double kPi = std::numbers::pi;

// The end points are fixed at 0 and 1, so the u³ term vanishes and the s³ term has weight one.
double bezier_coordinate(double s, double p1, double p2) {
  const double u = 1 - s;
  return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double bezier_slope(double s, double p1, double p2) {
  const double u = 1 - s;
  return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

double bezier_progress(double t, double x1, double y1, double x2, double y2) {
  double s = t;
  bool solved = false;
  // Newton's method: at most seven steps, each result checked.
  for (int step = 0; step <= 7; ++step) {
    const double error = bezier_coordinate(s, x1, x2) - t;
    if (std::abs(error) < 1e-6) {
      solved = true;
      break;
    }
    // The last pass only checks the result of the seventh step.
    if (step == 7) break;
    const double slope = bezier_slope(s, x1, x2);
    // Dividing by a nearly flat slope would throw s far off, so bisection takes over.
    if (std::abs(slope) < 1e-6) break;
    s = std::clamp(s - error / slope, 0.0, 1.0);
  }
  if (!solved) {
    // Bisection relies on x growing with s; 24 halvings narrow the interval to about 6e-8.
    double low = 0;
    double high = 1;
    s = t;
    for (int halving = 0; halving < 24; ++halving) {
      const double x = bezier_coordinate(s, x1, x2);
      if (std::abs(x - t) < 1e-6) break;
      if (x < t) {
        low = s;
      } else {
        high = s;
      }
      s = low + (high - low) / 2;
    }
  }
  return bezier_coordinate(s, y1, y2);
}

// Applies an "in" curve in the given mode: out mirrors it, in-out joins both halves.
template <typename In>
double eased(EaseMode mode, double t, In in) {
  switch (mode) {
    case EaseMode::In:
      return in(t);
    case EaseMode::Out:
      return 1 - in(1 - t);
    case EaseMode::InOut:
      // With a squared curve, t = 0.75 gives 1 − 0.5 · 0.5² = 0.875.
      return t < 0.5 ? 0.5 * in(2 * t) : 1 - 0.5 * in(2 * (1 - t));
  }
  return t;
}

double bounce_out(double t) {
  constexpr double d = 2.75;
  constexpr double n = 7.5625;
  // As n = d², the first parabola reaches 1 at t = 1/d. The later ones share that curvature and
  // are raised to meet at 1: at t = 2/d the second gives 0.25 + 0.75.
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    const double u = t - 1.5 / d;
    return n * u * u + 0.75;
  }
  if (t < 2.5 / d) {
    const double u = t - 2.25 / d;
    return n * u * u + 0.9375;
  }
  const double u = t - 2.625 / d;
  return n * u * u + 0.984375;
}

}  // namespace

double Easing::value(double t) const {
  // std::clamp would let NaN through, so it is turned into 0 first.
  t = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
  switch (kind) {
    case Kind::Linear:
      return t;
    case Kind::CubicBezier:
      return bezier_progress(t, a, b, c, d);
    case Kind::Power:
      return eased(mode, t, [p = a](double x) { return std::pow(x, p); });
    case Kind::Sine:
      // The "in" curve mirrored gives cos((1 − t)π/2) for out, as the two forms agree.
      return eased(mode, t, [](double x) { return 1 - std::cos(x * kPi / 2); });
    case Kind::Circular:
      return eased(mode, t, [](double x) { return 1 - std::sqrt(std::max(1 - x * x, 0.0)); });
    case Kind::Exponential:
      // The power alone would give 2⁻¹⁰ at 0, so the start is pinned to exactly 0.
      return eased(mode, t, [](double x) { return x <= 0 ? 0.0 : std::pow(2.0, 10 * (x - 1)); });
    case Kind::Back:
      return eased(mode, t,
                   [overshoot = a](double x) { return x * x * ((overshoot + 1) * x - overshoot); });
    case Kind::Elastic:
      if (t <= 0 || t >= 1) return t;
      return 1 - std::pow(std::cos(kPi * t / 2), 3) * std::cos(kPi * t * std::max(a, 0.01));
    case Kind::Bounce:
      return bounce_out(t);
  }
  return t;
}

std::vector<double> Easing::samples(std::size_t n) const {
  std::vector<double> out;
  out.reserve(n);
  // Counting at least two samples avoids dividing by zero: n = 1 yields value(0), n = 5 yields
  // steps of 0.25.
  const double last = static_cast<double>(std::max<std::size_t>(n, 2) - 1);
  for (std::size_t i = 0; i < n; ++i) out.push_back(value(static_cast<double>(i) / last));
  return out;
}

Motion Spring::step(Motion state, double target, double dt) const {
  if (std::isnan(dt)) return state;
  double remaining = std::clamp(dt, 0.0, 0.25);
  const double weight = std::max(mass, 1e-6);
  while (remaining > 0) {
    // Substeps of at most 1 ms keep the result nearly independent of the frame rate and the
    // integration stable for stiffer springs.
    const double h = std::min(remaining, 0.001);
    const double force = -stiffness * (state.position - target) - damping * state.velocity;
    state.velocity += h * force / weight;
    // Uses the velocity just updated; using the old one would feed energy into the oscillation.
    state.position += h * state.velocity;
    remaining -= h;
  }
  return state;
}

std::vector<double> Spring::response(std::size_t n, double duration) const {
  std::vector<double> out;
  if (n == 0) return out;
  out.reserve(n);
  const double step_length = duration / static_cast<double>(std::max<std::size_t>(n, 2) - 1);
  Motion state;
  out.push_back(0);
  for (std::size_t i = 1; i < n; ++i) {
    state = step(state, 1, step_length);
    out.push_back(state.position);
  }
  return out;
}

Motion Decay::step(Motion state, double dt) const {
  // The upper bound keeps log(kept) away from zero, by which both this method and rest divide.
  const double kept = std::clamp(rate, 0.0, 0.999999);
  const double elapsed_ms = std::isnan(dt) ? 0 : std::clamp(1000 * dt, 0.0, 250.0);
  const double factor = std::pow(kept, elapsed_ms);
  const double log_rate = std::log(kept);
  // The integral of a velocity that shrinks by the factor kept each millisecond; 1000 converts
  // from velocity per second.
  state.position += state.velocity * (factor - 1) / (1000 * log_rate);
  state.velocity *= factor;
  return state;
}

double Decay::rest(double position, double velocity) const {
  const double kept = std::clamp(rate, 0.0, 0.999999);
  // The limit of step as time grows: a rate of 0.998 and a velocity of 1000 travel about 499.5
  // further.
  return position - velocity / (1000 * std::log(kept));
}

}  // namespace vesk_core::motion
