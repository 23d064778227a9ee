// Property values that are either fixed or computed: `Reactive<T>` holds a constant or a shared
// closure, and `IntoReactive<T, Mark>` turns what a setter was handed (a value, a value of a
// type that converts, a closure, a signal or an animated value) into one, the mark choosing how.
#pragma once

#include <vesk_pieces/sources/text_source.hpp>
#include <vesk_pieces/tokens.hpp>

#include <vesk_core/motion/animated.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/paint.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_pieces::canvas {

// A constant `T`, or a shared closure computing one. Copies of a computed value share the
// closure. Main thread only.
template <typename T>
class Reactive {
 public:
  using Compute = std::function<T()>;

  Reactive(T value) : form_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: constants

  static Reactive constant(T value) { return Reactive(std::move(value)); }
  static Reactive computed(Compute compute) {
    return Reactive(std::make_shared<const Compute>(std::move(compute)));
  }

  bool is_computed() const { return form_.index() == 1; }
  // The constant, or null for a computed value.
  const T* constant_value() const { return std::get_if<0>(&form_); }

  // A copy of the constant, or the closure's result with the running reaction recording what it
  // reads.
  T get() const {
    if (const T* value = std::get_if<0>(&form_)) return *value;
    return (*std::get<1>(form_))();
  }
  // As get, but nothing the closure reads subscribes the running reaction.
  T get_untracked() const {
    if (const T* value = std::get_if<0>(&form_)) return *value;
    return vesk_reactive::untrack([&] { return (*std::get<1>(form_))(); });
  }

 private:
  explicit Reactive(std::shared_ptr<const Compute> compute)
      : form_(std::in_place_index<1>, std::move(compute)) {}

  std::variant<T, std::shared_ptr<const Compute>> form_;
};

// The mark of a source of type X that converts into the target type.
template <typename X>
struct IntoMark {};
// Stands for "a closure returning X" inside an IntoMark.
template <typename X>
struct FnOf {};

// ---- Value conversions: ValueInto<X, T>::convert(X) -> T ----

template <typename X, typename T>
struct ValueInto {};

template <typename T>
struct ValueInto<T, T> {
  static T convert(T value) { return value; }
};

template <typename X>
requires(std::integral<X> && !std::same_as<X, bool>) struct ValueInto<X, double> {
  static double convert(X value) { return static_cast<double>(value); }
};

template <>
struct ValueInto<double, vesk_geometry::Insets> {
  static vesk_geometry::Insets convert(double value) {
    return vesk_geometry::Insets{value, value, value, value};
  }
};
template <typename X>
requires(std::integral<X> && !std::same_as<X, bool>) struct ValueInto<X, vesk_geometry::Insets> {
  static vesk_geometry::Insets convert(X value) {
    return ValueInto<double, vesk_geometry::Insets>::convert(static_cast<double>(value));
  }
};
template <>
struct ValueInto<tokens::Space, vesk_geometry::Insets> {
  static vesk_geometry::Insets convert(tokens::Space space) {
    return ValueInto<double, vesk_geometry::Insets>::convert(tokens::points(space));
  }
};
template <>
struct ValueInto<tokens::Space, double> {
  static double convert(tokens::Space space) { return tokens::points(space); }
};

template <>
struct ValueInto<tokens::Radius, double> {
  static double convert(tokens::Radius radius) { return tokens::points(radius); }
};

template <>
struct ValueInto<vesk_geometry::Color, vesk_spec::ink::Ink> {
  static vesk_spec::ink::Ink convert(const vesk_geometry::Color& color) {
    return vesk_spec::ink::Ink(color);
  }
};
template <>
struct ValueInto<vesk_geometry::Color, vesk_spec::Paint> {
  static vesk_spec::Paint convert(const vesk_geometry::Color& color) {
    return vesk_spec::Paint(vesk_spec::ink::Ink(color));
  }
};
template <>
struct ValueInto<vesk_spec::ink::SystemColor, vesk_spec::ink::Ink> {
  static vesk_spec::ink::Ink convert(vesk_spec::ink::SystemColor color) {
    return vesk_spec::ink::Ink(vesk_spec::ink::System{color, std::nullopt});
  }
};
template <>
struct ValueInto<vesk_spec::ink::SystemColor, vesk_spec::Paint> {
  static vesk_spec::Paint convert(vesk_spec::ink::SystemColor color) {
    return vesk_spec::Paint(
        ValueInto<vesk_spec::ink::SystemColor, vesk_spec::ink::Ink>::convert(color));
  }
};
template <>
struct ValueInto<vesk_spec::ink::Ink, vesk_spec::Paint> {
  static vesk_spec::Paint convert(vesk_spec::ink::Ink ink) {
    return vesk_spec::Paint(std::move(ink));
  }
};
template <>
struct ValueInto<vesk_spec::LinearGradient, vesk_spec::Paint> {
  static vesk_spec::Paint convert(vesk_spec::LinearGradient gradient) {
    return vesk_spec::Paint(std::move(gradient));
  }
};
template <>
struct ValueInto<vesk_spec::RadialGradient, vesk_spec::Paint> {
  static vesk_spec::Paint convert(vesk_spec::RadialGradient gradient) {
    return vesk_spec::Paint(std::move(gradient));
  }
};
template <>
struct ValueInto<vesk_spec::ConicGradient, vesk_spec::Paint> {
  static vesk_spec::Paint convert(vesk_spec::ConicGradient gradient) {
    return vesk_spec::Paint(std::move(gradient));
  }
};

