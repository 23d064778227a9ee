// The node records of the per-thread reactive runtime and the inline fast path of reads. Only
// the library and the inline read paths of its headers use these; other code goes through the
// public operations.
#pragma once

#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <source_location>
#include <utility>
#include <vector>

namespace vesk_reactive {

// A versioned slot table. A slot's version is odd while it holds an entry and even while free,
// so a key (always odd) matches only the occupant it was made for. Freed slots are reused most
// recently freed first; a slot whose version would wrap around is retired instead. Slots live in
// chunks that never move, so a pointer to an entry stays valid until it is taken.
//
// The first kFirstChunk slots live in one chunk, where most tables keep all their entries; a slot
// of it is found with no load that waits for the index (see first_slot). The slots past it live in
// chunks of kLaterChunk slots each, found through a directory indexed by the slot's index: the
// memory a table takes follows the entries it holds, a chunk at a time, however large it grows.
// A chunk is made as the table first reaches it.
template <typename T, typename Key>
class SlotTable {
 public:
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
  // The key word of a slot without an entry: index kNoSlot, which names no slot, so no key
  // matches it (the null key included).
  static constexpr std::uint64_t kVacant = kNoSlot;
  static constexpr std::size_t kMaxEntries = 0xFFFFFFFEu;
  static constexpr std::uint32_t kFirstBits = 14;
  static constexpr std::uint32_t kFirstChunk = 1u << kFirstBits;
  // Slots past the first chunk come in chunks of kLaterChunk slots.
  static constexpr std::uint32_t kLaterBits = 10;
  static constexpr std::uint32_t kLaterChunk = 1u << kLaterBits;

  // Cache-line aligned, with the entry first: an entry's first bytes start a cache line (the
  // version, read only when a key is looked up, comes after it).
  struct alignas(64) Slot {
    Slot() {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (occupied()) entry.~T();
    }
    bool occupied() const { return (version & 1u) != 0; }
    union {
      T entry;
    };
    std::uint32_t version = 0;
    std::uint32_t next_free = kNoSlot;
    // The key of the entry as one word while the slot holds one, else kVacant: what the inline
    // lookups compare a key with (see check_word).
    std::uint64_t live = kVacant;
  };

  SlotTable() = default;
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;
  ~SlotTable() {
    for (std::uint32_t i = 0; i < slot_count_; ++i) slot(i).~Slot();
    if (first_base_ != 0) {
      ::operator delete(reinterpret_cast<void*>(first_base_ + kFirstChunk * sizeof(Slot)),
                        std::align_val_t{alignof(Slot)});
    }
    for (std::size_t c = 0; c < later_.size(); ++c) {
      const std::size_t first_index = kFirstChunk + c * kLaterChunk;
      ::operator delete(reinterpret_cast<void*>(later_[c] + first_index * sizeof(Slot)),
                        std::align_val_t{alignof(Slot)});
    }
    if (mirror_ != nullptr) {
      *mirror_ = 0;
      *mirror_count_ = 0;
    }
  }

  // Keeps a copy of the first chunk's base in `base` (now and once the chunk is made) and of the
  // number of slots made in it in `count`, for a lookup that reaches the copies more directly
  // than the table (see first_slot): a slot of index below `count` is one of the first chunk's,
  // made. Both are cleared when the table goes.
  void mirror_first_chunk(std::uintptr_t& base, std::uint32_t& count) {
    mirror_ = &base;
    mirror_count_ = &count;
    base = first_base_;
    count = std::min(slot_count_, kFirstChunk);
  }

