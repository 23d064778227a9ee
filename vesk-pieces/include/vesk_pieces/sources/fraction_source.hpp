// The fraction a progress bar shows, whatever the caller handed in (a number, a closure or a
// number signal), kept in 0..1; and a boolean signal as a focus binding (a getter and a setter).
#pragma once

#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/tree/node.hpp>
#include <vesk_reactive/signal.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_pieces::sources {

// Below 0 gives 0, then above 1 gives 1; NaN and -0.0 pass unchanged.
inline double clamp_fraction(double value) {
  if (value < 0) value = 0;
  if (value > 1) value = 1;
  return value;
}

class FractionSource {
 public:
  using Compute = std::function<double()>;

  static FractionSource fixed(double value) { return FractionSource(value); }
  static FractionSource dynamic(Compute compute) {
    return FractionSource(std::make_shared<const Compute>(std::move(compute)));
  }

  bool is_fixed() const { return std::holds_alternative<double>(form_); }
  // The current value clamped; a dynamic source is read untracked.
  double initial() const;
  // Keeps a progress node's fraction current: a fixed source binds nothing; a dynamic one
  // patches the node's value whenever the clamped value differs from the last one sent (NaN
  // differs every time).
  void bind_to(vesk_core::tree::RNode node) &&;

 private:
  explicit FractionSource(double value) : form_(value) {}
  explicit FractionSource(std::shared_ptr<const Compute> compute) : form_(std::move(compute)) {}

  std::variant<double, std::shared_ptr<const Compute>> form_;
};

// into_fraction(value) -> FractionSource, chosen per (type, mark).
template <typename T, typename Mark>
struct IntoFraction {};

template <typename T>
requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>) struct IntoFraction<T, StaticMark> {
  static FractionSource into_fraction(T value) {
    return FractionSource::fixed(static_cast<double>(value));
  }
};
template <typename F>
requires(std::invocable<F&>&&
             std::convertible_to<std::invoke_result_t<F&>, double>) struct IntoFraction<F, FnMark> {
  static FractionSource into_fraction(F f) {
    return FractionSource::dynamic(
        [f = std::move(f)]() mutable -> double { return static_cast<double>(f()); });
  }
};
template <>
struct IntoFraction<vesk_reactive::Signal<double>, SignalMark> {
  static FractionSource into_fraction(vesk_reactive::Signal<double> signal) {
    return FractionSource::dynamic([signal] { return signal.get(); });
  }
};
template <>
struct IntoFraction<FractionSource, SourceMark> {
  static FractionSource into_fraction(FractionSource source) { return source; }
};

template <typename T>
struct FractionMarkOf {
  using type = std::conditional_t<std::is_invocable_v<T&>, FnMark, StaticMark>;
};
template <>
struct FractionMarkOf<vesk_reactive::Signal<double>> {
  using type = SignalMark;
};
template <>
struct FractionMarkOf<FractionSource> {
  using type = SourceMark;
};
template <typename T>
using fraction_mark_t = typename FractionMarkOf<std::decay_t<T>>::type;

template <typename T>
concept IntoFractionValue = requires(T&& value) {
  IntoFraction<std::decay_t<T>, fraction_mark_t<T>>::into_fraction(std::forward<T>(value));
};

template <IntoFractionValue T>
FractionSource into_fraction(T&& value) {
  return IntoFraction<std::decay_t<T>, fraction_mark_t<T>>::into_fraction(std::forward<T>(value));
}

// A focus state as two separately owned closures: a tracked read and a write.
struct FocusBinding {
  std::function<bool()> get;
  std::function<void(bool)> set;
};

struct FocusBoolMark {};

template <typename T, typename Mark>
struct IntoFocusBinding {};

template <>
struct IntoFocusBinding<vesk_reactive::Signal<bool>, FocusBoolMark> {
  // Reading a disposed signal is the runtime's fatal error; a write to one is dropped.
  static FocusBinding into_focus_binding(vesk_reactive::Signal<bool> signal) {
    return FocusBinding{[signal] { return signal.get(); },
                        [signal](bool focused) { signal.set(focused); }};
  }
};

inline FocusBinding into_focus_binding(vesk_reactive::Signal<bool> signal) {
  return IntoFocusBinding<vesk_reactive::Signal<bool>, FocusBoolMark>::into_focus_binding(
      std::move(signal));
}

}  // namespace vesk_pieces::sources
