// Signal<T>: the framework's writable reactive cell. A signal is a copyable handle (node key and
// creation site) into the thread's runtime, which holds the value type-erased. Tracked reads
// subscribe the running reaction; writes mark dependants and ask for one flush per turn.
#pragma once

#include <vesk_reactive/detail/node.hpp>
#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/function_ref.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>

#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

namespace detail {

// Creates a signal node owned by `owner` holding `cell` (whose reference it adopts).
NodeKey create_signal(ScopeKey owner, ValueCell* cell, std::source_location location);
// Creates a signal node owned by the current scope, or by the root scope when `global`.
NodeKey create_signal(bool global, ValueCell* cell, std::source_location location);

// Begins a read: records the read for the running reaction when `track`, and returns the value
// cell with one more reference and one more shared use, or null when the node is gone or holds
// no value of type `type`.
ValueCell* begin_read(NodeKey key, TypeTag type, bool track);
// Ends a read begun by begin_read (runtime released; may destroy the cell).
inline void end_read(ValueCell* cell) noexcept {
  --cell->borrow;
  cell->release();
}

// The full path of a tracked read whose value is copied out at once (no user code runs while it
// is read): records the read for the running reaction as begin_read does and returns the value
// cell without taking a reference or a shared use (it stays valid until the next reactive
// operation), or null when the node is gone or holds no value of type `type`.
const ValueCell* peek_read(NodeKey key, TypeTag type);

struct ReadLease {
  ValueCell* cell;
  explicit ReadLease(ValueCell* c) : cell(c) {}
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease() {
    if (cell) end_read(cell);
  }
};

[[noreturn]] void fatal_disposed_read(const char* what, const std::source_location& created);

// Records a read of `key` for the running reaction without touching the value.
void track_node(NodeKey key);

// The shared write path: applies `apply` (which answers whether the value changed) to the value
// of `key`, then stamps, marks and asks for a flush. A write to a removed node records `site`
// and does nothing else.
void write_signal(NodeKey key, TypeTag type, FunctionRef<bool(void*)> apply,
                  std::source_location site);

// The framework's own source location, recorded for writes made through binding interfaces.
std::source_location framework_location();

}  // namespace detail

template <typename T>
class Signal {
  static_assert(!std::is_reference_v<T>, "a signal holds its value");

 public:
  // Creates a signal owned by the current scope.
  explicit Signal(T initial, std::source_location location = std::source_location::current())
      : key_(detail::create_signal(
            false, new detail::TypedCell<T>(std::in_place, std::move(initial)), location)),
        location_(location) {}

  // Creates a signal owned by `owner` (readable and never removed when `owner` is disposed).
  static Signal new_in(Scope owner, T initial,
                       std::source_location location = std::source_location::current()) {
    return Signal(
        KeyTag{},
        detail::create_signal(
            owner.key(), new detail::TypedCell<T>(std::in_place, std::move(initial)), location),
        location);
  }

  // Creates a signal owned by the thread's root scope: it lives as long as the runtime.
  static Signal global(T initial, std::source_location location = std::source_location::current()) {
    return Signal(KeyTag{},
                  detail::create_signal(
                      true, new detail::TypedCell<T>(std::in_place, std::move(initial)), location),
                  location);
  }

  // Rebuilds a handle from a key and creation site (for type-erased storage of handles).
  static Signal from_key(NodeKey key, std::source_location location) {
    return Signal(KeyTag{}, key, location);
  }

  // Calls `f` with read-only access to the value and subscribes the running reaction. A disposed
  // signal stops the program with "vesk-reactive: read of disposed Signal created at …".
  template <typename F>
  decltype(auto) with(F&& f) const {
    detail::ReadLease lease(begin());
    if (!lease.cell) detail::fatal_disposed_read("Signal", location_);
    return std::forward<F>(f)(*static_cast<const T*>(lease.cell->data()));
  }

  // As `with`, but yields nothing (without calling `f`) when the signal is gone. For a closure
  // without result, answers whether `f` was called.
  template <typename F>
  auto try_with(F&& f) const {
    using R = std::invoke_result_t<F, const T&>;
    detail::ReadLease lease(begin());
    if constexpr (std::is_void_v<R>) {
      if (!lease.cell) return false;
      std::forward<F>(f)(*static_cast<const T*>(lease.cell->data()));
      return true;
    } else {
      if (!lease.cell) return std::optional<R>();
      return std::optional<R>(std::forward<F>(f)(*static_cast<const T*>(lease.cell->data())));
    }
  }

