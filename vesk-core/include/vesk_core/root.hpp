// The per-thread root of the framework core's state: every module keeps its mutable state in
// named cells of one group, and the thread's root holds the groups. A cell is reached only
// through its name, lent to one callback at a time (loaned cells) or copied in and out whole
// (plain cells).
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace vesk_core {

namespace root_detail {
[[noreturn]] void fail_lent_exclusively();
[[noreturn]] void fail_lent();
}  // namespace root_detail

// A cell whose value is lent to a callback: shared (reading) to any number of holders, or
// exclusive (writing) to one. Taking an exclusive loan while any loan is open, or a shared one
// while an exclusive one is open, is a fatal programming error. A loan ends when the callback
// returns or fails.
template <typename T>
class LoanedCell {
 public:
  LoanedCell() = default;
  explicit LoanedCell(T initial) : value_(std::move(initial)) {}
  LoanedCell(const LoanedCell&) = delete;
  LoanedCell& operator=(const LoanedCell&) = delete;

  // Runs `f(T&)` under an exclusive loan.
  template <typename F>
  decltype(auto) with(F&& f) {
    if (loans_ != 0) {
      if (loans_ < 0) root_detail::fail_lent_exclusively();
      root_detail::fail_lent();
    }
    loans_ = -1;
    struct End {
      std::intptr_t& loans;
      ~End() { loans = 0; }
    } end{loans_};
    return std::invoke(std::forward<F>(f), value_);
  }

  // Runs `f(const T&)` under a shared loan.
  template <typename F>
  decltype(auto) with_shared(F&& f) {
    if (loans_ < 0) root_detail::fail_lent_exclusively();
    ++loans_;
    struct End {
      std::intptr_t& loans;
      ~End() { --loans; }
    } end{loans_};
    return std::invoke(std::forward<F>(f), std::as_const(value_));
  }

  bool is_lent() const { return loans_ != 0; }
  bool is_lent_exclusively() const { return loans_ < 0; }

  // The value without a loan: only for the root's own teardown.
  T& unguarded() { return value_; }

 private:
  T value_{};
  std::intptr_t loans_ = 0;  // -1 exclusive, n > 0 shared
};

// A cell of a small value that is copied in and out whole; never fails.
template <typename T>
class PlainCell {
  static_assert(std::is_copy_constructible_v<T>, "a plain cell holds a copyable value");

 public:
  PlainCell() = default;
  explicit PlainCell(T initial) : value_(std::move(initial)) {}
  PlainCell(const PlainCell&) = delete;
  PlainCell& operator=(const PlainCell&) = delete;

  T get() const { return value_; }
  void set(T value) { value_ = std::move(value); }
  // Stores `value` and answers the value it replaced.
  T replace(T value) { return std::exchange(value_, std::move(value)); }

 private:
  T value_{};
};

// The current thread's group of type `Group`, creating the thread's whole root on first use.
// After the root was torn down on this thread it stops with a fatal error. Specialised (defined)
// once per group in the root's source file.
template <typename Group>
Group& group_of();

// Whether the thread's root was torn down (the thread is ending). Never creates the root.
bool root_torn_down();
// Whether the thread's root exists now. Never creates it.
bool root_alive();

// The name of one cell: `Member` of the module group `Group`. `TREE.with(f)` runs `f` with the
// cell of the calling thread's root.
template <typename Group, auto Member>
struct CellName {
  using Cell = std::remove_reference_t<decltype(std::declval<Group&>().*Member)>;

  Cell& cell() const { return group_of<Group>().*Member; }

  // Loaned cells.
  template <typename F>
  decltype(auto) with(F&& f) const {
    return cell().with(std::forward<F>(f));
  }
  template <typename F>
  decltype(auto) with_shared(F&& f) const {
    return cell().with_shared(std::forward<F>(f));
  }
  bool is_lent() const { return cell().is_lent(); }
  bool is_lent_exclusively() const { return cell().is_lent_exclusively(); }

  // Plain cells.
  auto get() const { return cell().get(); }
  template <typename V>
  void set(V&& value) const {
    cell().set(std::forward<V>(value));
  }
  template <typename V>
  auto replace(V&& value) const {
    return cell().replace(std::forward<V>(value));
  }
};

}  // namespace vesk_core

// Declares that the root holds a group of type `Type` (use at global scope, after the group's
// definition, in the module's header). The root's source file defines it.
#define VESK_CORE_ROOT_GROUP(Type) \
  namespace vesk_core {            \
  template <>                      \
  Type& group_of<Type>();          \
  }
