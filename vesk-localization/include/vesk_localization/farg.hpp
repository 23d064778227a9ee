// Named message arguments: FArg is the value of one argument (a text, a number, or a signal of
// one, read afresh at every formatting), and IntoFArg converts values into it.
#pragma once

#include <vesk_localization/fluent/value.hpp>
#include <vesk_reactive/signal.hpp>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_localization {

struct FArg {
  std::variant<std::string, double, vesk_reactive::Signal<std::string>,
               vesk_reactive::Signal<std::int64_t>, vesk_reactive::Signal<double>>
      value;

  // The resolver value: text stays text, numbers become numbers with default options; signals
  // are read with tracking (an integer converted to floating point).
  fluent::FluentValue resolve() const;
};

// An ordered argument list; at formatting a later name replaces an earlier one.
using ArgList = std::vector<std::pair<std::string, FArg>>;

// The resolver arguments of a list, each argument resolved in list order.
fluent::FluentArgs to_fluent_args(const ArgList& args);

// Conversion modes: plain values, and signals.
struct ValM {};
struct SigM {};

// Specialised for each convertible type; the primary template converts nothing.
template <typename T, typename Mode>
struct IntoFArg {};

template <>
struct IntoFArg<std::string, ValM> {
  static FArg into(std::string value) { return FArg{std::move(value)}; }
};
template <>
struct IntoFArg<std::string_view, ValM> {
  static FArg into(std::string_view value) { return FArg{std::string(value)}; }
};
template <>
struct IntoFArg<const char*, ValM> {
  static FArg into(const char* value) { return FArg{std::string(value)}; }
};
template <>
struct IntoFArg<char*, ValM> {
  static FArg into(const char* value) { return FArg{std::string(value)}; }
};
template <std::integral T>
requires(!std::same_as<T, bool>) struct IntoFArg<T, ValM> {
  static FArg into(T value) { return FArg{static_cast<double>(value)}; }
};
template <std::floating_point T>
struct IntoFArg<T, ValM> {
  static FArg into(T value) { return FArg{static_cast<double>(value)}; }
};
template <>
struct IntoFArg<vesk_reactive::Signal<std::string>, SigM> {
  static FArg into(vesk_reactive::Signal<std::string> signal) { return FArg{signal}; }
};
template <>
struct IntoFArg<vesk_reactive::Signal<std::int64_t>, SigM> {
  static FArg into(vesk_reactive::Signal<std::int64_t> signal) { return FArg{signal}; }
};
template <>
struct IntoFArg<vesk_reactive::Signal<double>, SigM> {
  static FArg into(vesk_reactive::Signal<double> signal) { return FArg{signal}; }
};
template <>
struct IntoFArg<FArg, ValM> {
  static FArg into(FArg value) { return value; }
};

template <typename T>
struct FArgModeOf {
  using type = ValM;
};
template <typename T>
struct FArgModeOf<vesk_reactive::Signal<T>> {
  using type = SigM;
};

// The mode a value converts in: SigM for signals, ValM for everything else.
template <typename T>
using farg_mode_t = typename FArgModeOf<std::decay_t<T>>::type;

// Character arrays ("literal") convert as const char*.
template <typename T>
using farg_source_t =
    std::conditional_t<std::is_array_v<std::remove_reference_t<T>>, const char*, std::decay_t<T>>;

template <typename T>
concept IntoFArgValue = requires(T&& value) {
  IntoFArg<farg_source_t<T>, farg_mode_t<farg_source_t<T>>>::into(std::forward<T>(value));
};

template <IntoFArgValue T>
FArg into_farg(T&& value) {
  using Source = farg_source_t<T>;
  return IntoFArg<Source, farg_mode_t<Source>>::into(std::forward<T>(value));
}

}  // namespace vesk_localization
