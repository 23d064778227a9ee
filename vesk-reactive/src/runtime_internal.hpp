// The records of the per-thread reactive runtime: node and scope tables, dependency links, the
// queue of effects and the flush state. Private to the library (and its tests); everything else
// reaches the runtime through the operations of the public headers.
#pragma once

#include <vesk_reactive/detail/node.hpp>
#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/function_ref.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/tasks.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk_reactive {

struct ScopeData {
  std::vector<ScopeKey> children;
  std::vector<NodeKey> nodes;
  std::vector<Cleanup> cleanups;
  ScopeKey parent;
  std::vector<std::pair<detail::TypeTag, std::unique_ptr<detail::ContextValue>>> contexts;
  std::uint32_t depth = 0;
};

// A call site, compared by file name text, line and column.
struct Site {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Site&, const Site&) = default;
};
struct SiteHash {
  std::size_t operator()(const Site& site) const noexcept {
    return std::hash<std::string_view>{}(site.file) ^ (std::size_t{site.line} << 16) ^ site.column;
  }
};

using SchedulerRef = std::shared_ptr<std::function<void()>>;
using SpawnerRef = std::shared_ptr<Spawner>;

class Runtime : public RuntimeCore {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  SlotTable<ScopeData, ScopeKey> scopes;
  // The key of the running reaction (null when none runs, or inside untrack); the thread's
  // runtime cell holds its node (null also when that node is gone). A run saves the outer key and
  // restores it at its end; untrack saves it on `untracked_saves`.
  NodeKey reader_key;
  // A stack of keys that grows out of line, so that a push is a test and a store.
  class KeyStack {
   public:
    bool empty() const { return size_ == 0; }
    NodeKey back() const { return keys_[size_ - 1]; }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    void push_back(NodeKey key) {
      if (size_ == keys_.size()) [[unlikely]]
        grow();
      keys_[size_++] = key;
    }

   private:
    [[gnu::noinline]] void grow() { keys_.resize(std::max<std::size_t>(8, keys_.size() * 2)); }
    std::vector<NodeKey> keys_;
    std::size_t size_ = 0;
  };
  KeyStack untracked_saves;
  // An effect in the queue, with its node as it was when queued: valid while `epoch` is still the
  // removal epoch.
  struct Queued {
    NodeKey key;
    Node* node;
    std::uint32_t epoch;
  };
  // A growable array of queue entries, appended to through Room so that a loop that appends
  // many keeps its end in a register.
  class QueueArray {
   public:
    QueueArray() = default;
    QueueArray(const QueueArray&) = delete;
    QueueArray& operator=(const QueueArray&) = delete;
    ~QueueArray() { ::operator delete(data_); }

    Queued* data() { return data_; }
    const Queued* data() const { return data_; }
    Queued* begin() { return data_; }
    Queued* end() { return end_; }
    const Queued* begin() const { return data_; }
    const Queued* end() const { return end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - data_); }
    bool empty() const { return end_ == data_; }
    Queued& operator[](std::size_t i) { return data_[i]; }
    void clear() { end_ = data_; }
    // Takes the first entry out (the array not empty); the others keep their order.
    void drop_first() {
      static_assert(std::is_trivially_copyable_v<Queued>);
      std::memmove(data_, data_ + 1, (size() - 1) * sizeof(Queued));
      --end_;
    }
    void swap(QueueArray& other) noexcept {
      std::swap(data_, other.data_);
      std::swap(end_, other.end_);
      std::swap(capacity_end_, other.capacity_end_);
    }

    // For a loop that appends with the end kept in locals: the end and the end of the room, set
    // back by set_end (before anything else looks at the array), and the room grown from `end`
    // (the array's end then) as a pair of the two.
    struct Room {
      Queued* end;
      Queued* capacity_end;
    };
    Room room() const { return {end_, capacity_end_}; }
    void set_end(Queued* end) { end_ = end; }
    [[gnu::noinline]] Room grow_from(Queued* end) {
      end_ = end;
      grow();
      return room();
    }

   private:
    [[gnu::noinline]] void grow() {
      static_assert(std::is_trivially_copyable_v<Queued>);
      const std::size_t size = this->size();
      const std::size_t capacity = std::max<std::size_t>(16, size * 2);
      auto* fresh = static_cast<Queued*>(::operator new(capacity * sizeof(Queued)));
      if (size != 0) std::memcpy(fresh, data_, size * sizeof(Queued));
      ::operator delete(data_);
      data_ = fresh;
      end_ = fresh + size;
      capacity_end_ = fresh + capacity;
    }

