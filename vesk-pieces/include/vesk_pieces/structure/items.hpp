// Keyed item sources: `items(source, key)` describes the rows of a repeating piece (a function
// returning the current items and a function giving each item its key); connecting it yields an
// ItemsConn, which serves the row-source protocol from a snapshot of the last refresh.
#pragma once

#include <vesk_pieces/structure/key_token.hpp>
#include <vesk_pieces/structure/row_conn.hpp>

#include <vesk_reactive/signal.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_pieces::structure {

namespace detail {

[[noreturn]] void fail_borrowed(const char* what);

// A single-thread cell with checked borrowing: any number of shared reads, or one writer.
// A conflicting borrow is a fatal programming error.
template <typename V>
class BorrowCell {
 public:
  class Shared {
   public:
    explicit Shared(const BorrowCell& cell) : cell_(cell) {
      if (cell_.state_ < 0) fail_borrowed(cell_.name_);
      ++cell_.state_;
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { --cell_.state_; }
    const V& operator*() const { return cell_.value_; }
    const V* operator->() const { return &cell_.value_; }

   private:
    const BorrowCell& cell_;
  };

  class Exclusive {
   public:
    explicit Exclusive(BorrowCell& cell) : cell_(cell) {
      if (cell_.state_ != 0) fail_borrowed(cell_.name_);
      cell_.state_ = -1;
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() { cell_.state_ = 0; }
    V& operator*() const { return cell_.value_; }
    V* operator->() const { return &cell_.value_; }

   private:
    BorrowCell& cell_;
  };

  explicit BorrowCell(const char* name) : name_(name) {}
  Shared read() const { return Shared(*this); }
  Exclusive write() { return Exclusive(*this); }

 private:
  const char* name_;
  V value_{};
  mutable int state_ = 0;  // > 0: shared reads, -1: one writer
};

}  // namespace detail

// The description of a keyed source. Cheap to move; making it reads nothing.
template <typename T, typename K>
struct Items {
  // The current items in display order; called by `refresh` only, in the caller's tracking
  // context.
  std::shared_ptr<const std::function<std::vector<T>()>> source;
  // The key of an item.
  std::shared_ptr<const std::function<K(const T&)>> key;
};

// The connection of a keyed source: the functions of its description and the items and tokens
// of the last refresh. Held by shared handle by the piece that connected it and its reactions.
template <typename T, typename K>
class ItemsConn final : public RowConn<T, K> {
 public:
  explicit ItemsConn(Items<T, K> items) : items_(std::move(items)) {}

  // Calls the source, then the key function once per item, then replaces the snapshot and the
  // tokens. When the source or a key function fails nothing is stored.
  std::vector<std::uint64_t> refresh() override {
    std::vector<T> next = (*items_.source)();
    std::vector<std::uint64_t> tokens;
    tokens.reserve(next.size());
    for (const T& item : next) tokens.push_back(key_token((*items_.key)(item)));
    {
      auto snapshot = snapshot_.write();
      *snapshot = std::move(next);
    }
    {
      auto stored = tokens_.write();
      stored->assign(tokens.begin(), tokens.end());
    }
    return tokens;
  }

  std::optional<ItemSlot<T, K>> slot_at(std::size_t i) const override {
    std::optional<T> copy = copy_item(i);
    if (!copy) return std::nullopt;
    K key = (*items_.key)(*copy);
    vesk_reactive::Signal<T> item(std::move(*copy));
    vesk_reactive::Signal<K> key_signal(std::move(key));
    return ItemSlot<T, K>{item, key_signal};
  }

  void rebind(const ItemSlot<T, K>& slot, std::size_t i) const override {
    std::optional<T> copy = copy_item(i);
    if (!copy) return;
    K key = (*items_.key)(*copy);
    slot.key.set(std::move(key));
    slot.item.set(std::move(*copy));
  }

