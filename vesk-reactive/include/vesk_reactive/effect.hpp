// Reactions: create_reaction (the primitive that makes an effect node and runs it once), plain
// effects and watches. A reaction re-runs in the next flush after something it read changed and
// lives as long as the scope that was current when it was created.
#pragma once

#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

namespace detail {
NodeKey create_reaction_boxed(ReactionBody* body, std::uint8_t priority,
                              std::source_location location);
}  // namespace detail

// Run order of reactions within a wave: bound properties first, then watches and effects.
inline constexpr std::uint8_t kBindPriority = 0;
inline constexpr std::uint8_t kEffectPriority = 1;

// Creates an effect node owned by the current scope with `f` as its body and runs it once at
// once (not at all when the current scope is disposed). Failures of that first run propagate.
template <typename F>
requires std::invocable < std::decay_t<F>
& > NodeKey create_reaction(F&& f, std::uint8_t priority,
                            std::source_location location = std::source_location::current()) {
  return detail::create_reaction_boxed(
      new detail::ReactionBodyOf<std::decay_t<F>>(std::forward<F>(f)), priority, location);
}

// A plain effect: runs its body once on creation and again after every change of what it read.
class Effect {
 public:
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, Effect> &&
           std::invocable<std::decay_t<F>&>) explicit Effect(F&& f,
                                                             std::source_location location =
                                                                 std::source_location::current())
      : key_(create_reaction(std::forward<F>(f), kEffectPriority, location)) {}

  NodeKey key() const { return key_; }

 private:
  NodeKey key_;
};

// Computes `source()` (tracked) on every run and, from the second run on, calls
// `callback(new_value, previous_value)` untracked. Values are not compared.
template <typename Source, typename Callback>
NodeKey watch(Source source, Callback callback,
              std::source_location location = std::source_location::current()) {
  using T = std::decay_t<std::invoke_result_t<Source&>>;
  static_assert(std::invocable<Callback&, const T&, const T&>,
                "the callback receives the new and the previous value");
  return create_reaction(
      [source = std::move(source), callback = std::move(callback),
       previous = std::optional<T>()]() mutable {
        std::optional<T> old(std::in_place, source());
        std::swap(old, previous);
        if (!old) return;  // the first run only remembers the value
        untrack([&] { callback(*previous, *old); });
      },
      kEffectPriority, location);
}

}  // namespace vesk_reactive