  // Inserts `entry`; returns its key, or a null key when the table is full.
  Key insert(T&& entry) {
    std::uint32_t index;
    if (free_head_ != kNoSlot) {
      index = free_head_;
      free_head_ = slot(index).next_free;
    } else {
      if (slot_count_ >= kMaxEntries) return Key{};
      index = slot_count_;
      if (index == 0) {
        add_first_chunk();
      } else if (index >= kFirstChunk && ((index - kFirstChunk) & (kLaterChunk - 1)) == 0) {
        add_later_chunk();  // the first slot of a later chunk
      }
      new (&slot(index)) Slot();
      ++slot_count_;
      if (index < kFirstChunk && mirror_count_ != nullptr) *mirror_count_ = slot_count_;
    }
    Slot& s = slot(index);
    new (&s.entry) T(std::move(entry));
    s.version += 1;
    s.next_free = kNoSlot;
    ++size_;
    const Key key{index, s.version};
    s.live = std::bit_cast<std::uint64_t>(key);
    return key;
  }

  T* get(Key key) {
    // Taken apart from one word, so that the key stays whole in a register (rather than go
    // through memory to be read in halves).
    const std::uint32_t index = key_index(key);
    if (index >= slot_count_) return nullptr;
    // A slot of the first chunk without working out its chunk.
    if (index < kFirstChunk) [[likely]]
      return check(first_slot(first_base_, index), key_version(key));
    return check(later_slot(index), key_version(key));
  }
  const T* get(Key key) const { return const_cast<SlotTable*>(this)->get(key); }
  bool contains(Key key) const { return get(key) != nullptr; }

  // The entry whose key has version `version` and slot `s`, or null when the slot holds another
  // entry or none.
  [[gnu::always_inline]] static T* check(Slot* s, std::uint32_t version) {
    if (s->version != version || (version & 1u) == 0) return nullptr;
    return &s->entry;
  }
  // As check, for the inline lookups: the entry of slot `s` when its key is `key`, else null. One
  // comparison of the whole key with the slot's key word, which no key matches while the slot
  // is free.
  [[gnu::always_inline]] static T* check_word(Slot* s, Key key) {
    static_assert(sizeof(Key) == 8);
    if (s->live != std::bit_cast<std::uint64_t>(key)) return nullptr;
    return &s->entry;
  }
  static std::uint32_t key_index(Key key) {
    static_assert(sizeof(Key) == 8 && offsetof(Key, index) == 0);
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(key));
  }
  static std::uint32_t key_version(Key key) {
    static_assert(offsetof(Key, version) == 4);
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(key) >> 32);
  }
  // The slot of `index`, below kFirstChunk and slot_count(), given the first chunk's base (the
  // address its first slot would have if kFirstChunk slots were in front of it).
  [[gnu::always_inline]] static Slot* first_slot(std::uintptr_t base, std::uint32_t index) {
    return reinterpret_cast<Slot*>(base + (std::uintptr_t{index} + kFirstChunk) * sizeof(Slot));
  }

  // The entry of a key known to be live (dependency links always are).
  T& at(Key key) { return slot(key.index).entry; }

  // Moves the entry out and frees its slot. The key must be live.
  T take(Key key) {
    Slot& s = slot(key.index);
    T entry = std::move(s.entry);
    s.entry.~T();
    s.live = kVacant;
    s.version += 1;
    --size_;
    if (s.version != 0) {
      s.next_free = free_head_;
      free_head_ = key.index;
    }
    return entry;
  }

  std::size_t size() const { return size_; }
  // Slots made so far: every key of the table has a lower index.
  std::uint32_t slot_count() const { return slot_count_; }

  // How far apart (in bytes, wrapping for a negative count) the entries of two slots `steps`
  // apart in one chunk lie: entries made one after another sit side by side.
  static constexpr std::uintptr_t entry_distance(std::ptrdiff_t steps) {
    return static_cast<std::uintptr_t>(steps) * sizeof(Slot);
  }

  template <typename F>
  void for_each(F&& f) {
    for (std::uint32_t i = 0; i < slot_count_; ++i) {
      Slot& s = slot(i);
      if (s.occupied()) f(Key{i, s.version}, s.entry);
    }
  }

 private:
  // The slot of `index`, at least kFirstChunk and below slot_count(). A later chunk is kept as a
  // base, the address slot 0 would have if the chunk's slots went on down to it: a slot's address
  // is its chunk's base plus its index times the slot's size.
  [[gnu::always_inline]] Slot* later_slot(std::uint32_t index) const {
    const std::uintptr_t base = later_[(index - kFirstChunk) >> kLaterBits];
    return reinterpret_cast<Slot*>(base + std::uintptr_t{index} * sizeof(Slot));
  }
  Slot& slot(std::uint32_t index) {
    if (index < kFirstChunk) [[likely]]
      return *first_slot(first_base_, index);
    return *later_slot(index);
  }

  [[gnu::noinline]] void add_first_chunk() {
    void* chunk = ::operator new(kFirstChunk * sizeof(Slot), std::align_val_t{alignof(Slot)});
    first_base_ = reinterpret_cast<std::uintptr_t>(chunk) - kFirstChunk * sizeof(Slot);
    if (mirror_ != nullptr) *mirror_ = first_base_;
  }
  // Makes the chunk that starts at slot_count_ (past the first chunk).
  [[gnu::noinline]] void add_later_chunk() {
    // Room in the directory first, so that a failure leaks no chunk.
    if (later_.size() == later_.capacity())
      later_.reserve(std::max<std::size_t>(8, later_.size() * 2));
    void* chunk = ::operator new(kLaterChunk * sizeof(Slot), std::align_val_t{alignof(Slot)});
    later_.push_back(reinterpret_cast<std::uintptr_t>(chunk) -
                     std::uintptr_t{slot_count_} * sizeof(Slot));
  }

  std::uintptr_t first_base_ = 0;  // 0 until the first chunk is made
  // The bases of the later chunks, in order: the slots from kFirstChunk + c * kLaterChunk on are
  // in chunk c.
  std::vector<std::uintptr_t> later_;
  std::uintptr_t* mirror_ = nullptr;
  std::uint32_t* mirror_count_ = nullptr;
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

