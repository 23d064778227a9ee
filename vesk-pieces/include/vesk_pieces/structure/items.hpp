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

// One change of a source's items; `item` is the new item of an insert, a move or a replace.
template <typename T>
struct ItemsEdit {
  EditKind kind = EditKind::Replace;
  std::size_t at = 0;
  std::size_t to = 0;
  std::optional<T> item;
};

// The description of a keyed source. Cheap to move; making it reads nothing.
template <typename T, typename K>
struct Items {
  // The current items in display order; called by `refresh` only, in the caller's tracking
  // context.
  std::shared_ptr<const std::function<std::vector<T>()>> source;
  // The key of an item.
  std::shared_ptr<const std::function<K(const T&)>> key;
  // Optional: the token of an item's key (`key_token` of `key`), made without a copy of the key
  // when the key function answers a reference to a key the item holds. A refresh keys every
  // item, and a copy of each text key cost as much as its hash. `key` is used when absent.
  std::shared_ptr<const std::function<std::uint64_t(const T&)>> token;
  // Optional: the changes of the items since this connection last called `source` or `edits`,
  // or none when they are not known (then `source` is read instead). Called by `refresh_edits`
  // only, in the caller's tracking context, which must be the same as `source`'s.
  std::shared_ptr<const std::function<std::optional<std::vector<ItemsEdit<T>>>()>> edits;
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
    for (const T& item : next) tokens.push_back(token_of(item));
    {
      auto snapshot = snapshot_.write();
      *snapshot = std::move(next);
    }
    {
      auto stored = tokens_.write();
      stored->assign(tokens.begin(), tokens.end());
    }
    refreshed_ = true;
    return tokens;
  }

  // Brings the snapshot and the tokens along the source's edits since the last refresh, keying
  // only the items the edits carry, and answers the token edits. None, with nothing changed,
  // when the source has no edit feed, was never refreshed, its feed answers none or its edits
  // do not fit the snapshot: call `refresh` then.
  std::optional<std::vector<TokenEdit>> refresh_edits() {
    if (!items_.edits || !refreshed_) return std::nullopt;
    // A feed or key function that fails leaves the snapshot as it was but the feed moved on:
    // the next refresh reads the whole source.
    refreshed_ = false;
    std::optional<std::vector<ItemsEdit<T>>> edits = (*items_.edits)();
    if (!edits) return std::nullopt;
    // Checked and keyed first, with nothing borrowed, so that key functions may read the
    // connection and a script that does not fit changes nothing.
    std::vector<TokenEdit> out;
    out.reserve(edits->size());
    std::size_t count = len();
    for (const ItemsEdit<T>& edit : *edits) {
      const bool carries = edit.kind != EditKind::Remove;
      const bool fits = (!carries || edit.item.has_value()) &&
                        (edit.kind == EditKind::Insert ? edit.at <= count : edit.at < count) &&
                        (edit.kind != EditKind::Move || edit.to < count);
      if (!fits) return std::nullopt;
      if (edit.kind == EditKind::Insert) ++count;
      if (edit.kind == EditKind::Remove) --count;
      out.push_back(TokenEdit{edit.kind, edit.at, edit.to,
                              carries ? token_of(*edit.item) : 0});
    }
    refreshed_ = true;
    auto snapshot = snapshot_.write();
    auto tokens = tokens_.write();
    for (std::size_t i = 0; i < out.size(); ++i) {
      ItemsEdit<T>& edit = (*edits)[i];
      const TokenEdit& made = out[i];
      const auto at = static_cast<std::ptrdiff_t>(edit.at);
      switch (edit.kind) {
        case EditKind::Insert:
          snapshot->insert(snapshot->begin() + at, std::move(*edit.item));
          tokens->insert(tokens->begin() + at, made.token);
          break;
        case EditKind::Remove:
          snapshot->erase(snapshot->begin() + at);
          tokens->erase(tokens->begin() + at);
          break;
        case EditKind::Move:
          move_within(*snapshot, edit.at, edit.to);
          move_within(*tokens, edit.at, edit.to);
          (*snapshot)[edit.to] = std::move(*edit.item);
          (*tokens)[edit.to] = made.token;
          break;
        case EditKind::Replace:
          (*snapshot)[edit.at] = std::move(*edit.item);
          (*tokens)[edit.at] = made.token;
          break;
      }
    }
    return out;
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
  std::uint64_t token_of(const T& item) const {
    return items_.token ? (*items_.token)(item) : key_token((*items_.key)(item));
  }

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
  bool refreshed_ = false;
};

// Connects a description: moves its functions into a new connection with no items yet. Calls
// neither function.
template <typename T, typename K>
std::shared_ptr<ItemsConn<T, K>> connect(Items<T, K> items) {
  return std::make_shared<ItemsConn<T, K>>(std::move(items));
}

// Describes a keyed source from a function returning the items (a list of T) and a function
// from an item to its key (text or unsigned 64-bit). Pure: calls neither. A key function that
// answers a reference (to a key the item holds) lets a refresh hash the keys without copying
// them.
template <typename Source, typename KeyFn,
          typename T = typename std::invoke_result_t<Source&>::value_type,
          typename K = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>>
Items<T, K> items(Source source, KeyFn key) {
  Items<T, K> made{std::make_shared<const std::function<std::vector<T>()>>(std::move(source)),
                   std::make_shared<const std::function<K(const T&)>>(key), nullptr, nullptr};
  if constexpr (std::is_reference_v<std::invoke_result_t<KeyFn&, const T&>>) {
    made.token = std::make_shared<const std::function<std::uint64_t(const T&)>>(
        [key = std::move(key)](const T& item) mutable { return key_token(key(item)); });
  }
  return made;
}

// The same with an edit feed (see `Items::edits`): a function answering the changes of the
// items since the connection's previous call of `source` or of it, or none when unknown.
template <typename Source, typename KeyFn, typename EditsFn,
          typename T = typename std::invoke_result_t<Source&>::value_type,
          typename K = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>>
Items<T, K> items(Source source, KeyFn key, EditsFn edits) {
  Items<T, K> made = items(std::move(source), std::move(key));
  made.edits = std::make_shared<const std::function<std::optional<std::vector<ItemsEdit<T>>>()>>(
      std::move(edits));
  return made;
}

}  // namespace vesk_pieces::structure