  // A copy of the value, subscribing the running reaction.
  T get() const {
    if constexpr (std::is_trivially_copyable_v<T>) {
      // Copied out at once: the read needs no lease.
      if (const T* value = detail::fast_peek<T>(key_, false)) return *value;
      return get_full();
    } else {
      return with([](const T& value) { return value; });
    }
  }
  // A copy of the value without subscribing.
  T get_untracked() const {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (const T* value = detail::fast_peek_untracked<T>(key_, false)) return *value;
    }
    return untrack([&] { return get(); });
  }
  // `with` inside untrack: neither this read nor the reads of `f` subscribe.
  template <typename F>
  decltype(auto) with_untracked(F&& f) const {
    return untrack([&]() -> decltype(auto) { return with(std::forward<F>(f)); });
  }
  // Subscribes the running reaction without reading; nothing for a disposed signal.
  void track() const { detail::track_node(key_); }

  // Stores `value` and notifies, also when it equals the old value.
  void set(T value, std::source_location site = std::source_location::current()) const {
    if constexpr (kPlainStore) {
      if (detail::fast_write<T>(key_, [&](T& stored) {
            stored = value;
            return true;
          })) {
        return;
      }
    }
    write_check(
        [&](T& stored) {
          stored = std::move(value);
          return true;
        },
        site);
  }
  // Stores `value` and notifies only when it differs from the stored value.
  void set_if_changed(T value, std::source_location site = std::source_location::current()) const {
    if constexpr (kPlainStore && std::is_scalar_v<T>) {
      if (detail::fast_write<T>(key_, [&](T& stored) {
            if (stored == value) return false;
            stored = value;
            return true;
          })) {
        return;
      }
    }
    write_check(
        [&](T& stored) {
          if (stored == value) return false;
          stored = std::move(value);
          return true;
        },
        site);
  }
  // Calls `f` with mutable access to the value, then notifies. `f` runs while the runtime is
  // held and must not use any reactive operation.
  template <typename F>
  void update(F&& f, std::source_location site = std::source_location::current()) const {
    write_check(
        [&](T& stored) {
          std::forward<F>(f)(stored);
          return true;
        },
        site);
  }
  // The shared write entry: `apply` changes the value and answers whether it changed.
  void write_check(FunctionRef<bool(T&)> apply,
                   std::source_location site = std::source_location::current()) const {
    detail::write_signal(
        key_, detail::type_tag<T>(), [&](void* stored) { return apply(*static_cast<T*>(stored)); },
        site);
  }

  // The two-way binding interface (see binding.hpp): reads as get_untracked / get, plain,
  // commit and preview writes as set; a teardown write writes nothing.
  T peek() const { return get_untracked(); }
  T read() const { return get(); }
  void write(T value) const { set(std::move(value), detail::framework_location()); }
  void write_commit(T value) const { set(std::move(value), detail::framework_location()); }
  void write_preview(T value) const { set(std::move(value), detail::framework_location()); }
  void write_teardown(T) const {}

  NodeKey key() const { return key_; }
  const std::source_location& location() const { return location_; }

 private:
  // Values whose store runs no code of their type: a write of one takes the inline path.
  static constexpr bool kPlainStore =
      std::is_trivially_copyable_v<T> && std::is_trivially_copy_assignable_v<T>;

  // The full path of `get` (a trivially copyable value), out of line so that the inline path
  // stays small: the value is copied out while nothing else can run, so it needs no lease.
  [[gnu::noinline, gnu::cold]] T get_full() const {
    const detail::ValueCell* cell = detail::peek_read(key_, detail::type_tag<T>());
    if (cell == nullptr) detail::fatal_disposed_read("Signal", location_);
    return *static_cast<const T*>(cell->data());
  }

  // A tracked read: the common case inline, the rest through the full path.
  detail::ValueCell* begin() const {
    detail::ValueCell* cell = detail::fast_begin_read(key_, detail::type_tag<T>(), false);
    return cell ? cell : detail::begin_read(key_, detail::type_tag<T>(), true);
  }

  struct KeyTag {};
  Signal(KeyTag, NodeKey key, std::source_location location) : key_(key), location_(location) {}

  NodeKey key_;
  std::source_location location_;
};

}  // namespace vesk_reactive
