// The item source of outlines: one flat vector of items with the key of each item and the key
// of its parent. Connecting it yields a BranchesConn, which derives the tree from a snapshot of
// the items at each refresh and answers children, parents, keys and item slots by row token.
#pragma once

#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/key_token.hpp>
#include <vesk_pieces/structure/list_rows.hpp>
#include <vesk_pieces/structure/row_conn.hpp>

#include <vesk_reactive/signal.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk_pieces::structure {

// One (token, parent token) pair per item of a snapshot, in item order.
using TreeFingerprint = std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>;

// The tree of one snapshot. A parent is recorded only when the parent key names an item of the
// same snapshot; every other item is a root. With duplicate keys the later item wins in
// `parents` and `index`, while `order` and `children` list the token once per item.
struct TreeShape {
  std::vector<std::uint64_t> order;
  std::unordered_map<std::optional<std::uint64_t>, std::vector<std::uint64_t>> children;
  std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> parents;
  std::unordered_map<std::uint64_t, std::size_t> index;

  TreeFingerprint fingerprint() const {
    TreeFingerprint pairs;
    pairs.reserve(order.size());
    for (const std::uint64_t token : order) {
      const auto found = parents.find(token);
      pairs.emplace_back(token, found != parents.end() ? found->second : std::nullopt);
    }
    return pairs;
  }
};

template <typename T, typename K>
class BranchesConn;

// The description of an outline's items: a function returning the current items (a fresh
// vector on every call), the key of an item and the key of its parent (none: a root).
template <typename T, typename K>
class Branches {
 public:
  using Item = T;
  using Key = K;
  using Conn = BranchesConn<T, K>;

  Branches(SharedCallback<std::vector<T>()> items, SharedCallback<K(const T&)> key,
           SharedCallback<std::optional<K>(const T&)> parent)
      : items_(std::move(items)), key_(std::move(key)), parent_(std::move(parent)) {}

  // Moves the three functions into a new connection that has read nothing yet.
  std::shared_ptr<Conn> connect() && {
    return std::make_shared<Conn>(std::move(items_), std::move(key_), std::move(parent_));
  }

 private:
  SharedCallback<std::vector<T>()> items_;
  SharedCallback<K(const T&)> key_;
  SharedCallback<std::optional<K>(const T&)> parent_;
};

// An outline item source: connecting it consumes it.
template <typename S>
concept NodeSource = requires(S source) {
  typename S::Item;
  typename S::Key;
  { std::move(source).connect() } -> std::same_as<std::shared_ptr<typename S::Conn>>;
};

// The connection of a Branches. Main thread only; the three functions must not call back into
// the connection that calls them (the snapshot is borrowed meanwhile, and a refresh from inside
// is fatal).
template <typename T, typename K>
class BranchesConn {
 public:
  using Item = T;
  using Key = K;

  BranchesConn(SharedCallback<std::vector<T>()> items, SharedCallback<K(const T&)> key,
               SharedCallback<std::optional<K>(const T&)> parent)
      : items_(std::move(items)), key_(std::move(key)), parent_(std::move(parent)) {}

  // Reads the items (in the caller's tracking context), rebuilds the snapshot and the shape
  // from them and answers the new shape's fingerprint.
  TreeFingerprint refresh() {
    std::vector<T> next = (*items_)();
    std::vector<std::uint64_t> tokens;
    tokens.reserve(next.size());
    for (const T& item : next) tokens.push_back(key_token((*key_)(item)));
    const std::unordered_set<std::uint64_t> present(tokens.begin(), tokens.end());
    TreeShape shape;
    shape.order.reserve(next.size());
    for (std::size_t j = 0; j < next.size(); ++j) {
      const std::uint64_t token = tokens[j];
      std::optional<std::uint64_t> parent;
      if (std::optional<K> parent_key = (*parent_)(next[j])) {
        const std::uint64_t parent_token = key_token(*parent_key);
        if (present.contains(parent_token)) parent = parent_token;
      }
      shape.order.push_back(token);
      shape.parents[token] = parent;
      shape.children[parent].push_back(token);
      shape.index[token] = j;
    }
    *snapshot_.write() = std::move(next);
    TreeFingerprint fingerprint = shape.fingerprint();
    *shape_.write() = std::move(shape);
    return fingerprint;
  }

