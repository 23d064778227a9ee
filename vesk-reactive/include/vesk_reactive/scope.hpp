// Ownership scopes: every node belongs to the scope current at its creation, scopes form a tree,
// and disposing a scope releases its subtree. Scopes also carry context values looked up from
// the scope itself or any scope below it.
#pragma once

#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/function_ref.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

namespace detail {
struct ContextValue {
  virtual ~ContextValue() = default;
};
template <typename T>
struct ContextValueOf final : ContextValue {
  explicit ContextValueOf(T v) : value(std::move(v)) {}
  T value;
};

ScopeKey enter_scope(ScopeKey scope);
void leave_scope(ScopeKey previous) noexcept;
void provide_context(ScopeKey scope, TypeTag type, std::unique_ptr<ContextValue> value);
// Runs `copy` on the nearest context value of `type`; false when there is none.
bool find_context(ScopeKey scope, TypeTag type, FunctionRef<void(const ContextValue&)> copy);
}  // namespace detail

// A copyable handle of a scope. Copying or dropping it does nothing to the scope; after disposal
// the handle names nothing (a later scope in the same slot is never taken for it).
class Scope {
 public:
  // A handle that names no scope.
  Scope() = default;
  explicit Scope(ScopeKey key) : key_(key) {}

  // The thread's root scope.
  static Scope root();
  // The scope that owns nodes created now.
  static Scope current();
  // A new child of the current scope.
  static Scope child();
  // A new child of `parent`; under a disposed parent the child is listed by no one.
  static Scope create_child(Scope parent);
  // A new scope without parent; it lives until disposed.
  static Scope detached();

  // Runs `f` with this scope current (also when it is disposed) and restores the previous
  // current scope afterwards, also when `f` fails.
  template <typename F>
  decltype(auto) enter(F&& f) const {
    struct Leave {
      ScopeKey previous;
      ~Leave() { detail::leave_scope(previous); }
    } leave{detail::enter_scope(key_)};
    return std::forward<F>(f)();
  }

  bool is_alive() const;
  // Releases the scope: child scopes first (each completely), then its nodes' clean-ups, then
  // its own clean-ups. Nothing happens for a disposed scope.
  void dispose() const;
  // Runs `f` when the scope is disposed; a disposed scope drops `f` without running it.
  void on_cleanup(Cleanup f) const;

  // Sets the scope's context value of type T, replacing the previous one of that type.
  template <typename T>
  void provide(T value) const {
    detail::provide_context(key_, detail::type_tag<T>(),
                            std::make_unique<detail::ContextValueOf<T>>(std::move(value)));
  }
  // A copy of the nearest value of type T on this scope or its ancestors. Not reactive.
  template <typename T>
  std::optional<T> use_context() const {
    std::optional<T> result;
    detail::find_context(key_, detail::type_tag<T>(), [&](const detail::ContextValue& value) {
      result.emplace(static_cast<const detail::ContextValueOf<T>&>(value).value);
    });
    return result;
  }

  ScopeKey key() const { return key_; }
  friend bool operator==(const Scope&, const Scope&) = default;

 private:
  ScopeKey key_;
};

}  // namespace vesk_reactive
