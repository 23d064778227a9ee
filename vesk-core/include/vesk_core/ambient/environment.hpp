// Environment values: a value handed down to every piece built inside a subtree, found again
// from the reactive scope the piece is built in.
#pragma once

#include <vesk_reactive/scope.hpp>

#include <optional>
#include <utility>

namespace vesk_core::ambient {

// Creates a child of the current scope, provides `value` in it under its type and runs `build`
// with that scope current; answers what `build` answers. The child scope is disposed with the
// current one.
template <typename T, typename F>
decltype(auto) with_environment(T value, F&& build) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  scope.provide(std::move(value));
  return scope.enter(std::forward<F>(build));
}

// A copy of the value of type T provided nearest to the current scope (looking up through its
// parents); none when no scope on the way provides one.
template <typename T>
std::optional<T> environment() {
  return vesk_reactive::Scope::current().use_context<T>();
}

}  // namespace vesk_core::ambient