    Queued* data_ = nullptr;
    Queued* end_ = nullptr;
    Queued* capacity_end_ = nullptr;
  };
  QueueArray pending;
  // Whether `pending` may be out of run order (priority, depth, creation), and the rank (see
  // queue_rank) of its last entry.
  bool pending_unordered = false;
  std::uint64_t pending_last_rank = 0;
  std::vector<std::shared_ptr<std::function<void()>>> after_flush_hooks;
  std::vector<std::move_only_function<void()>> turn_end_callbacks;
  // turn_end_work (in RuntimeCore) is true while either list above is not empty.
  ScopeKey root;
  ScopeKey current;
  std::unordered_set<Site, SiteHash> stale_write_sites;
  // clock, batch_depth, flushing, flush_pending, has_scheduler and turn_end_work live in
  // RuntimeCore (the inline write path and flush_sync read them).
  std::uint64_t next_seq = 0;
  SchedulerRef scheduler;  // has_scheduler tells whether one is installed
  SpawnerRef spawner;  // starts local tasks (spawn_local); installed per thread

  // Drain scratch: the wave being run and how far it got (recovery parks the rest), the serial
  // of the current round (run counts of other rounds are stale), and the marking work stack.
  QueueArray wave;
  const Queued* wave_next = nullptr;  // the entry after the one being run (in `wave`)
  std::uint64_t round_serial = 0;
  struct MarkRange {
    const Link* at;  // next observer link to mark
    const Link* end;
    NodeState state;
  };
  std::vector<MarkRange> mark_stack;
  std::vector<Node*> park_stack;
  struct SortItem {
    std::uint64_t major;
    std::uint64_t minor;
    Queued entry;
  };
  std::vector<SortItem> sort_scratch;

  // The memo check walk: a stack of memos whose sources are being brought up to date, each with
  // the next source to look at and the stamp they are compared with (0 once a source changed
  // after it: every stamp of a memo that has run is at least 1). Shared by nested walks, which
  // start above the frames in use. A removal while a closure runs sets `at` of the walk's frames
  // to null: such a frame looks its node up again and goes over its sources from the start.
  struct WalkFrame {
    Node* node;
    const Link* at;
    std::uint64_t ran_at;
    NodeKey key;
  };
  std::vector<WalkFrame> walk_frames;  // kept at its largest size
  std::size_t walk_depth = 0;          // frames in use
  // Counts changes to source lists made from outside their node's own run (removals).
  std::uint32_t removal_epoch = 0;
  // The node a memo recompute left after something was removed while its closure ran (null when
  // the memo went): read right after a recompute that answered null.
  Node* removal_outcome = nullptr;
  // An empty clean-up list, kept for reuse (see take_cleanups).
  CleanupList spare_cleanups;
  // The value and closures of nodes removed while runs of theirs were in progress: a run holds
  // no references of its own, so they are kept here until the last of those runs ends.
  struct Grave {
    NodeKey key;
    std::uint32_t runs;  // runs of the node still in progress
    detail::Rc<detail::ValueCell> value;
    detail::Rc<detail::RcObject> body;
  };
  std::vector<Grave> graves;
  // A scope known to be live (the last owner found live); reset whenever a scope is removed.
  ScopeKey live_owner{kNoScope};
  static constexpr std::uint32_t kNoScope = 0xFFFFFFFFu;
};

// A node key as one word: how the hot paths pass keys, so that a key stays whole in one register
// (rather than in two halves put together again for each store).
using KeyWord = std::uint64_t;
inline KeyWord key_word(NodeKey key) {
  return std::bit_cast<KeyWord>(key);
}
inline NodeKey word_key(KeyWord word) {
  return std::bit_cast<NodeKey>(word);
}

// True when scope `owner` lives.
inline bool owner_alive(Runtime& rt, ScopeKey owner) {
  if (std::bit_cast<std::uint64_t>(owner) == std::bit_cast<std::uint64_t>(rt.live_owner)) {
    return true;
  }
  if (!rt.scopes.contains(owner)) return false;
  rt.live_owner = owner;
  return true;
}

// Points the runtime cell's `reader` at the node of the running reaction named by `reader_key`.
inline void sync_reader(Runtime& rt) {
  t_runtime_cell.reader = rt.reader_key.is_null() ? nullptr : rt.nodes.get(rt.reader_key);
}

