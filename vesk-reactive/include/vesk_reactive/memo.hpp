// Memo<T>: a computed, cached value. It computes lazily on its first read, and again when read
// after something it read changed; a recomputed value equal to the old one (for types with
// equality) counts as no change, so reactions behind it do not run.
#pragma once

#include <vesk_reactive/detail/node.hpp>
#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/signal.hpp>

#include <concepts>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

namespace detail {
// Creates a memo node owned by the current scope (adopts `body`).
NodeKey create_memo(MemoBody* body, CellEqual equal, std::source_location location);
// Brings the memo up to date, then begins a tracked read of it as begin_read does.
ValueCell* begin_memo_read(NodeKey key, TypeTag type);
}  // namespace detail

template <typename T>
class Memo {
 public:
  // Creates a memo owned by the current scope; `compute` runs in that scope on the first read.
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, Memo> && std::invocable<F&> &&
           std::convertible_to<std::invoke_result_t<F&>,
                               T>) explicit Memo(F compute, std::source_location location =
                                                                std::source_location::current())
      : key_(detail::create_memo(new detail::MemoBodyOf<T, F>(std::move(compute)), equality(),
                                 location)),
        location_(location) {}

  // Brings the memo up to date, then calls `f` with its value and subscribes the running
  // reaction. A disposed memo stops the program.
  template <typename F>
  decltype(auto) with(F&& f) const {
    detail::ReadLease lease(begin());
    if (!lease.cell) detail::fatal_disposed_read("Memo", location_);
    return std::forward<F>(f)(*static_cast<const T*>(lease.cell->data()));
  }
  // As `with`, yielding nothing when the memo is gone (or could not compute).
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
  T get() const {
    if constexpr (std::is_trivially_copyable_v<T>) {
      // Copied out at once: the read needs no lease.
      if (const T* value = detail::fast_peek<T>(key_, true)) return *value;
      return get_full();
    } else {
      return with([](const T& value) { return value; });
    }
  }
  T get_untracked() const {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (const T* value = detail::fast_peek_untracked<T>(key_, true)) return *value;
    }
    return untrack([&] { return get(); });
  }
  void track() const { detail::track_node(key_); }

  NodeKey key() const { return key_; }
  const std::source_location& location() const { return location_; }

 private:
  // The full path of `get`, out of line so that the inline path stays small.
  [[gnu::noinline, gnu::cold]] T get_full() const {
    return with([](const T& value) { return value; });
  }

  // A tracked read of an up-to-date memo inline; the full path brings the memo up to date.
  detail::ValueCell* begin() const {
    detail::ValueCell* cell = detail::fast_begin_read(key_, detail::type_tag<T>(), true);
    return cell ? cell : detail::begin_memo_read(key_, detail::type_tag<T>());
  }

  static detail::CellEqual equality() {
    if constexpr (std::equality_comparable<T>) {
      return &detail::cell_equal<T>;
    } else {
      return nullptr;
    }
  }

  NodeKey key_;
  std::source_location location_;
};

}  // namespace vesk_reactive