// A node's list of links. Most nodes read one node and are read by one, so a single link is
// kept in place (a chain step then costs no separate load of a heap array); longer lists live
// in a heap array that grows by doubling and is kept when the list shrinks. Links stay put until
// the list grows. The place of the links is chosen by the capacity rather than kept in a pointer:
// a walk down a chain then finds a node's link without waiting for another load.
class LinkList {
 public:
  LinkList() noexcept : one_{} {}
  LinkList(LinkList&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
    if (capacity_ == 1) {
      one_ = other.one_;
    } else {
      many_ = other.many_;
      other.capacity_ = 1;
      other.one_ = Link{};
    }
    other.size_ = 0;
  }
  LinkList& operator=(LinkList&& other) noexcept {
    if (this != &other) {
      this->~LinkList();
      new (this) LinkList(std::move(other));
    }
    return *this;
  }
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;
  ~LinkList() {
    if (capacity_ != 1) ::operator delete(many_);
  }

  Link* data() { return capacity_ == 1 ? &one_ : many_; }
  const Link* data() const { return capacity_ == 1 ? &one_ : many_; }
  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Link* begin() { return data(); }
  Link* end() { return data() + size_; }
  const Link* begin() const { return data(); }
  const Link* end() const { return data() + size_; }
  Link& operator[](std::size_t i) { return data()[i]; }
  const Link& operator[](std::size_t i) const { return data()[i]; }
  Link& back() { return data()[size_ - 1]; }
  // The link at `position` (below size()). A list of one link keeps it in place, so that case
  // needs no other load.
  const Link* at(std::uint32_t position) const { return capacity_ == 1 ? &one_ : many_ + position; }
  // True when the list holds one link, in place (in_place() then gives it): the usual chain step
  // in one test.
  bool one_in_place() const {
    static_assert(offsetof(LinkList, capacity_) == offsetof(LinkList, size_) + sizeof size_);
    std::uint64_t both;
    std::memcpy(&both, &size_, sizeof both);
    return both == ((std::uint64_t{1} << 32) | 1);
  }
  Link& in_place() { return one_; }
  const Link& in_place() const { return one_; }