// The running reaction and current scope outside a stretch of runs that holds the runtime
// throughout (a check walk, a drain of the effect queue). Runs inside it make their node the
// running reaction and its owner current without putting the outer ones back after each run:
// nothing reads them until the stretch ends or lets go of the runtime for other code, which puts
// them back first.
struct RunOuter {
  ScopeKey current;
  NodeKey reader_key;
  Node* reader;
  std::uint32_t epoch;  // the removal epoch when taken: `reader` is valid while it is unchanged
};

inline RunOuter take_outer(Runtime& rt) {
  return {rt.current, rt.reader_key, t_runtime_cell.reader, rt.removal_epoch};
}

inline void put_back_outer(Runtime& rt, const RunOuter& outer) {
  rt.current = outer.current;
  rt.reader_key = outer.reader_key;
  if (rt.removal_epoch == outer.epoch) {
    t_runtime_cell.reader = outer.reader;
  } else {
    sync_reader(rt);
  }
}

// What a run saves when it makes its node's owner current and the node the running reaction.
struct OwnerSave {
  ScopeKey previous;  // the scope current before
  NodeKey outer;      // the reaction running before
};

// An effect's run order as one number: priority, then depth, then creation, when its depth and
// creation serial fit the bits they are given; else 0, which orders before every effect and so
// has the queue sorted by the full order whenever such an effect is queued.
constexpr std::uint64_t queue_rank(std::uint8_t priority, std::uint32_t depth, std::uint64_t seq) {
  constexpr int kSeqBits = 36;
  constexpr int kDepthBits = 20;
  if (depth >> kDepthBits != 0 || seq >> kSeqBits != 0) return 0;
  return (std::uint64_t{priority} << (kSeqBits + kDepthBits)) | (std::uint64_t{depth} << kSeqBits) |
         seq;
}

// As mark_observers, for the live node `node`.
void mark_observers_of(Runtime& runtime, Node* node, NodeState state);

// Asks the runtime whether the caller must call the scheduler: stamps `node` as changed, marks
// its dependants and, outside batches and flushes when none is pending, sets flush_pending and
// answers true: the caller then calls the runtime's scheduler (a copy of `scheduler`) after
// releasing the runtime.
inline bool note_change(Runtime& rt, Node* node) {
  node->changed_at = rt.clock++;
  if (!node->observers.empty()) mark_observers_of(rt, node, NodeState::Dirty);
  if (rt.batch_depth == 0 && !rt.flushing && !rt.flush_pending) {
    rt.flush_pending = true;
    return true;
  }
  return false;
}

// Calls a scheduler reference taken from the runtime (runtime released).
inline void call_scheduler(const SchedulerRef& scheduler) {
  if (scheduler && *scheduler) (*scheduler)();
}

// Takes an effect out of the queue without running it: not queued, Clean, and the memos it
// depends on that are not up to date are set to recompute on their next refresh, so that the
// next change of anything it reads marks and queues it again.
void park_effect(Runtime& runtime, NodeKey key);

// Ends one run of node `key`, removed while the run was in progress: when it was the node's last
// run in progress, its value and closures go (runtime held).
void end_removed_run(Runtime& runtime, NodeKey key);

// Moves the clean-ups of `node` into `out` (empty before); the node has none left. Its emptied
// list is kept for the next node to get clean-ups, so that a run that registers some each time
// allocates no more than the clean-ups' own storage.
inline void take_cleanups(Runtime& rt, Node& node, std::vector<Cleanup>& out) {
  if (node.cleanups) {
    out.swap(*node.cleanups);
    if (!rt.spare_cleanups) {
      rt.spare_cleanups = std::move(node.cleanups);
    } else {
      node.cleanups.reset();
    }
  }
}

// Adds a clean-up to `node`.
inline void add_cleanup(Runtime& rt, Node& node, Cleanup f) {
  if (!node.cleanups) {
    node.cleanups =
        rt.spare_cleanups ? std::move(rt.spare_cleanups) : std::make_unique<std::vector<Cleanup>>();
  }
  node.cleanups->push_back(std::move(f));
}

// Runs `cleanups` in order (runtime released).
void run_cleanups(std::vector<Cleanup>& cleanups);

// Removes every node of `keys` (unlinking both directions) and appends their clean-ups.
void remove_nodes(Runtime& runtime, const std::vector<NodeKey>& keys,
                  std::vector<Cleanup>& cleanups_out);