// X converts into T by value.
template <typename X, typename T>
concept ConvertsInto = requires(const X& value) {
  { ValueInto<X, T>::convert(value) } -> std::same_as<T>;
};

// ---- Sources: IntoReactive<T, Mark>::into_reactive(source) -> Reactive<T> ----

template <typename T, typename Mark>
struct IntoReactive {};

// A value of the target type: constant.
template <typename T>
struct IntoReactive<T, sources::StaticMark> {
  static Reactive<T> into_reactive(T value) { return Reactive<T>::constant(std::move(value)); }
};

// A Reactive of the target type: itself.
template <typename T>
struct IntoReactive<T, IntoMark<Reactive<T>>> {
  static Reactive<T> into_reactive(Reactive<T> value) { return value; }
};

// A value of another type: converted once, constant.
template <typename T, typename X>
requires ConvertsInto<X, T>
struct IntoReactive<T, IntoMark<X>> {
  static Reactive<T> into_reactive(const X& value) {
    return Reactive<T>::constant(ValueInto<X, T>::convert(value));
  }
};

// A closure returning the target type: computed, the closure shared.
template <typename T>
struct IntoReactive<T, sources::FnMark> {
  template <typename F>
  requires(std::invocable<F&>&& std::same_as<std::decay_t<std::invoke_result_t<F&>>,
                                             T>) static Reactive<T> into_reactive(F f) {
    return Reactive<T>::computed(std::move(f));
  }
};

// A closure returning a value that converts: computed, converting each result.
template <typename T, typename X>
requires ConvertsInto<X, T>
struct IntoReactive<T, IntoMark<FnOf<X>>> {
  template <typename F>
  static Reactive<T> into_reactive(F f) {
    return Reactive<T>::computed(
        [f = std::move(f)]() mutable -> T { return ValueInto<X, T>::convert(f()); });
  }
};

// A signal: computed, reading the signal tracked and converting its value.
template <typename T, typename X>
requires ConvertsInto<X, T>
struct IntoReactive<T, IntoMark<vesk_reactive::Signal<X>>> {
  static Reactive<T> into_reactive(vesk_reactive::Signal<X> signal) {
    return Reactive<T>::computed([signal] {
      return signal.with([](const X& value) { return ValueInto<X, T>::convert(value); });
    });
  }
};

// An animated value: computed, reading its current value tracked, so the property follows every
// frame of an animation.
template <typename T, typename X>
requires ConvertsInto<X, T>
struct IntoReactive<T, IntoMark<vesk_core::motion::Animated<X>>> {
  static Reactive<T> into_reactive(vesk_core::motion::Animated<X> animated) {
    return Reactive<T>::computed([value = animated.value()] {
      return value.with([](const X& current) { return ValueInto<X, T>::convert(current); });
    });
  }
};

// ---- Choosing the mark ----

namespace detail {
template <typename S>
struct closure_result {
  using type = void;
};
template <typename S>
requires std::invocable<S&>
struct closure_result<S> {
  using type = std::decay_t<std::invoke_result_t<S&>>;
};
}  // namespace detail

template <typename T, typename S>
struct ReactiveMarkOf {
  using type = IntoMark<S>;
};
template <typename T, typename S>
requires std::same_as<S, T>
struct ReactiveMarkOf<T, S> {
  using type = sources::StaticMark;
};
template <typename T, typename S>
requires(!std::same_as<S, T> && std::invocable<S&> &&
         std::same_as<typename detail::closure_result<S>::type, T>) struct ReactiveMarkOf<T, S> {
  using type = sources::FnMark;
};
template <typename T, typename S>
requires(!std::same_as<S, T> && std::invocable<S&> &&
         !std::same_as<typename detail::closure_result<S>::type, T>) struct ReactiveMarkOf<T, S> {
  using type = IntoMark<FnOf<typename detail::closure_result<S>::type>>;
};

template <typename T, typename S>
using reactive_mark_t = typename ReactiveMarkOf<T, std::decay_t<S>>::type;

// S can be handed to a setter whose value is a Reactive<T>.
template <typename S, typename T>
concept IntoReactiveValue = requires(S&& source) {
  {
    IntoReactive<T, reactive_mark_t<T, S>>::into_reactive(std::forward<S>(source))
    } -> std::same_as<Reactive<T>>;
};

// Converts a setter's argument once, when the setter runs.
template <typename T, typename S>
requires IntoReactiveValue<S, T> Reactive<T> into_reactive(S&& source) {
  return IntoReactive<T, reactive_mark_t<T, S>>::into_reactive(std::forward<S>(source));
}

}  // namespace vesk_pieces::canvas