  void push_back(const Link& link) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    data()[size_++] = link;
  }
  // Adds the first link of an empty list (which always has room for one).
  void push_first(const Link& link) {
    data()[0] = link;
    size_ = 1;
  }
  // Whether a link can be added without the list growing, and the adding of one then.
  bool has_room() const { return size_ != capacity_; }
  void push_in_room(const Link& link) { data()[size_++] = link; }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }

 private:
  void grow() {
    const std::uint32_t capacity = capacity_ == 1 ? 4 : capacity_ * 2;
    auto* links = static_cast<Link*>(::operator new(std::size_t{capacity} * sizeof(Link)));
    const Link* old = data();
    for (std::uint32_t i = 0; i < size_; ++i) links[i] = old[i];
    if (capacity_ != 1) ::operator delete(many_);
    many_ = links;
    capacity_ = capacity;
  }

  union {
    Link one_;
    Link* many_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 1;  // 1: the link in place
};

// A node's clean-ups: null while there are none (never an empty list), so that a run tests for
// them in one load.
using CleanupList = std::unique_ptr<std::vector<Cleanup>>;

// A node starts a cache line (see SlotTable). The first line holds what the check walk, reads and
// a run's stamps touch; the second what marking follows and a run sets up; the rest is read
// rarely.
struct Node {
  LinkList sources;  // nodes read in the last run, in order of first read
  std::uint64_t changed_at = 0;
  std::uint64_t ran_at = 0;
  // While the node runs, its first `confirmed` sources were read in this run; the others are
  // left from the previous run and count as unlinked until read again (or dropped at its end).
  std::uint32_t confirmed = 0;
  // `state` and `stale` are next to each other, so that out_of_date tests them in one load.
  NodeState state = NodeState::Clean;
  bool stale = false;      // memos: the cached value must be recomputed on the next refresh
  bool computing = false;  // memos: the computation is running
  NodeKind kind = NodeKind::Signal;
  detail::Rc<detail::ValueCell> value;

  LinkList observers;         // memos and effects that list this node in `sources`
  std::uint16_t running = 0;  // nesting depth of runs in progress
  bool queued = false;
  std::uint8_t priority = 1;
  std::uint32_t depth = 0;
  ScopeKey owner;
  // The closure: a memo's MemoBody, an effect's ReactionBody, none for a signal.
  detail::Rc<detail::RcObject> body;
  CleanupList cleanups;

  std::uint64_t run_round = 0;  // round serial of `run_count`
  std::uint32_t run_count = 0;  // runs in the round named by `run_round`
  std::uint64_t seq = 0;
  // An effect's run order (priority, depth, creation) packed in one number, or 0 when one of
  // them does not fit (see queue_rank).
  std::uint64_t rank = 0;
  std::source_location location;
  detail::CellEqual equal = nullptr;

  detail::MemoBody* memo_body() const { return static_cast<detail::MemoBody*>(body.get()); }
  detail::ReactionBody* effect_body() const {
    return static_cast<detail::ReactionBody*>(body.get());
  }
};
static_assert(offsetof(Node, value) + sizeof(Node::value) == 64 &&
              offsetof(Node, cleanups) + sizeof(Node::cleanups) == 128);

// What the inline read and write paths need of the runtime: the node table, the change clock and
// what decides whether a write asks for a flush.
struct RuntimeCore {
  SlotTable<Node, NodeKey> nodes;
  std::uint64_t clock = 1;
  std::uint32_t batch_depth = 0;
  // Whether a round of a flush has a turn-end phase (turn-end callbacks or after-flush hooks are
  // registered), next to the flushing flag so that flush_sync tests the two in one load. It comes
  // before that flag, apart from flush_pending: the load then never spans the byte a write has
  // just stored there (which would hold the load back until the store reached the cache).
  bool turn_end_work = false;
  bool flushing = false;
  bool flush_pending = false;
  bool has_scheduler = false;  // a flush scheduler is installed

