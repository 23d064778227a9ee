// The on/off switch ("vesk.toggle") and the slider ("vesk.slider") over two-way bindings: each
// follows its bound value and writes the user's changes back, the slider snapped to its step and
// kept in range when it has a step. Also the stepper's capability query.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/controls/bound.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/build.hpp>
#include <vesk_process/support.hpp>

#include <optional>
#include <utility>

namespace vesk_pieces::leaves {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

class Toggle : public decorators::Decorate<Toggle> {
 public:
  explicit Toggle(controls::SharedBinding<bool> binding) : binding_(std::move(binding)) {}

  template <canvas::IntoReactiveValue<bool> S>
  Toggle enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  controls::SharedBinding<bool> binding_;
  canvas::Reactive<bool> enabled_ = true;
};

template <typename B>
requires vesk_reactive::Binding < std::decay_t<B>,
bool > Toggle toggle(B&& binding) {
  return Toggle(controls::share_binding<bool>(std::forward<B>(binding)));
}

class Slider : public decorators::Decorate<Slider> {
 public:
  Slider(controls::SharedBinding<double> binding, double min, double max)
      : binding_(std::move(binding)), min_(min), max_(max) {}

  // Written values snap to min plus a whole number of steps and stay in range (for a step above
  // 0; any other step writes values as they come).
  Slider step(double step) && {
    step_ = step;
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  Slider enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }

  // The value a movement to `value` writes.
  static double snapped(double value, double min, double max, std::optional<double> step);

  RNode build(BuildCx& cx) &&;

 private:
  controls::SharedBinding<double> binding_;
  double min_;
  double max_;
  std::optional<double> step_;
  canvas::Reactive<bool> enabled_ = true;
};

template <typename B>
requires vesk_reactive::Binding < std::decay_t<B>,
double > Slider slider(B&& binding, double min, double max) {
  return Slider(controls::share_binding<double>(std::forward<B>(binding)), min, max);
}

}  // namespace vesk_pieces::leaves

namespace vesk_pieces::stepper {
// The toolkit's support of the stepper; a toolkit without one gets a composed stepper, so
// Unsupported is answered as Emulated (composed).
vesk_process::Support support();
}  // namespace vesk_pieces::stepper