// Fatal stops of the runtime.
[[noreturn]] void fatal_table_full(const char* table);

[[noreturn]] void fatal_runtime_in_use();
[[noreturn]] void fatal_runtime_destroyed();
Runtime& create_thread_runtime();

// Takes the thread's runtime for one bookkeeping step; released when the borrow ends, also when
// the step fails.
class Borrow {
 public:
  Borrow() : runtime_(&take()) {}
  static Runtime& take() {
    RuntimeCell& cell = t_runtime_cell;
    Runtime* runtime = cell.runtime;
    if (runtime == nullptr) [[unlikely]] {
      runtime = &create_thread_runtime();
    } else if (cell.core == nullptr) [[unlikely]] {
      fatal_runtime_in_use();
    }
    cell.core = nullptr;
    drop_read_cursor(cell);
    return *runtime;
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() {
    RuntimeCell& cell = t_runtime_cell;
    cell.core = runtime_;
    aim_read_cursor(cell);
  }
  Runtime& rt() const { return *runtime_; }
  Runtime* operator->() const { return runtime_; }

 private:
  Runtime* runtime_;
};

// The thread's runtime taken for a stretch of bookkeeping that lets go of it only around user
// code (release, then retake); released at the end, also on failure (a failure that leaves the
// user code finds the runtime released already).
class Hold {
 public:
  Hold() : runtime_(Borrow::take()) {}
  // Takes the thread's runtime `runtime`, which the caller has found there and free.
  struct Free {};
  Hold(Runtime& runtime, Free) : runtime_(runtime) {
    RuntimeCell& cell = t_runtime_cell;
    cell.core = nullptr;
    drop_read_cursor(cell);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { release(); }
  Runtime& rt() const { return runtime_; }
  void release() {
    RuntimeCell& cell = t_runtime_cell;
    cell.core = &runtime_;
    aim_read_cursor(cell);
  }
  void retake() {
    RuntimeCell& cell = t_runtime_cell;
    if (cell.core == nullptr) [[unlikely]]
      fatal_runtime_in_use();
    cell.core = nullptr;
    drop_read_cursor(cell);
  }

 private:
  Runtime& runtime_;
};

// Brings memo `key` up to date if it needs it, with the runtime held by `hold` (let go only while
// memo closures run).
void refresh_held(Hold& hold, NodeKey key);
// As refresh_held for memo `key`, live at `node` and in need of a refresh; returns the memo's
// node afterwards, or null when it was removed meanwhile.
// With `stretch`, the walk is part of that stretch of runs (see RunOuter), which puts the running
// reaction and current scope back when it ends.
Node* refresh_node(Hold& hold, NodeKey key, Node* node, const RunOuter* stretch = nullptr);
// As refresh_node for a memo that is Dirty or due for recomputation (no walk).
Node* recompute_dirty(Hold& hold, NodeKey key, Node* node, const RunOuter* stretch = nullptr);

// Runs waves of the effect queue until it stays empty: one round of a flush. Runtime free on
// entry; held throughout and let go only around the code of effects, memos and clean-ups and the
// cap warning. The first round of a flush (`first`) begins the flush: it returns at once when a
// flush runs already or there is nothing to flush (no pending flush left then), else sets the
// flushing flag. Answers true when the flush is over: no turn-end work and nothing queued (the
// flushing and pending flags then clear), or a recovery inside a run ended it (what was queued
// after the recovery waits for a flush of its own); false when the caller goes on with the
// turn-end phase. (flush_sync begins the flush itself when the runtime is free and something is queued.)
bool drain_round(bool first);

// How drain_lone left the flush: over (flags cleared), with turn-end work to do, or with effects
// queued for drain_round to run in the same round (also when drain_lone left its effect to it).
enum class LoneEnd : std::uint8_t { Over, TurnEnd, More };
// The flush that finds one effect queued and no turn-end work (the usual flush after one write):
// its first round without the general loop over waves (see drain_lone in runtime.cpp), then, when
// that leaves work, the rest of the flush (flush_after_lone). The flushing flag is set and the
// runtime free on entry, as for drain_round (`rt` is the thread's runtime). The caller's last
// step, so that it ends in a jump here rather than a call.
void flush_lone(Runtime& rt);
// The rest of a flush whose first round flush_lone began and left unfinished.
[[gnu::noinline]] void flush_after_lone(LoneEnd end);

// One run of an effect: unlink, clean-ups, the body in its owner scope, stamp. Runtime released.
void run_reaction(NodeKey key);

// Runs a reaction's body for one run, already begun with the runtime held by begin_effect_run:
// the body in its owner scope (when `entered`), then the end of the run (stamp, links, running
// reaction, current scope), also when the body fails.
struct EffectRun {
  NodeKey key;
  OwnerSave saved;
  bool entered = false;
};
// Starts one run of effect `node` (runtime held): state Clean, tracking begun and, when its owner
// lives, the owner made current and the node pushed as the running reaction. The node must have
// no clean-ups pending (the caller runs them first).
EffectRun begin_effect_run(Runtime& rt, NodeKey key, Node& node);
// Calls `body` for a run begun by begin_effect_run and ends it (runtime released).
void finish_effect_run(const EffectRun& run, detail::ReactionBody& body);

// Takes the link at `pos` out of a source's observer list: the last link moves into its place,
// and its reader learns where it now stands.
inline void remove_observer_at(LinkList& observers, std::uint32_t pos) {
  if (pos + 1 != observers.size()) {
    observers[pos] = observers.back();
    const Link& moved = observers[pos];
    moved.ptr->sources[moved.back].back = pos;
  }
  observers.pop_back();
}

// Records that `reader` (the running reaction, key `reader_key`) read `src` (key `source`, not
// the reader), which is not the source at its confirmed position.
void link_read(NodeKey reader_key, Node& reader, NodeKey source, Node& src);

// As link_read for a source that nothing reads, and so is none of the reader's sources either
// (links are mirrored): the usual case of a memo that turns to another input. The source takes
// the place of the one left from the previous run at the confirmed position (unlinked now, as
// link_read does), or goes last when every source left from the previous run has been read
// again.
[[gnu::always_inline]] inline void link_unread_source(NodeKey reader_key, Node& reader,
                                                      NodeKey source, Node& src) {
  LinkList& sources = reader.sources;
  const std::uint32_t confirmed = reader.confirmed;
  if (confirmed < sources.size()) {
    Link& place = sources.data()[confirmed];
    remove_observer_at(place.ptr->observers, place.back);
    place = Link{source, 0, &src};
  } else {
    sources.push_back(Link{source, 0, &src});
  }
  src.observers.push_back(Link{reader_key, confirmed, &reader});
  reader.confirmed = confirmed + 1;
}

// Records a read of node `key` (live, at `node`) for the running reaction (runtime held).
inline void note_read(Runtime& rt, NodeKey key, Node* node) {
  // The running reaction's node is in the thread's cell (null when it went).
  Node* reader = t_runtime_cell.reader;
  if (reader != nullptr) [[likely]] {
    // The common case inline: it reads what it read at this position last time.
    const std::uint32_t confirmed = reader->confirmed;
    if (confirmed < reader->sources.size() && reader->sources.at(confirmed)->node == key) {
      reader->confirmed = confirmed + 1;
    } else if (reader != node) {
      if (node->observers.empty()) {
        link_unread_source(rt.reader_key, *reader, key, *node);
      } else {
        link_read(rt.reader_key, *reader, key, *node);
      }
    }
  } else if (!rt.reader_key.is_null()) {
    track_read(rt, key);
  }
}

// The first half of a read (runtime held): records the read for the running reaction when
// `track` and returns the node's value cell with one more reference, or null when the node is
// gone or holds no value.
inline detail::ValueCell* lend_value(Runtime& rt, NodeKey key, Node* node, bool track) {
  if (node == nullptr) return nullptr;
  if (track) note_read(rt, key, node);
  detail::ValueCell* cell = node->value.get();
  if (cell != nullptr) cell->retain();
  return cell;
}
// The second half (runtime released): begins the shared use of a lent cell, or hands the
// reference back and yields null when the value is not of the expected type.
[[noreturn]] void fatal_read_while_written();
inline detail::ValueCell* check_lent_value(detail::ValueCell* cell, detail::TypeTag type) {
  if (cell->borrow < 0) [[unlikely]] {
    cell->release();
    fatal_read_while_written();
  }
  if (cell->type() != type) [[unlikely]] {
    cell->release();
    return nullptr;
  }
  ++cell->borrow;
  return cell;
}

// True when a read of the node must first bring it up to date.
inline bool needs_refresh(const Node& node) {
  return node.kind == NodeKind::Memo && (node.state != NodeState::Clean || node.stale);
}

}  // namespace vesk_reactive
