// The two-way bindings that input controls keep: any `vesk_reactive::Binding` of the control's
// value type, erased behind a shared pointer so that the control's reaction, handler and
// clean-up share one handle.
#pragma once

#include <vesk_reactive/binding.hpp>

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk_pieces::controls {

template <typename T>
using SharedBinding = std::shared_ptr<vesk_reactive::ErasedBinding<T>>;

// Any binding of T (a signal, an application binding) as a shared handle.
template <typename T, typename B>
requires vesk_reactive::Binding<std::decay_t<B>, T> SharedBinding<T> share_binding(B&& binding) {
  return std::make_shared<vesk_reactive::ErasedBindingOf<std::decay_t<B>, T>>(
      std::forward<B>(binding));
}

// A shared cell of one optional value (main thread only): the echo guards and pending texts of
// the controls.
template <typename T>
using Cell = std::shared_ptr<std::optional<T>>;

template <typename T>
std::optional<T> take(const Cell<T>& cell) {
  std::optional<T> taken = std::move(*cell);
  cell->reset();
  return taken;
}

}  // namespace vesk_pieces::controls
