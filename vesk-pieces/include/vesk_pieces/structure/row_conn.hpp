// The row-source protocol of the repeating pieces: the current row tokens, a per-row slot of
// signals that a row's content reads, and rebinding a surviving row's slot to its new item.
#pragma once

#include <vesk_reactive/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vesk_pieces::structure {

// What one change of a source's items did, counted in the items as the earlier changes of its
// script left them: an item inserted at `at`, the item at `at` removed, the item at `at` moved so
// that it ends at `to`, or the item at `at` replaced by a new version under the same key.
enum class EditKind : std::uint8_t { Insert, Remove, Move, Replace };

// One change of a connection's row tokens: as the edit it came from, with the new item's token.
struct TokenEdit {
  EditKind kind = EditKind::Replace;
  std::size_t at = 0;
  std::size_t to = 0;
  std::uint64_t token = 0;
  bool operator==(const TokenEdit&) const = default;
};

// A row's slot: the row's current item and that item's key, as signals owned by the scope that
// was current when the slot was made (in a repeating piece, the row's scope).
template <typename T, typename K>
struct ItemSlot {
  vesk_reactive::Signal<T> item;
  vesk_reactive::Signal<K> key;
};

// What a repeating piece asks of its connected source. Row indexes refer to the items of the
// latest `refresh`. Main thread only.
template <typename T, typename K>
class RowConn {
 public:
  virtual ~RowConn() = default;

  // Reads the source again and returns one key token per item, in item order. Reactive values
  // the source reads subscribe the running reaction, if any.
  virtual std::vector<std::uint64_t> refresh() = 0;
  // A new slot holding item i and its key, made in the current scope; none past the end.
  virtual std::optional<ItemSlot<T, K>> slot_at(std::size_t i) const = 0;
  // Writes item i's key, then item i, into the slot's signals (always, also when equal);
  // nothing past the end.
  virtual void rebind(const ItemSlot<T, K>& slot, std::size_t i) const = 0;
  // The key of item i; none past the end.
  virtual std::optional<K> select_ref(std::size_t i) const = 0;
  virtual std::size_t len() const = 0;
  virtual bool is_empty() const = 0;
};

}  // namespace vesk_pieces::structure