  // True when a write asks for a flush: outside batches and flushes, none pending yet. The three
  // read as one word.
  [[gnu::always_inline]] bool write_asks_flush() const {
    static_assert(offsetof(RuntimeCore, flushing) == offsetof(RuntimeCore, batch_depth) + 5 &&
                  offsetof(RuntimeCore, flush_pending) == offsetof(RuntimeCore, flushing) + 1 &&
                  sizeof(bool) == 1 && std::endian::native == std::endian::little);
    std::uint64_t word;
    std::memcpy(&word, &batch_depth, sizeof word);
    return (word & 0x00FF'FF00'FFFF'FFFFu) == 0;  // batch_depth, flushing and flush_pending
  }

  // True when a flush runs or a round would have a turn-end phase, in one test.
  [[gnu::always_inline]] bool flushing_or_turn_end_work() const {
    static_assert(offsetof(RuntimeCore, flushing) == offsetof(RuntimeCore, turn_end_work) + 1);
    std::uint16_t word;
    std::memcpy(&word, &turn_end_work, sizeof word);
    return word != 0;
  }
};

// The thread's runtime cell: the runtime (created on first use), the same runtime while it is
// free (null while it is taken, so that a read tests both in one load), whether it has been
// destroyed with its thread, and the node of the running reaction (null when none runs, inside
// untrack, or when that node is gone), kept here so that a read reaches it in one step.
struct RuntimeCell {
  Runtime* runtime = nullptr;
  RuntimeCore* core = nullptr;
  Node* reader = nullptr;
  bool destroyed = false;
  // The base of the first chunk of the runtime's node table and the number of its slots made
  // (kept by the table, see mirror_first_chunk): the inline paths find a node's slot from here
  // (see fast_node).
  std::uintptr_t node_base = 0;
  std::uint32_t node_first_count = 0;
  // While the runtime is free and a reaction runs: the link among its sources at its confirmed
  // position (the source its next read is expected to be; inline reads step it on without
  // counting into the node, see settle_read_cursor) and the end of its sources, so that
  // the inline read compares one pointer with another to know there is such a link. Otherwise
  // `read_end` is null, which no link lies below (see aim_read_cursor).
  const Link* read_next = nullptr;
  const Link* read_end = nullptr;
  bool taken() const { return runtime != nullptr && core == nullptr; }
};
// Every library of the framework is linked statically into the program, so the cell sits at a
// fixed offset from the thread pointer: the hot paths reach its fields in one instruction each,
// with no address to work out or keep.
extern constinit thread_local RuntimeCell t_runtime_cell [[gnu::tls_model("local-exec")]];

// Sets the read cursor (see RuntimeCell) for the running reaction as it stands, as the runtime is
// let go: every step that frees the runtime calls it, and every step that takes the runtime
// clears the cursor (drop_read_cursor), so that the inline read finds a cursor only while the
// runtime is free and the reaction's links are as the cursor says.
[[gnu::always_inline]] inline void aim_read_cursor(RuntimeCell& cell) {
  if (const Node* reader = cell.reader; reader != nullptr) {
    const Link* const links = reader->sources.data();
    cell.read_next = links + reader->confirmed;
    cell.read_end = links + reader->sources.size();
  } else {
    cell.read_end = nullptr;
  }
}
// As aim_read_cursor for `reader`, the running reaction, at the start of its run (nothing read
// yet). The usual reaction, with one link in place, is told in one test and aimed with no load.
[[gnu::always_inline]] inline void aim_read_cursor_at_start(RuntimeCell& cell, const Node& reader) {
  if (reader.sources.one_in_place()) [[likely]] {
    const Link* const link = &reader.sources.in_place();
    cell.read_next = link;
    cell.read_end = link + 1;
    return;
  }
  const Link* const links = reader.sources.data();
  cell.read_next = links;
  cell.read_end = links + reader.sources.size();
}
// While the cursor is aimed, inline reads move only the cursor: the running reaction's confirmed
// count is where the cursor stands. Writes that count into `confirmed`, for the steps that read
// it (every step that takes the runtime, through drop_read_cursor).
[[gnu::always_inline]] inline void settle_read_cursor(RuntimeCell& cell) {
  if (cell.read_end != nullptr) {
    Node* const reader = cell.reader;
    reader->confirmed = static_cast<std::uint32_t>(cell.read_next - reader->sources.data());
  }
}
// The confirmed count of `node`, running, read while the runtime may be free (see
// settle_read_cursor).
[[gnu::always_inline]] inline std::uint32_t confirmed_count(const Node& node) {
  const RuntimeCell& cell = t_runtime_cell;
  if (&node == cell.reader && cell.read_end != nullptr) {
    return static_cast<std::uint32_t>(cell.read_next - node.sources.data());
  }
  return node.confirmed;
}
[[gnu::always_inline]] inline void drop_read_cursor(RuntimeCell& cell) {
  settle_read_cursor(cell);
  cell.read_end = nullptr;
}

// True when a memo is not up to date: state Check or Dirty, or due for recomputation. Signals and
// effects are never stale and signals are never marked, so for them it is false.
[[gnu::always_inline]] inline bool out_of_date(const Node& node) {
  static_assert(sizeof(NodeState) == 1 && sizeof(bool) == 1 &&
                offsetof(Node, stale) == offsetof(Node, state) + 1);
  std::uint16_t flags;
  std::memcpy(&flags, &node.state, sizeof flags);
  return flags != 0;
}

namespace detail {

// The node of `key` for the inline paths, as core->nodes.get(key) finds it (`core` is the thread's
// runtime, free). A node of the table's first chunk is found from the base the thread's cell
// keeps: the slot's address waits for no load but the key's, which a chain of loads (the table,
// then its chunk) would lengthen on every read and write.
[[gnu::always_inline]] inline Node* fast_node(RuntimeCore* core, NodeKey key) {
  using Table = SlotTable<Node, NodeKey>;
  const std::uint32_t index = Table::key_index(key);
  if (index >= t_runtime_cell.node_first_count) [[unlikely]]
    return core->nodes.get(key);  // past the first chunk, or no slot made there
  return Table::check_word(Table::first_slot(t_runtime_cell.node_base, index), key);
}

// The value of a node that a read can take inline, or null when the full path must decide. A
// memo's value qualifies once the memo is up to date (a memo's cell always holds its own type and
// no write ever holds it); a signal's when it holds a value of `type`. Only for a read that found
// the runtime free: a write holds a signal's value only while it holds the runtime, so no such
// read meets a value a write holds.
[[gnu::always_inline]] inline ValueCell* fast_value(const Node& node, TypeTag type, bool memo) {
  if (memo) {
    if (out_of_date(node)) return nullptr;
    // A memo is out of date until its first run has stored a value, and its cell stays with it.
    ValueCell* value = node.value.get();
    if (value == nullptr) __builtin_unreachable();
    return value;
  }
  ValueCell* value = node.value.get();
  if (value == nullptr || value->type() != type) [[unlikely]]
    return nullptr;
  return value;
}

// The value cell of a tracked read that can take the inline path, or null (having changed
// nothing) when the full path must decide: the runtime is free and, when a reaction runs, it read
// `key` at this position in its previous run (the link then gives the node, which lives while
// linked; the read is then counted as confirmed, by the cursor's step); else the node lives. The cell must qualify for
// fast_value.
[[gnu::always_inline]] inline ValueCell* fast_read_value(NodeKey key, TypeTag type, bool memo) {
  RuntimeCell& cell = t_runtime_cell;
  // The running reaction's link at its confirmed position, when the runtime is free and there is
  // one (see RuntimeCell::read_next).
  const Link* const link = cell.read_next;
  if (reinterpret_cast<std::uintptr_t>(link) < reinterpret_cast<std::uintptr_t>(cell.read_end))
      [[likely]] {
    if (std::bit_cast<std::uint64_t>(link->node) != std::bit_cast<std::uint64_t>(key)) {
      return nullptr;
    }
    ValueCell* value = fast_value(*link->ptr, type, memo);
    if (value != nullptr) cell.read_next = link + 1;
    return value;
  }
  RuntimeCore* core = cell.core;
  if (core == nullptr) [[unlikely]]
    return nullptr;  // taken, or not there
  // A reaction runs and has read again every source its last run read: a new one takes the full
  // path.
  if (cell.reader != nullptr) return nullptr;
  const Node* node = fast_node(core, key);
  if (node == nullptr) [[unlikely]]
    return nullptr;
  return fast_value(*node, type, memo);
}

// The common case of a tracked read, inline (see fast_read_value). Returns the cell with one
// more reference and one more shared use, or null (having changed nothing) when the full path
// must decide.
inline ValueCell* fast_begin_read(NodeKey key, TypeTag type, bool memo) {
  ValueCell* value = fast_read_value(key, type, memo);
  if (value == nullptr) return nullptr;
  value->retain();
  ++value->borrow;
  return value;
}

// As fast_begin_read, for a value that is copied out at once (no user code runs while it is
// read): the value's address, without taking a reference or a shared use.
template <typename T>
[[gnu::always_inline]] inline const T* fast_peek(NodeKey key, bool memo) {
  const ValueCell* value = fast_read_value(key, type_tag<T>(), memo);
  if (value == nullptr) return nullptr;
  return &static_cast<const TypedCell<T>*>(value)->value;
}

// The untracked read of a value that is copied out at once, inline: the value's address, or null
// when the full path must decide (runtime taken, node gone, a memo not up to date, another type).
template <typename T>
[[gnu::always_inline]] inline const T* fast_peek_untracked(NodeKey key, bool memo) {
  const RuntimeCore* core = t_runtime_cell.core;
  if (core == nullptr) [[unlikely]]
    return nullptr;
  const Node* node = fast_node(const_cast<RuntimeCore*>(core), key);
  if (node == nullptr) [[unlikely]]
    return nullptr;
  const ValueCell* value = fast_value(*node, type_tag<T>(), memo);
  if (value == nullptr) return nullptr;
  return &static_cast<const TypedCell<T>*>(value)->value;
}

// Marks the dependants of `node`, which a write just changed (out of line; the runtime must be
// free).
void mark_written(Node* node);
// Calls the thread's flush scheduler (runtime free; out of line).
void schedule_flush();

// The common case of a write, inline: the runtime is free, the node lives and holds a free value
// of type T, which `store` (plain stores, no user code) changes. Stamps, marks and asks for a
// flush as the full path does; answers false (having changed nothing) when the full path must
// decide.
template <typename T, typename Store>
[[gnu::always_inline]] inline bool fast_write(NodeKey key, Store&& store) {
  RuntimeCore* core = t_runtime_cell.core;
  if (core == nullptr) [[unlikely]]
    return false;
  Node* node = fast_node(core, key);
  if (node == nullptr) [[unlikely]]
    return false;
  ValueCell* cell = node->value.get();
  if (cell == nullptr || cell->borrow != 0 || cell->type() != type_tag<T>()) [[unlikely]]
    return false;
  if (!std::forward<Store>(store)(static_cast<TypedCell<T>*>(cell)->value)) return true;
  node->changed_at = core->clock++;
  if (!node->observers.empty()) mark_written(node);
  if (core->write_asks_flush()) {
    core->flush_pending = true;
    if (core->has_scheduler) [[unlikely]]
      schedule_flush();
  }
  return true;
}

}  // namespace detail

}  // namespace vesk_reactive