  // Every item's token in item order, shown or not.
  std::vector<std::uint64_t> tokens_now() const { return shape_.read()->order; }

  // The number of children of `parent` (none: the roots); 0 for a token not in the shape.
  std::size_t children_len(std::optional<std::uint64_t> parent) const {
    auto shape = shape_.read();
    const auto found = shape->children.find(parent);
    return found != shape->children.end() ? found->second.size() : 0;
  }
  // The token of the i-th child of `parent` (none: the i-th root); 0 when there is none.
  std::uint64_t child_token(std::optional<std::uint64_t> parent, std::size_t i) const {
    auto shape = shape_.read();
    const auto found = shape->children.find(parent);
    if (found == shape->children.end() || i >= found->second.size()) return 0;
    return found->second[i];
  }
  // None for a token not in the shape, some(none) for a root, some(some(p)) for a child of p.
  std::optional<std::optional<std::uint64_t>> parent_of(std::uint64_t token) const {
    auto shape = shape_.read();
    const auto found = shape->parents.find(token);
    if (found == shape->parents.end()) return std::nullopt;
    return found->second;
  }
  // The key of the token's item; none for a token not in the shape.
  std::optional<K> key_of(std::uint64_t token) const {
    const std::optional<std::size_t> position = position_of(token);
    if (!position) return std::nullopt;
    auto snapshot = snapshot_.read();
    if (*position >= snapshot->size()) return std::nullopt;
    return (*key_)((*snapshot)[*position]);
  }
  std::uint64_t token_of(const K& key) const { return key_token(key); }

  // A new slot of the token's item (item signal first, then key signal) in the current scope;
  // none for a token not in the shape.
  std::optional<ItemSlot<T, K>> slot_for(std::uint64_t token) const {
    std::optional<T> copy = copy_item(token);
    if (!copy) return std::nullopt;
    K key = (*key_)(*copy);
    vesk_reactive::Signal<T> item(std::move(*copy));
    vesk_reactive::Signal<K> key_signal(std::move(key));
    return ItemSlot<T, K>{item, key_signal};
  }
  // Writes the token's key, then its item, into the slot (always, also when equal); nothing for
  // a token not in the shape.
  void rebind(const ItemSlot<T, K>& slot, std::uint64_t token) const {
    std::optional<T> copy = copy_item(token);
    if (!copy) return;
    K key = (*key_)(*copy);
    slot.key.set(std::move(key));
    slot.item.set(std::move(*copy));
  }

 private:
  std::optional<std::size_t> position_of(std::uint64_t token) const {
    auto shape = shape_.read();
    const auto found = shape->index.find(token);
    if (found == shape->index.end()) return std::nullopt;
    return found->second;
  }
  std::optional<T> copy_item(std::uint64_t token) const {
    const std::optional<std::size_t> position = position_of(token);
    if (!position) return std::nullopt;
    auto snapshot = snapshot_.read();
    if (*position >= snapshot->size()) return std::nullopt;
    return std::optional<T>((*snapshot)[*position]);
  }

  SharedCallback<std::vector<T>()> items_;
  SharedCallback<K(const T&)> key_;
  SharedCallback<std::optional<K>(const T&)> parent_;
  detail::BorrowCell<std::vector<T>> snapshot_{"outline snapshot"};
  detail::BorrowCell<TreeShape> shape_{"outline shape"};
};

// Describes an outline source from a function returning the items, the key of an item and the
// optional key of its parent. Calls none of them.
template <typename Source, typename KeyFn, typename ParentFn,
          typename T = typename std::invoke_result_t<Source&>::value_type,
          typename K = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>>
requires std::convertible_to<std::invoke_result_t<ParentFn&, const T&>, std::optional<K>>
    Branches<T, K> branches(Source items, KeyFn key, ParentFn parent) {
  return Branches<T, K>(share_callback<std::vector<T>()>(std::move(items)),
                        share_callback<K(const T&)>(std::move(key)),
                        share_callback<std::optional<K>(const T&)>(std::move(parent)));
}

}  // namespace vesk_pieces::structure
