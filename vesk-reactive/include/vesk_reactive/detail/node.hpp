// The node records of the per-thread reactive runtime and the inline fast path of reads. Only
// the library and the inline read paths of its headers use these; other code goes through the
// public operations.
#pragma once

#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

namespace vesk_reactive {

// A versioned slot table. A slot's version is odd while it holds an entry and even while free,
// so a key (always odd) matches only the occupant it was made for. Freed slots are reused most
// recently freed first; a slot whose version would wrap around is retired instead. Slots live in
// fixed-size chunks that never move, so a pointer to an entry stays valid until it is taken.
template <typename T, typename Key>
class SlotTable {
 public:
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
  static constexpr std::size_t kMaxEntries = 0xFFFFFFFEu;
  static constexpr std::uint32_t kChunkBits = 8;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;

  // Cache-line aligned, so that the first fields of an entry share the line of its version.
  struct alignas(64) Slot {
    std::uint32_t version = 0;
    std::uint32_t next_free = kNoSlot;
    std::optional<T> entry;
  };

  // Inserts `entry`; returns its key, or a null key when the table is full.
  Key insert(T&& entry) {
    std::uint32_t index;
    if (free_head_ != kNoSlot) {
      index = free_head_;
      free_head_ = slot(index).next_free;
    } else {
      if (slot_count_ >= kMaxEntries) return Key{};
      index = slot_count_;
      if ((index & (kChunkSize - 1)) == 0) chunks_.push_back(std::make_unique<Slot[]>(kChunkSize));
      ++slot_count_;
    }
    Slot& s = slot(index);
    s.version += 1;
    s.next_free = kNoSlot;
    s.entry.emplace(std::move(entry));
    ++size_;
    return Key{index, s.version};
  }

  T* get(Key key) {
    if (key.index >= slot_count_) return nullptr;
    Slot& s = slot(key.index);
    if (s.version != key.version || (key.version & 1u) == 0) return nullptr;
    return &*s.entry;
  }
  const T* get(Key key) const { return const_cast<SlotTable*>(this)->get(key); }
  bool contains(Key key) const { return get(key) != nullptr; }

  // The entry of a key known to be live (dependency links always are).
  T& at(Key key) { return *slot(key.index).entry; }

  // Moves the entry out and frees its slot. The key must be live.
  T take(Key key) {
    Slot& s = slot(key.index);
    T entry = std::move(*s.entry);
    s.entry.reset();
    s.version += 1;
    --size_;
    if (s.version != 0) {
      s.next_free = free_head_;
      free_head_ = key.index;
    }
    return entry;
  }

  std::size_t size() const { return size_; }

  template <typename F>
  void for_each(F&& f) {
    for (std::uint32_t i = 0; i < slot_count_; ++i) {
      Slot& s = slot(i);
      if (s.entry) f(Key{i, s.version}, *s.entry);
    }
  }