  // Calls the key function while the snapshot is read: refreshing this connection from inside
  // that call is fatal.
  std::optional<K> select_ref(std::size_t i) const override {
    auto snapshot = snapshot_.read();
    if (i >= snapshot->size()) return std::nullopt;
    return (*items_.key)((*snapshot)[i]);
  }

  std::size_t len() const override { return snapshot_.read()->size(); }
  bool is_empty() const override { return len() == 0; }

  // A copy of the tokens of the last refresh (token i belongs to item i).
  std::vector<std::uint64_t> tokens() const { return *tokens_.read(); }
  // The token of item i; 0 past the end.
  std::uint64_t token_at(std::size_t i) const {
    auto tokens = tokens_.read();
    return i < tokens->size() ? (*tokens)[i] : 0;
  }
  // The first position whose token is `token`; none when no item has it.
  std::optional<std::size_t> position_of(std::uint64_t token) const {
    auto tokens = tokens_.read();
    for (std::size_t i = 0; i < tokens->size(); ++i) {
      if ((*tokens)[i] == token) return i;
    }
    return std::nullopt;
  }

  // Edits of the snapshot made where a native view has already shown the same edit, ahead of
  // the next refresh. Each answers false and changes nothing past the end.

  // Removes item i and its token; later items move up by one.
  bool remove_at(std::size_t i) {
    if (i >= len()) return false;
    {
      auto snapshot = snapshot_.write();
      snapshot->erase(snapshot->begin() + static_cast<std::ptrdiff_t>(i));
    }
    auto tokens = tokens_.write();
    if (i < tokens->size()) tokens->erase(tokens->begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  // Moves item `from` (and its token) so that it ends at position `to`.
  bool move_row(std::size_t from, std::size_t to) {
    const std::size_t count = len();
    if (from >= count || to >= count) return false;
    move_within(*snapshot_.write(), from, to);
    auto tokens = tokens_.write();
    if (from < tokens->size() && to < tokens->size()) move_within(*tokens, from, to);
    return true;
  }

 private:
  template <typename V>
  static void move_within(std::vector<V>& values, std::size_t from, std::size_t to) {
    const auto first = values.begin();
    if (from < to) {
      std::rotate(first + static_cast<std::ptrdiff_t>(from),
                  first + static_cast<std::ptrdiff_t>(from) + 1,
                  first + static_cast<std::ptrdiff_t>(to) + 1);
    } else if (to < from) {
      std::rotate(first + static_cast<std::ptrdiff_t>(to),
                  first + static_cast<std::ptrdiff_t>(from),
                  first + static_cast<std::ptrdiff_t>(from) + 1);
    }
  }

  // A deep copy of item i, made with the snapshot released again before any user code runs.
  std::optional<T> copy_item(std::size_t i) const {
    auto snapshot = snapshot_.read();
    if (i >= snapshot->size()) return std::nullopt;
    return std::optional<T>((*snapshot)[i]);
  }

  Items<T, K> items_;
  detail::BorrowCell<std::vector<T>> snapshot_{"item snapshot"};
  detail::BorrowCell<std::vector<std::uint64_t>> tokens_{"token list"};
};

// Connects a description: moves its functions into a new connection with no items yet. Calls
// neither function.
template <typename T, typename K>
std::shared_ptr<ItemsConn<T, K>> connect(Items<T, K> items) {
  return std::make_shared<ItemsConn<T, K>>(std::move(items));
}

// Describes a keyed source from a function returning the items (a list of T) and a function
// from an item to its key (text or unsigned 64-bit). Pure: calls neither.
template <typename Source, typename KeyFn,
          typename T = typename std::invoke_result_t<Source&>::value_type,
          typename K = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>>
Items<T, K> items(Source source, KeyFn key) {
  return Items<T, K>{std::make_shared<const std::function<std::vector<T>()>>(std::move(source)),
                     std::make_shared<const std::function<K(const T&)>>(std::move(key))};
}

}  // namespace vesk_pieces::structure
