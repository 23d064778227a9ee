// Per-node side tables: a map from a node's key to one value of a fixed type, kept outside the
// node's own record. Every table registers itself in a per-thread list when it is built, so that
// one `sweep` of a released node's key removes its entries from every table of the thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace vesk_spec::sidetable {

// The key of every table: a machine word, the value of the node's `NodeId` or the address of a
// native object. Compared by value and hashed; nothing else about it is interpreted.
using Key = std::uintptr_t;

namespace detail {

// A dynamic borrow flag: any number of shared readers or one exclusive writer. A conflicting
// borrow is a fatal programming error.
class BorrowFlag {
 public:
  class Shared {
   public:
    explicit Shared(BorrowFlag& flag);
    ~Shared() { --flag_.state_; }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

   private:
    BorrowFlag& flag_;
  };
  class Exclusive {
   public:
    explicit Exclusive(BorrowFlag& flag);
    ~Exclusive() { flag_.state_ = 0; }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

   private:
    BorrowFlag& flag_;
  };

 private:
  int state_ = 0;  // > 0: shared readers; -1: one writer
};

using Sweeper = std::shared_ptr<const std::function<void(Key)>>;

// Appends a sweeper to the calling thread's list; fatal once the thread's state is destroyed.
void register_sweeper(Sweeper sweeper);

}  // namespace detail

// Removes `key`'s entry from every table built on the calling thread, in the order the tables
// were built, handing each removed value to its table's teardown hook (or destroying it). The
// thread's list is not held while the tables are swept, so hooks and destructors may use side
// tables again; a table built during a sweep is not visited by it. Fatal inside a `with` on any
// table of the thread and after the thread's state was destroyed.
void sweep(Key key);

// A table of values of type T. Handles share one table; the table lives until its thread ends,
// even after every handle is dropped, and keeps being swept. Use it on its own thread only.
template <typename T>
class SideTable {
 public:
  using Teardown = std::shared_ptr<const std::function<void(T)>>;

  // An empty table, registered for sweeping on the calling thread. `teardown`, when given,
  // receives every value removed by `remove` or a sweep.
  static SideTable build(Teardown teardown = nullptr) {
    SideTable table(std::make_shared<Cell>(), std::move(teardown));
    std::shared_ptr<Cell> cell = table.cell_;
    Teardown hook = table.teardown_;
    detail::register_sweeper(std::make_shared<const std::function<void(Key)>>(
        [cell = std::move(cell), hook = std::move(hook)](Key key) {
          std::optional<T> removed = extract(*cell, key);
          if (removed && hook) (*hook)(std::move(*removed));
        }));
    return table;
  }

  // `build` with the hook behind a shared handle.
  static SideTable with_teardown(std::function<void(T)> hook) {
    return build(std::make_shared<const std::function<void(T)>>(std::move(hook)));
  }

  // Stores `value` under `key`; answers the value stored there before, which the teardown hook
  // does not see.
  std::optional<T> insert(Key key, T value) {
    detail::BorrowFlag::Exclusive borrow(cell_->flag);
    auto [it, inserted] = cell_->map.try_emplace(key, std::move(value));
    if (inserted) return std::nullopt;
    // `value` was not moved from when the key was present.
    std::optional<T> previous(std::move(it->second));
    it->second = std::move(value);
    return previous;
  }

  // A copy of the stored value, or none.
  std::optional<T> get(Key key) const {
    detail::BorrowFlag::Shared borrow(cell_->flag);
    auto it = cell_->map.find(key);
    if (it == cell_->map.end()) return std::nullopt;
    return it->second;
  }

  bool contains(Key key) const {
    detail::BorrowFlag::Shared borrow(cell_->flag);
    return cell_->map.contains(key);
  }

  // Removes the entry and answers its value; the teardown hook does not run.
  std::optional<T> take(Key key) { return extract(*cell_, key); }

  // Removes the entry. With a teardown hook the hook receives the value and the answer is none;
  // without one the value is answered.
  std::optional<T> remove(Key key) {
    std::optional<T> removed = extract(*cell_, key);
    if (removed && teardown_) {
      (*teardown_)(std::move(*removed));
      return std::nullopt;
    }
    return removed;
  }

  // Calls `f` with exclusive access to the stored value (it may change it in place) and answers
  // its result (for an `f` without a result: true); without an entry answers none (false) and
  // does not call `f`. Using this table or sweeping inside `f` is fatal.
  template <typename F>
  auto with(Key key, F&& f) {
    using R = std::invoke_result_t<F, T&>;
    detail::BorrowFlag::Exclusive borrow(cell_->flag);
    auto it = cell_->map.find(key);
    if constexpr (std::is_void_v<R>) {
      if (it == cell_->map.end()) return false;
      std::invoke(std::forward<F>(f), it->second);
      return true;
    } else {
      if (it == cell_->map.end()) return std::optional<R>();
      return std::optional<R>(std::invoke(std::forward<F>(f), it->second));
    }
  }

 private:
  struct Cell {
    detail::BorrowFlag flag;
    std::unordered_map<Key, T> map;
  };

  SideTable(std::shared_ptr<Cell> cell, Teardown teardown)
      : cell_(std::move(cell)), teardown_(std::move(teardown)) {}

  // Removes the entry with the map borrowed, and answers the value after the borrow ended, so
  // that handing it on or destroying it may use this table again.
  static std::optional<T> extract(Cell& cell, Key key) {
    std::optional<T> removed;
    {
      detail::BorrowFlag::Exclusive borrow(cell.flag);
      auto node = cell.map.extract(key);
      if (!node.empty()) removed.emplace(std::move(node.mapped()));
    }
    return removed;
  }

  std::shared_ptr<Cell> cell_;
  Teardown teardown_;
};

}  // namespace vesk_spec::sidetable