 private:
  Slot& slot(std::uint32_t index) { return chunks_[index >> kChunkBits][index & (kChunkSize - 1)]; }

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::uint32_t slot_count_ = 0;
  std::uint32_t free_head_ = kNoSlot;
  std::size_t size_ = 0;
};

struct Node;

// One side of a dependency link: the other node (its key and its record, which stays put while
// the link exists), and the position of the matching link in that node's opposite list, so that
// unlinking is constant time.
struct Link {
  NodeKey node;
  std::uint32_t back;
  Node* ptr;
};

// The fields that reads, marking and refreshing touch come first, so that with the slot's
// version they share one cache line.
struct Node {
  detail::Rc<detail::ValueCell> value;
  std::vector<Link> sources;  // nodes read in the last run, in order of first read
  std::uint64_t changed_at = 0;
  // While the node runs, its first `confirmed` sources were read in this run; the others are
  // left from the previous run and count as unlinked until read again (or dropped at its end).
  std::uint32_t confirmed = 0;
  std::uint16_t running = 0;  // nesting depth of runs in progress
  NodeState state = NodeState::Clean;
  bool stale = false;  // memos: the cached value must be recomputed on the next refresh
  NodeKind kind = NodeKind::Signal;
  bool queued = false;
  bool computing = false;  // memos: the computation is running
  std::uint8_t priority = 1;
  std::vector<Link> observers;  // memos and effects that list this node in `sources`
  std::uint64_t ran_at = 0;
  ScopeKey owner;
  detail::Rc<detail::MemoBody> compute;
  detail::Rc<detail::ReactionBody> effect;
  std::uint64_t run_round = 0;  // round serial of `run_count`
  std::uint32_t run_count = 0;  // runs in the round named by `run_round`
  std::uint32_t depth = 0;
  std::uint64_t seq = 0;
  std::vector<Cleanup> cleanups;
  std::source_location location;
  detail::CellEqual equal = nullptr;
};

// What the inline read path needs of the runtime: the node table and the node of the running
// reaction (null when none runs, inside untrack, or when that node is gone).
struct RuntimeCore {
  SlotTable<Node, NodeKey> nodes;
  Node* reader = nullptr;
};

// The thread's runtime cell: the runtime (created on first use), whether it is taken, and
// whether it has been destroyed with its thread.
struct RuntimeCell {
  Runtime* runtime = nullptr;
  RuntimeCore* core = nullptr;  // the same runtime
  bool taken = false;
  bool destroyed = false;
};
extern constinit thread_local RuntimeCell t_runtime_cell;

// True when a memo is not up to date: state Check or Dirty, or due for recomputation. Signals and
// effects are never stale and signals are never marked, so for them it is false.
[[gnu::always_inline]] inline bool out_of_date(const Node& node) {
  return node.state != NodeState::Clean || node.stale;
}

namespace detail {

// The node of a tracked read that can take the inline path, or null (having changed nothing)
// when the full path must decide: the runtime is free and, when a reaction runs, it read `key`
// at this position in its previous run (the link then gives the node, which lives while linked);
// else the node lives. `memo`: the node must also be up to date.
[[gnu::always_inline]] inline Node* fast_read_node(NodeKey key, bool memo, Node*& reader) {
  const RuntimeCell& cell = t_runtime_cell;
  RuntimeCore* core = cell.core;
  if (core == nullptr || cell.taken) [[unlikely]]
    return nullptr;
  Node* node;
  reader = core->reader;
  if (reader != nullptr) {
    const Link* link = reader->sources.data() + reader->confirmed;
    if (link >= std::to_address(reader->sources.end()) ||
        std::bit_cast<std::uint64_t>(link->node) != std::bit_cast<std::uint64_t>(key)) {
      return nullptr;
    }
    node = link->ptr;
  } else {
    node = core->nodes.get(key);
    if (node == nullptr) [[unlikely]]
      return nullptr;
  }
  if (memo && out_of_date(*node)) return nullptr;
  return node;
}

// The common case of a tracked read, inline: the node qualifies for fast_read_node and holds a
// value of `type` that no write holds. Returns the cell with one more reference and one more
// shared use, or null (having changed nothing) when the full path must decide.
inline ValueCell* fast_begin_read(NodeKey key, TypeTag type, bool memo) {
  Node* reader;
  Node* node = fast_read_node(key, memo, reader);
  if (node == nullptr) return nullptr;
  ValueCell* value = node->value.get();
  if (value == nullptr || value->borrow < 0 || value->type() != type) [[unlikely]]
    return nullptr;
  if (reader != nullptr) ++reader->confirmed;
  value->retain();
  ++value->borrow;
  return value;
}

// As fast_begin_read, for a value that is copied out at once (no user code runs while it is
// read): the value's address, without taking a reference or a shared use.
inline const void* fast_peek(NodeKey key, TypeTag type, bool memo) {
  Node* reader;
  Node* node = fast_read_node(key, memo, reader);
  if (node == nullptr) return nullptr;
  const ValueCell* value = node->value.get();
  if (value == nullptr || value->borrow < 0 || value->type() != type) [[unlikely]]
    return nullptr;
  if (reader != nullptr) ++reader->confirmed;
  return value->data();
}

}  // namespace detail

}  // namespace vesk_reactive
