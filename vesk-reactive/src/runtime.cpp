// The per-thread runtime: thread-local cell, exclusive access, node creation, dependency links,
// marking, memo refresh, effect runs and the draining of the effect queue.
#include "runtime_internal.hpp"

#include <vesk_reactive/memo.hpp>
#include <vesk_reactive/signal.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vesk_reactive {

constinit thread_local RuntimeCell t_runtime_cell [[gnu::tls_model("local-exec")]];

namespace {

// Destroys the thread's runtime when the thread ends. While it is destroyed the runtime counts as
// taken, so a value or closure destructor that reaches it is the in-use error.
struct RuntimeKeeper {
  bool armed = false;
  ~RuntimeKeeper() {
    RuntimeCell& cell = t_runtime_cell;
    if (!cell.runtime) return;
    cell.core = nullptr;  // taken while it is destroyed
    drop_read_cursor(cell);
    delete cell.runtime;
    cell.runtime = nullptr;
    cell.reader = nullptr;
    cell.destroyed = true;
  }
};
thread_local RuntimeKeeper t_runtime_keeper;

// Unlinks the node from its sources at positions `first` and later.
void unlink_sources_from(Runtime&, Node& node, std::size_t first) {
  while (node.sources.size() > first) {
    const Link link = node.sources.back();
    node.sources.pop_back();
    remove_observer_at(link.ptr->observers, link.back);
  }
}

void unlink_sources(Runtime& rt, Node& node) {
  unlink_sources_from(rt, node, 0);
}

// Swaps two entries of a node's sources, keeping the observers' back positions right.
void swap_sources(Runtime&, Node& node, std::uint32_t a, std::uint32_t b) {
  if (a == b) return;
  std::swap(node.sources[a], node.sources[b]);
  node.sources[a].ptr->observers[node.sources[a].back].back = a;
  node.sources[b].ptr->observers[node.sources[b].back].back = b;
}

void unlink_observers(Runtime& rt, Node& node) {
  if (!node.observers.empty()) ++rt.removal_epoch;
  for (const Link& link : node.observers) {
    Node& observer = *link.ptr;
    std::uint32_t pos = link.back;
    if (observer.running && pos < observer.confirmed) {
      // Keep the sources read in this run at the front.
      swap_sources(rt, observer, pos, observer.confirmed - 1);
      pos = --observer.confirmed;
    }
    LinkList& sources = observer.sources;
    if (pos + 1 != sources.size()) {
      sources[pos] = sources.back();
      const Link& moved = sources[pos];
      moved.ptr->observers[moved.back].back = pos;
    }
    sources.pop_back();
  }
  node.observers.clear();
}

// Ends a run: the sources not read again this time are unlinked, so the node depends on exactly
// what it read.
void end_tracking(Runtime& rt, NodeKey key) {
  if (Node* node = rt.nodes.get(key)) {
    unlink_sources_from(rt, *node, node->confirmed);
    if (node->running) --node->running;
  } else {
    end_removed_run(rt, key);
  }
}

}  // namespace

void fatal_runtime_in_use() {
  vesk::fatal(
      "vesk-reactive: the reactive runtime is already in use on this thread (a reactive "
      "operation was called from code that runs while the runtime is held, such as an update "
      "closure or the destructor of a value the runtime drops)");
}

void fatal_runtime_destroyed() {
  vesk::fatal(
      "vesk-reactive: the reactive runtime of this thread has been destroyed (the thread is "
      "ending)");
}

void fatal_table_full(const char* table) {
  vesk::fatal(fmt::format("vesk-reactive: the {} table is full", table));
}

bool runtime_usable() noexcept {
  const RuntimeCell& cell = t_runtime_cell;
  return !cell.taken() && !cell.destroyed;
}

Runtime& create_thread_runtime() {
  RuntimeCell& cell = t_runtime_cell;
  if (cell.destroyed) fatal_runtime_destroyed();
  t_runtime_keeper.armed = true;
  cell.runtime = new Runtime();
  cell.runtime->nodes.mirror_first_chunk(cell.node_base, cell.node_first_count);
  cell.core = cell.runtime;
  aim_read_cursor(cell);
  return *cell.runtime;
}

Runtime::Runtime() {
  root = scopes.insert(ScopeData{});
  current = root;
}

Runtime::~Runtime() = default;

namespace detail {

Runtime& take_runtime() {
  return Borrow::take();
}

void release_runtime() noexcept {
  RuntimeCell& cell = t_runtime_cell;
  cell.core = cell.runtime;
  aim_read_cursor(cell);
}

void push_untracked() {
  Borrow borrow;
  Runtime& rt = borrow.rt();
  rt.untracked_saves.push_back(std::exchange(rt.reader_key, NodeKey{}));
  t_runtime_cell.reader = nullptr;
}

void pop_observer() noexcept {
  RuntimeCell& cell = t_runtime_cell;
  if (!cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  Runtime& rt = borrow.rt();
  auto& saves = rt.untracked_saves;
  if (saves.empty()) {
    rt.reader_key = NodeKey{};
  } else {
    rt.reader_key = saves.back();
    saves.pop_back();
  }
  sync_reader(rt);
}

}  // namespace detail

std::string format_location(const std::source_location& location) {
  return fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column());
}

std::optional<NodeKey> active_run() {
  Borrow borrow;
  if (borrow->reader_key.is_null()) return std::nullopt;
  return borrow->reader_key;
}

bool node_exists(const Runtime& runtime, NodeKey key) {
  return runtime.nodes.contains(key);
}

NodeKey create_node(Runtime& rt, NodeKind kind, ScopeKey owner, std::source_location location) {
  ScopeData* scope = rt.scopes.get(owner);
  Node node;
  node.kind = kind;
  node.owner = owner;
  node.location = location;
  node.depth = scope ? scope->depth : 0;
  node.seq = rt.next_seq++;
  const NodeKey key = rt.nodes.insert(std::move(node));
  if (key.is_null()) fatal_table_full("node");
  if (scope) scope->nodes.push_back(key);
  return key;
}

void track_read(Runtime& rt, NodeKey source) {
  const NodeKey reader_key = rt.reader_key;
  if (reader_key.is_null() || reader_key == source) return;
  Node* reader = rt.nodes.get(reader_key);
  if (!reader) return;
  const std::uint32_t confirmed = reader->confirmed;
  if (confirmed < reader->sources.size() && reader->sources.at(confirmed)->node == source) {
    reader->confirmed = confirmed + 1;
    return;
  }
  Node* src = rt.nodes.get(source);
  if (!src) return;
  link_read(reader_key, *reader, source, *src);
}

void link_read(NodeKey reader_key, Node& reader, NodeKey source, Node& src) {
  // Sources before `confirmed` were read in this run, in order of first read; those after it
  // are left from the previous run and kept linked while they are read again. A run that reads
  // what it read last time, in the same order, finds each source at the confirmed position.
  LinkList& sources = reader.sources;
  const std::uint32_t confirmed = reader.confirmed;
  const std::uint32_t size = sources.size();
  // Where the source sits among the reader's sources (`size` when it is not there). The link is
  // in both lists, so the shorter one is searched: a run that reads sources it did not read last
  // time (a memo whose inputs vary) then costs no search of its whole list per new source.
  std::uint32_t found = size;
  LinkList& observers = src.observers;
  if (observers.size() < size) {
    for (const Link& link : observers) {
      if (link.ptr == &reader) {
        found = link.back;
        break;
      }
    }
  } else {
    const Link* const links = sources.data();
    for (std::uint32_t i = 0; i < size; ++i) {
      if (links[i].node == source) {
        found = i;
        break;
      }
    }
  }
  if (found < confirmed) return;
  if (found == size) {
    if (confirmed < size) {
      // A new source takes the place of the one left from the previous run at the confirmed
      // position, which is unlinked now rather than at the end of the run (should the run read
      // it later, it is linked again then).
      Link& place = sources.data()[confirmed];
      remove_observer_at(place.ptr->observers, place.back);
      place = Link{source, observers.size(), &src};
      observers.push_back(Link{reader_key, confirmed, &reader});
      reader.confirmed = confirmed + 1;
      return;
    }
    // Every source left from the previous run has been read again: the new one goes last.
    sources.push_back(Link{source, observers.size(), &src});
    observers.push_back(Link{reader_key, found, &reader});
    reader.confirmed = confirmed + 1;
    return;
  }
  if (found != confirmed) {
    // The source moves to the confirmed position; the one there takes its place.
    Link* const links = sources.data();
    std::swap(links[found], links[confirmed]);
    links[found].ptr->observers[links[found].back].back = found;
    links[confirmed].ptr->observers[links[confirmed].back].back = confirmed;
  }
  reader.confirmed = confirmed + 1;
}

namespace {

// Follows a chain of nodes one link at a time without waiting for each link's load: the next
// node is guessed to lie as far from the current one as the last did from the one before it
// (nodes made one after another sit side by side, see SlotTable), and the walk goes on from the
// guess while the load that checks it completes. A wrong guess costs a mispredicted branch and
// sets the new distance.
class ChainStride {
 public:
  explicit ChainStride(std::ptrdiff_t steps)
      : distance_(SlotTable<Node, NodeKey>::entry_distance(steps)) {}

  // The node after `from`, whose link to it gave `next`.
  [[gnu::always_inline]] Node* follow(const Node* from, Node* next) {
    const std::uintptr_t guess = reinterpret_cast<std::uintptr_t>(from) + distance_;
#if defined(__x86_64__)
    // A branch the compiler cannot see through: knowing the two equal, it would go on from
    // `next`, which waits for the load.
    asm goto("cmp %0, %1\n\tjne %l[missed]" : : "r"(next), "r"(guess) : "cc" : missed);
    return reinterpret_cast<Node*>(guess);
#else
    if (reinterpret_cast<std::uintptr_t>(next) == guess) return next;
    goto missed;
#endif
  missed:
    distance_ = reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(from);
    return next;
  }

 private:
  std::uintptr_t distance_;
};

}  // namespace

void mark_observers(Runtime& rt, NodeKey key, NodeState state) {
  Node* node = rt.nodes.get(key);
  if (!node) vesk::fatal("vesk-reactive: mark_observers on a node that does not exist");
  mark_observers_of(rt, node, state);
}

// True when `link`, among the sources of `node` (running), is left from the node's previous run
// (not read again in this one, as far as it got). Out of line: marking meets a running node
// rarely.
[[gnu::noinline]] static bool left_from_previous_run(const Node& node, const Link& link) {
  return link.back >= confirmed_count(node);
}

void mark_observers_of(Runtime& rt, Node* node, NodeState state) {
  // Depth first, each list in order: the observers of `node` get `state`, those further on
  // Check. A memo already marked at least as high stops the walk there; so does a link left
  // from a running node's previous run. Marking changes no list, so the stack keeps ranges; a
  // memo with a single observer is followed without one.
  auto& stack = rt.mark_stack;
  stack.clear();
  // The queue's end and the rank of its last entry stay in locals while the walk runs; they are
  // written back before anything else can look at them.
  Runtime::QueueArray::Room queue = rt.pending.room();
  std::uint64_t last_rank = rt.pending_last_rank;
  const auto write_back = [&] {
    rt.pending.set_end(queue.end);
    rt.pending_last_rank = last_rank;
  };
  ChainStride stride(1);
  const Link* at = node->observers.data();
  const Link* end = at + node->observers.size();
  for (;;) {
    while (at != end) {
      const Link* link = at++;
      Node* target = link->ptr;
      NodeState mark = state;
      for (;;) {
        if (target->state >= mark) break;
        if (target->running != 0 && left_from_previous_run(*target, *link)) [[unlikely]]
          break;  // a link left from a running node's previous run counts as gone
        target->state = mark;
        // Only memos and signals are read, so a target with observers is a memo.
        if (target->observers.one_in_place()) [[likely]] {
          // The first step from a list goes without a guess (its distance says nothing of the
          // next entry's: think of many memos read by one); along the chain after it, nodes
          // Clean and not running are marked with guesses while they have one observer in
          // place.
          link = &target->observers.in_place();
          target = link->ptr;
          mark = NodeState::Check;
          while (target->state == NodeState::Clean && target->running == 0) {
            target->state = NodeState::Check;
            if (!target->observers.one_in_place()) goto marked;
            link = &target->observers.in_place();
            target = stride.follow(target, link->ptr);
          }
          continue;
        }
      marked:
        // `target` now has `mark` and is no memo with one observer in place.
        if (target->kind == NodeKind::Effect) {
          if (!target->queued) {
            target->queued = true;
            // Ranks of effects are distinct but for 0, which stands for an order too large to
            // pack: either way the queue may be out of order.
            const std::uint64_t rank = target->rank;
            if (rank <= last_rank) [[unlikely]]
              rt.pending_unordered = true;
            last_rank = rank;
            if (queue.end == queue.capacity_end) [[unlikely]]
              queue = rt.pending.grow_from(queue.end);
            Runtime::Queued* const entry = queue.end++;
            entry->key = link->node;
            entry->node = target;
            entry->epoch = rt.removal_epoch;
          }
          break;
        }
        if (target->kind == NodeKind::Memo) {
          const std::uint32_t count = target->observers.size();
          if (count == 1) {
            link = target->observers.data();
            target = link->ptr;
            mark = NodeState::Check;
            continue;
          }
          if (count == 0) break;
          if (at != end) {
            write_back();  // should the stack fail to grow
            stack.push_back({at, end, state});
          }
          at = target->observers.data();
          end = at + count;
          state = NodeState::Check;
          break;
        }
        break;
      }
    }
    if (stack.empty()) {
      write_back();
      return;
    }
    const Runtime::MarkRange& range = stack.back();
    at = range.at;
    end = range.end;
    state = range.state;
    stack.pop_back();
  }
}

std::vector<Cleanup> clear_sources(Runtime& rt, NodeKey key) {
  std::vector<Cleanup> cleanups;
  Node* node = rt.nodes.get(key);
  if (!node) return cleanups;
  ++rt.removal_epoch;
  unlink_sources(rt, *node);
  take_cleanups(rt, *node, cleanups);
  return cleanups;
}

void run_cleanups(std::vector<Cleanup>& cleanups) {
  for (Cleanup& cleanup : cleanups) {
    Cleanup f = std::move(cleanup);
    f();
  }
}

void remove_nodes(Runtime& rt, const std::vector<NodeKey>& keys,
                  std::vector<Cleanup>& cleanups_out) {
  for (const NodeKey key : keys) {
    Node* node = rt.nodes.get(key);
    if (!node) continue;
    ++rt.removal_epoch;
    if (t_runtime_cell.reader == node) t_runtime_cell.reader = nullptr;
    unlink_sources(rt, *node);
    if (node->cleanups) {
      for (Cleanup& cleanup : *node->cleanups) cleanups_out.push_back(std::move(cleanup));
    }
    unlink_observers(rt, *node);
    if (node->running != 0) [[unlikely]] {
      // Runs in progress use the value and closures without references of their own.
      rt.graves.push_back(
          Runtime::Grave{key, node->running, std::move(node->value), std::move(node->body)});
    }
    rt.nodes.take(key);  // the node's value reference and closures go here
  }
}

void end_removed_run(Runtime& rt, NodeKey key) {
  auto& graves = rt.graves;
  for (std::size_t i = 0; i < graves.size(); ++i) {
    if (graves[i].key != key) continue;
    if (--graves[i].runs == 0) {
      Runtime::Grave last = std::move(graves[i]);
      graves.erase(graves.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
}

void park_effect(Runtime& rt, NodeKey key) {
  Node* node = rt.nodes.get(key);
  if (!node) return;
  node->queued = false;
  node->state = NodeState::Clean;
  // A memo left behind un-refreshed would stop the marking of the next write before it reaches
  // this effect; make such memos clean but due for recomputation.
  auto& stack = rt.park_stack;
  stack.clear();
  for (const Link& link : node->sources) stack.push_back(link.ptr);
  while (!stack.empty()) {
    Node& source = *stack.back();
    stack.pop_back();
    if (source.kind != NodeKind::Memo || source.state == NodeState::Clean) continue;
    source.state = NodeState::Clean;
    source.stale = true;
    for (const Link& link : source.sources) stack.push_back(link.ptr);
  }
}

namespace {

void begin_tracking(Node& node) {
  node.confirmed = 0;
  ++node.running;
}

// Makes the node's owner current and the node the running reaction; false (and nothing changed)
// when the owner is gone.
[[gnu::always_inline]] inline bool enter_owner(Runtime& rt, NodeKey key, Node& node,
                                               OwnerSave& saved) {
  if (!rt.scopes.contains(node.owner)) return false;
  saved.previous = std::exchange(rt.current, node.owner);
  saved.outer = std::exchange(rt.reader_key, key);
  t_runtime_cell.reader = &node;
  return true;
}

// Ends what enter_owner began: the reaction and scope current before come back (the reaction's
// node looked up again, as it may be gone).
void leave_owner(Runtime& rt, const OwnerSave& saved) {
  rt.reader_key = saved.outer;
  sync_reader(rt);
  rt.current = saved.previous;
}

// Runs clean-ups taken from a node whose run has begun; when one fails, the run's tracking ends
// before the failure goes on.
void run_cleanups_of_run(NodeKey key, std::vector<Cleanup>& cleanups) {
  struct EndOnFailure {
    NodeKey key;
    bool done = false;
    ~EndOnFailure() {
      if (done) return;
      if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
      Borrow borrow;
      end_tracking(borrow.rt(), key);
    }
  } guard{key};
  run_cleanups(cleanups);
  guard.done = true;
}

// What a run replaced when it made its node the running reaction and its owner current: kept
// only when the run is not part of a stretch of runs (see RunOuter), which keeps its own.
// Left unset otherwise (no initializers: a run inside a stretch writes nothing here).
struct RunEntry {
  std::uint64_t previous;  // the scope current before
  std::uint64_t outer;     // the reaction running before
  Node* outer_reader;
  OwnerSave saved() const {
    return {std::bit_cast<ScopeKey>(previous), std::bit_cast<NodeKey>(outer)};
  }
  // The reaction and scope current before the run (for a run that failed).
  OwnerSave before(const RunOuter* stretch) const {
    return stretch == nullptr ? saved() : OwnerSave{stretch->current, stretch->reader_key};
  }
};

// Makes `node` (key `key`) the running reaction and its owner current.
[[gnu::always_inline]] inline RunEntry enter_run(Runtime& rt, RuntimeCell& cell, KeyWord key,
                                                 Node* node, const RunOuter* outer) {
  RunEntry entry;  // filled only when the run keeps what it replaces
  if (outer == nullptr) {
    entry.previous = std::bit_cast<std::uint64_t>(std::exchange(rt.current, node->owner));
    entry.outer = key_word(std::exchange(rt.reader_key, word_key(key)));
    entry.outer_reader = std::exchange(cell.reader, node);
  } else {
    rt.current = node->owner;
    rt.reader_key = word_key(key);
    cell.reader = node;
  }
  return entry;
}

// Ends what enter_run began once the closure has returned (runtime held): the reaction and scope
// of before come back, unless a stretch of runs puts them back later. `intact`: nothing was
// removed meanwhile, so the reaction that ran before is still there; else it is looked up again.
[[gnu::always_inline]] inline void leave_run(Runtime& rt, RuntimeCell& cell, const RunEntry& entry,
                                             const RunOuter* outer, bool intact) {
  if (intact) {
    if (outer == nullptr) {
      rt.current = std::bit_cast<ScopeKey>(entry.previous);
      rt.reader_key = std::bit_cast<NodeKey>(entry.outer);
      cell.reader = entry.outer_reader;
    }
  } else if (outer == nullptr) {
    leave_owner(rt, entry.saved());
  } else {
    put_back_outer(rt, *outer);
  }
}

[[noreturn]] void fatal_self_read(const Node& node) {
  vesk::fatal(fmt::format("vesk-reactive: memo created at {} read itself while computing",
                          format_location(node.location)));
}

// Ends a run of a held path whose closure failed (runtime released): the running reaction and
// scope of before come back and the links not read again go; nothing is stored or stamped.
[[gnu::cold]] void end_failed_run(KeyWord word, const OwnerSave& saved) {
  const NodeKey key = word_key(word);
  if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  Runtime& rt = borrow.rt();
  leave_owner(rt, saved);
  if (Node* node = rt.nodes.get(key)) node->computing = false;
  end_tracking(rt, key);
}

}  // namespace

EffectRun begin_effect_run(Runtime& rt, NodeKey key, Node& node) {
  EffectRun run{key, OwnerSave{}, false};
  node.state = NodeState::Clean;
  begin_tracking(node);
  run.entered = enter_owner(rt, key, node, run.saved);
  return run;
}

void finish_effect_run(const EffectRun& run, detail::ReactionBody& body) {
  struct End {
    const EffectRun& run;
    bool ok = false;
    ~End() {
      if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
      Borrow borrow;
      Runtime& rt = borrow.rt();
      if (run.entered) leave_owner(rt, run.saved);
      end_tracking(rt, run.key);
      if (ok) {
        if (Node* node = rt.nodes.get(run.key)) node->ran_at = rt.clock++;
      }
    }
  } end{run};
  if (run.entered) body.run();
  end.ok = true;
}

namespace {

// True when a run of effect `node` takes the common path: no clean-ups are pending and its owner
// is the scope last found live. (A live effect always has its body.)
[[gnu::always_inline]] inline bool plain_effect_run(const Runtime& rt, const Node& node) {
  return !node.cleanups &&
         std::bit_cast<std::uint64_t>(node.owner) == std::bit_cast<std::uint64_t>(rt.live_owner);
}

// The end of an effect run after something was removed while its body ran (runtime held): the
// reaction and scope of the stretch come back and the effect is looked up again; when it went,
// its run ends.
[[gnu::noinline]] void effect_after_removal(Runtime& rt, KeyWord word, const RunOuter& outer) {
  const NodeKey key = word_key(word);
  put_back_outer(rt, outer);
  Node* node = rt.nodes.get(key);
  if (node == nullptr) {
    end_removed_run(rt, key);
    return;
  }
  if (node->confirmed != node->sources.size()) unlink_sources_from(rt, *node, node->confirmed);
  --node->running;  // this run's
  node->ran_at = rt.clock++;
}

// The common run of effect `key` (live, at `node`, see plain_effect_run) inside the stretch of
// runs `outer` (see RunOuter), with the runtime held, let go only while the body runs.
[[gnu::always_inline]] inline void run_effect_plain(Runtime& rt, RuntimeCell& cell, KeyWord key,
                                                    Node* node, const RunOuter& outer) {
  // Should the body remove the effect, the body is kept until the run ends (see remove_nodes).
  detail::ReactionBody* const body = node->effect_body();
  node->state = NodeState::Clean;
  // No reset of the confirmed count: the cursor, aimed at the start of the effect's links, stands
  // for it until the runtime is taken (see settle_read_cursor).
  ++node->running;
  enter_run(rt, cell, key, node, &outer);
  const std::uint32_t epoch = rt.removal_epoch;
  asm("" : "+m"(cell.reader));  // see recompute_plain
  aim_read_cursor_at_start(cell, *node);
  cell.core = &rt;  // let go while the body runs
  try {
    body->run();
  } catch (...) {
    // The run ends without its stamp.
    end_failed_run(key, OwnerSave{outer.current, outer.reader_key});
    throw;
  }
  if (cell.core == nullptr) [[unlikely]]
    fatal_runtime_in_use();
  cell.core = nullptr;
  // The cursor, aimed at the effect's links, met their end when the body read again every link
  // of its last run (the usual run): its confirmed count is then left as it is.
  if (cell.read_next != cell.read_end || rt.removal_epoch != epoch) [[unlikely]] {
    drop_read_cursor(cell);
    if (rt.removal_epoch != epoch) {
      effect_after_removal(rt, key, outer);
      return;
    }
    unlink_sources_from(rt, *node, node->confirmed);
  } else {
    cell.read_end = nullptr;
  }
  --node->running;  // this run's
  const std::uint64_t clock = rt.clock;
  node->ran_at = clock;
  rt.clock = clock + 1;
}

// Runs effect `key` (live, at `node`) as run_effect_plain does, on any path: an effect with
// clean-ups pending (or without a body) takes the general path, and one whose owner is gone does
// not run its body: the run ends at once.
[[gnu::noinline]] void run_effect_general(Hold& hold, NodeKey key, Node* node,
                                          const RunOuter& outer) {
  Runtime& rt = hold.rt();
  if (!node->body || node->cleanups) {
    put_back_outer(rt, outer);
    hold.release();
    run_reaction(key);
    hold.retake();
    return;
  }
  if (!owner_alive(rt, node->owner)) {
    node->state = NodeState::Clean;
    begin_tracking(*node);
    unlink_sources_from(rt, *node, node->confirmed);
    if (node->running) --node->running;
    node->ran_at = rt.clock++;
    return;
  }
  run_effect_plain(rt, t_runtime_cell, key_word(key), node, outer);
}

// Runs effect `key` (live, at `node`) inside the stretch of runs `outer`, with the runtime held
// by `hold` (at `rt`).
[[gnu::always_inline]] inline void run_effect_any(Hold& hold, Runtime& rt, RuntimeCell& cell,
                                                  KeyWord key, Node* node, const RunOuter& outer) {
  if (plain_effect_run(rt, *node)) [[likely]] {
    run_effect_plain(rt, cell, key, node, outer);
  } else {
    run_effect_general(hold, word_key(key), node, outer);
  }
}

}  // namespace

void run_reaction(NodeKey key) {
  detail::Rc<detail::ReactionBody> body;
  std::vector<Cleanup> cleanups;
  EffectRun run{key, OwnerSave{}, false};
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    Node* node = rt.nodes.get(key);
    if (!node || !node->body) return;
    body = detail::Rc<detail::ReactionBody>::share(node->effect_body());
    if (!node->cleanups) {
      run = begin_effect_run(rt, key, *node);
    } else {
      take_cleanups(rt, *node, cleanups);
      node->state = NodeState::Clean;
      begin_tracking(*node);
    }
  }
  if (!cleanups.empty()) {
    run_cleanups_of_run(key, cleanups);
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (Node* node = rt.nodes.get(key)) run.entered = enter_owner(rt, key, *node, run.saved);
  }
  finish_effect_run(run, *body);
}

namespace {

// A memo about to compute is Clean, so that a write to a source it has read marks it again, and
// due for recomputation (`stale`), so that no read takes its old value meanwhile.
[[gnu::always_inline]] inline void begin_memo_state(Node& node) {
  node.state = NodeState::Clean;
  node.stale = true;
}

// Recomputes a memo and stores the result (runtime released): the closure runs in the owner
// scope with the memo as the running reaction; an equal result leaves value and changed_at
// alone. When the owner is gone the memo keeps its state and value.
void recompute_memo(NodeKey key) {
  detail::Rc<detail::MemoBody> body;
  std::vector<Cleanup> cleanups;
  OwnerSave saved;
  bool entered = false;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    Node* node = rt.nodes.get(key);
    if (!node || !node->body) return;
    body = detail::Rc<detail::MemoBody>::share(node->memo_body());
    begin_tracking(*node);
    if (!node->cleanups) {
      entered = enter_owner(rt, key, *node, saved);
      node->computing = entered;
      if (entered) begin_memo_state(*node);
    } else {
      take_cleanups(rt, *node, cleanups);
    }
  }
  if (!cleanups.empty()) {
    run_cleanups_of_run(key, cleanups);
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (Node* node = rt.nodes.get(key)) {
      entered = enter_owner(rt, key, *node, saved);
      node->computing = entered;
      if (entered) begin_memo_state(*node);
    }
  }

  // Ends the run on every path: restores the observer stack and the current scope and drops the
  // links not read again.
  struct End {
    NodeKey key;
    OwnerSave saved;
    bool entered;
    bool done = false;
    void finish(Runtime& rt) {
      done = true;
      if (entered) leave_owner(rt, saved);
      if (Node* node = rt.nodes.get(key)) node->computing = false;
      end_tracking(rt, key);
    }
    ~End() {
      if (done) return;
      if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
      Borrow borrow;
      finish(borrow.rt());
    }
  } end{key, saved, entered};
  if (!entered) return;  // owner gone: the memo keeps its state and value

  // The memo's cell; should the computation remove the memo, the cell is kept until the run ends
  // (see remove_nodes).
  detail::ValueCell* cell = nullptr;
  {
    Borrow borrow;
    if (Node* node = borrow->nodes.get(key)) cell = node->value.get();
  }
  const detail::Computed computed = body->compute(cell);
  const bool changed = computed.changed();
  auto fresh = detail::Rc<detail::ValueCell>::adopt(computed.fresh());

  Borrow borrow;
  Runtime& rt = borrow.rt();
  end.finish(rt);
  Node* node = rt.nodes.get(key);
  if (!node) return;
  if (fresh) node->value = std::move(fresh);
  // Clean unless a write to something it read marked it while it computed.
  node->stale = false;
  node->ran_at = rt.clock;
  if (changed) {
    node->changed_at = rt.clock;
    ++rt.clock;
  }
}

// True when a recompute of memo `node` takes the common path: no clean-ups are pending and its
// owner is the scope last found live. (A live memo always has its closure.)
[[gnu::always_inline]] inline bool plain_memo_run(const Runtime& rt, const Node& node) {
  return !node.cleanups &&
         std::bit_cast<std::uint64_t>(node.owner) == std::bit_cast<std::uint64_t>(rt.live_owner);
}

// Ends a run of memo `node` whose closure returned `computed` (runtime held): the links not read
// again go and the result is stored and stamped. Answers whether the memo is Clean now (false
// when a write to something it read marked it again while it computed).
// With `links_done`, the caller has dropped those links already.
[[gnu::always_inline]] inline bool store_computed(Runtime& rt, Node* node,
                                                  const detail::Computed& computed,
                                                  bool links_done = false) {
  if (!links_done && node->confirmed != node->sources.size()) [[unlikely]]
    unlink_sources_from(rt, *node, node->confirmed);
  --node->running;  // this run's
  if (computed.has_fresh()) [[unlikely]]
    node->value = detail::Rc<detail::ValueCell>::adopt(computed.fresh());
  // A write to something it read while it computed marked it again: it stays so.
  const NodeState marked = node->state;
  // Clean, not stale and no longer computing, in one store (the kind stays a memo's).
  static_assert(offsetof(Node, kind) == offsetof(Node, state) + 3);
  constexpr std::uint32_t kSettledMemo = static_cast<std::uint32_t>(NodeKind::Memo) << 24;
  std::memcpy(&node->state, &kSettledMemo, sizeof kSettledMemo);
  if (marked != NodeState::Clean) [[unlikely]]
    node->state = marked;
  const std::uint64_t clock = rt.clock;
  node->ran_at = clock;
  if (computed.changed()) {
    node->changed_at = clock;
    rt.clock = clock + 1;
  }
  return marked == NodeState::Clean;
}

// The end of a memo run whose closure returned `computed` after something was removed meanwhile
// (runtime held): the reaction and scope of before come back and the memo is looked up again;
// when it went, its run ends and the fresh cell goes. Answers as recompute_plain does after a
// removal: null, with the memo's node (or null) in `removal_outcome`.
[[gnu::noinline]] Node* memo_after_removal(Runtime& rt, KeyWord word, const RunEntry& entry,
                                           const RunOuter* outer, detail::Computed computed) {
  const NodeKey key = word_key(word);
  leave_run(rt, t_runtime_cell, entry, outer, false);
  Node* node = rt.nodes.get(key);
  if (node == nullptr) {
    end_removed_run(rt, key);
    if (computed.has_fresh()) computed.fresh()->release();
  } else {
    store_computed(rt, node, computed);
  }
  rt.removal_outcome = node;
  return nullptr;
}

// The common recompute of memo `key` (live, at `node`, see plain_memo_run) with the runtime held,
// let go only while the closure runs. `cell` is the thread's runtime cell and `epoch` the removal
// epoch now. With `outer` (inside a stretch of runs, see RunOuter), the outer reaction and scope
// are left for the stretch to put back; without, they are put back at once. Returns the node
// afterwards; or null when something was removed while the closure ran, with the node (null
// when it went) in `removal_outcome`. (The common path thus answers with a pointer known not to
// be null, which leaves its callers no test to make.) With `settled`, tells there (when it
// answers a node) whether the memo is Clean now (see store_computed).
[[gnu::always_inline]] inline Node* recompute_plain(Runtime& rt, RuntimeCell& cell, KeyWord key,
                                                    Node* node, const RunOuter* outer,
                                                    std::uint32_t epoch,
                                                    bool* settled = nullptr) {
  node->confirmed = 0;
  ++node->running;
  // Computing, and as begin_memo_state leaves it (Clean and stale), in one store (the kind stays
  // a memo's).
  static_assert(offsetof(Node, stale) == offsetof(Node, state) + 1 &&
                offsetof(Node, computing) == offsetof(Node, state) + 2 &&
                offsetof(Node, kind) == offsetof(Node, state) + 3);
  constexpr std::uint32_t kComputingMemo = (static_cast<std::uint32_t>(NodeKind::Memo) << 24) |
                                           (1u << 16) | (1u << 8) |
                                           static_cast<std::uint32_t>(NodeState::Clean);
  std::memcpy(&node->state, &kComputingMemo, sizeof kComputingMemo);
  const RunEntry entry = enter_run(rt, cell, key, node, outer);
  // Two plain stores, not one made of them through a vector register.
  asm("" : "+m"(cell.reader));
  aim_read_cursor_at_start(cell, *node);
  cell.core = &rt;  // let go while the closure runs
  // Should the closure remove the memo, its body and cell are kept until the run ends (see
  // remove_nodes).
  detail::MemoBody* const body = node->memo_body();
  detail::ValueCell* const value = node->value.get();
  detail::Computed computed = detail::Computed::unchanged();
  try {
    computed = body->compute(value);
  } catch (...) {
    // The run ends as on success, without storing anything.
    end_failed_run(key, entry.before(outer));
    throw;
  }
  if (cell.core == nullptr) [[unlikely]]
    fatal_runtime_in_use();
  cell.core = nullptr;
  // As for an effect's run (see run_effect_plain): the cursor meets the end of the memo's links
  // when the closure read them all again.
  if (cell.read_next != cell.read_end || rt.removal_epoch != epoch) [[unlikely]] {
    drop_read_cursor(cell);
    if (rt.removal_epoch != epoch) return memo_after_removal(rt, key, entry, outer, computed);
    unlink_sources_from(rt, *node, node->confirmed);
  } else {
    cell.read_end = nullptr;
  }
  leave_run(rt, cell, entry, outer, true);
  const bool clean = store_computed(rt, node, computed, true);
  if (settled != nullptr) *settled = clean;
  return node;
}

// Recomputes memo `key` (live, at `node`) as recompute_plain does, on any path: a memo without a
// closure is left alone, and one with clean-ups pending or whose owner is not known live takes
// the general path (clean-ups first; when the owner is gone the memo keeps its state and value).
[[gnu::noinline]] Node* recompute_general(Hold& hold, NodeKey key, Node* node,
                                          const RunOuter* outer) {
  Runtime& rt = hold.rt();
  if (!node->body) return node;
  if (!node->cleanups && owner_alive(rt, node->owner)) {
    return recompute_plain(rt, t_runtime_cell, key_word(key), node, outer, rt.removal_epoch);
  }
  const std::uint32_t before = rt.removal_epoch;
  if (outer != nullptr) put_back_outer(rt, *outer);
  hold.release();
  recompute_memo(key);
  hold.retake();
  if (rt.removal_epoch == before) return node;
  rt.removal_outcome = rt.nodes.get(key);
  return nullptr;
}

// How many more times a memo marked again by its own run (see settle_memo) runs in one refresh.
constexpr std::uint32_t kMemoRerunCap = 100;

// A memo whose closure wrote a source it had read was marked again by that write: it runs again
// until what it read settles, at most kMemoRerunCap more times; beyond that it is left Clean with
// the last value it computed and one warning is logged. One that cannot run (no closure, owner
// gone) keeps its state. Answers as recompute_plain.
[[gnu::noinline, gnu::cold]] Node* settle_memo(Hold& hold, KeyWord key, Node* node,
                                               const RunOuter* outer) {
  Runtime& rt = hold.rt();
  for (std::uint32_t reruns = 0; node->state != NodeState::Clean; ++reruns) {
    if (!node->body || node->computing || !owner_alive(rt, node->owner)) return node;
    if (reruns == kMemoRerunCap) {
      node->state = NodeState::Clean;
      const std::source_location created = node->location;
      if (outer != nullptr) put_back_outer(rt, *outer);
      hold.release();
      vesk_log::warn("vesk_reactive",
                     "vesk-reactive: memo created at {} kept writing what it read while computing; "
                     "it holds the last value it computed until one of its sources is written again",
                     format_location(created));
      hold.retake();
      return rt.nodes.get(word_key(key));
    }
    node = plain_memo_run(rt, *node)
               ? recompute_plain(rt, t_runtime_cell, key, node, outer, rt.removal_epoch)
               : recompute_general(hold, word_key(key), node, outer);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Recomputes memo `key` (live, at `node`) with the runtime held; answers as recompute_plain.
[[gnu::always_inline]] inline Node* recompute_any(Hold& hold, Runtime& rt, RuntimeCell& cell,
                                                  KeyWord key, Node* node, const RunOuter* outer,
                                                  std::uint32_t epoch) {
  if (plain_memo_run(rt, *node)) [[likely]] {
    bool settled = true;
    Node* done = recompute_plain(rt, cell, key, node, outer, epoch, &settled);
    if (done != nullptr && !settled) [[unlikely]]
      return settle_memo(hold, key, done, outer);
    return done;
  }
  Node* done = recompute_general(hold, word_key(key), node, outer);
  if (done != nullptr && done->state != NodeState::Clean) [[unlikely]]
    return settle_memo(hold, key, done, outer);
  return done;
}

// As recompute_any; returns the node afterwards and, with `removed`, tells there whether
// anything was removed meanwhile.
[[gnu::always_inline]] inline Node* recompute_held(Hold& hold, NodeKey key, Node* node,
                                                   const RunOuter* outer, bool* removed = nullptr) {
  Runtime& rt = hold.rt();
  Node* done =
      recompute_any(hold, rt, t_runtime_cell, key_word(key), node, outer, rt.removal_epoch);
  if (removed != nullptr) *removed = done == nullptr;
  return done != nullptr ? done : rt.removal_outcome;
}

// Grows the walk stack (kept at its largest size; `walk_depth` is the number of frames in use).
[[gnu::noinline]] void grow_walk(Runtime& rt, std::size_t needed) {
  rt.walk_frames.resize(std::max<std::size_t>({64, rt.walk_frames.size() * 2, needed}));
}

}  // namespace

[[gnu::noinline]] Node* recompute_dirty(Hold& hold, NodeKey key, Node* node,
                                        const RunOuter* outer) {
  if (node->computing) fatal_self_read(*node);
  return recompute_held(hold, key, node, outer);
}

// Brings a memo that needs it up to date without recursion: a memo in state Check first brings
// every source up to date, in order (memos among them through frames of their own), and is
// recomputed only when one of them changed after its last run. Runtime held on entry and on
// return; let go only while memo closures run.
void refresh_held(Hold& hold, NodeKey key) {
  if (Node* node = hold.rt().nodes.get(key); node && needs_refresh(*node)) {
    refresh_node(hold, key, node);
  }
}

namespace {

// Why the check walk's inner part stopped.
enum class StopKind : std::uint8_t {
  Done,        // the walk's first memo is up to date (`target`, null when it went)
  Recomputed,  // a memo was recomputed (`target`, null when it went) and something was removed
  Lookup,      // the frame on top must look its memo up again first (after a removal)
};
struct WalkStop {
  Node* target;
  StopKind kind;
};

// A stretch of the walk below the frame on top made of memos with a single source (the usual
// chain): the walk goes down through them writing only their node and key into the frames above
// the one on top, and comes back up through those. `len` such memos hang below the frame on top;
// `low_done` tells whether the lowest is up to date now, or only its source.
struct Chain {
  std::uint32_t len = 0;
  bool low_done = false;
};

// Makes the memos of `chain` whole frames on top of the walk stack (each one gone past its single
// source), as the walk would have made them; the chain is then empty.
[[gnu::always_inline]] inline void chain_to_frames(Runtime& rt, std::size_t& depth, Chain& chain) {
  for (std::size_t i = depth; i < depth + chain.len; ++i) {
    Runtime::WalkFrame& frame = rt.walk_frames[i];
    frame.at = frame.node->sources.data() + 1;
    frame.ran_at = frame.node->ran_at;
  }
  depth += chain.len;
  chain.len = 0;
}

// After a removal while a memo of the chain, or the one below it, was recomputed (`done`, null
// when it went too): the chain's memos still waiting get whole frames, to be looked up again by
// key like every frame after a removal, and the frame below the recomputed memo notes whether it
// changed. The chain is then empty.
[[gnu::noinline]] void chain_after_removal(Runtime& rt, std::size_t& depth, Chain& chain,
                                           const Node* done) {
  // When the chain's lowest memo was the one recomputed, its frame is done with.
  const std::size_t waiting = chain.len - (chain.low_done ? 1 : 0);
  Runtime::WalkFrame* frames = rt.walk_frames.data();
  for (std::size_t i = depth; i < depth + waiting; ++i) {
    const Node* node = rt.nodes.get(frames[i].key);
    frames[i].ran_at = node != nullptr ? node->ran_at : 0;
  }
  depth += waiting;
  chain.len = 0;
  if (done != nullptr && done->changed_at > frames[depth - 1].ran_at) frames[depth - 1].ran_at = 0;
}

// Recomputes memo `key` (live, at `node`) for the check walk, whose frames below `in_use` stay in
// use (nested walks start there). Returns the node afterwards, or null when it was removed.
// With `removed`, tells there whether anything was removed meanwhile.
[[gnu::always_inline]] inline Node* walk_recompute(Hold& hold, const RunOuter& outer,
                                                   std::size_t in_use, NodeKey key, Node* node,
                                                   bool* removed = nullptr) {
  hold.rt().walk_depth = in_use;
  return recompute_held(hold, key, node, &outer, removed);
}
// As walk_recompute, out of line (for the walk's rarer stops).
[[gnu::noinline]] Node* walk_recompute_call(Hold& hold, const RunOuter& outer, std::size_t in_use,
                                            NodeKey key, Node* node) {
  return walk_recompute(hold, outer, in_use, key, node);
}

// The state, stale and computing flags of a node read as one word: the walk's tests of a source
// in one load.
static_assert(offsetof(Node, stale) == offsetof(Node, state) + 1 &&
              offsetof(Node, computing) == offsetof(Node, state) + 2);
constexpr std::uint32_t kCheckOnly = static_cast<std::uint32_t>(NodeState::Check);
// The flags with the node's kind (the word's last byte).
[[gnu::always_inline]] inline std::uint32_t flags_and_kind(const Node& node) {
  static_assert(offsetof(Node, kind) == offsetof(Node, state) + 3);
  std::uint32_t word;
  std::memcpy(&word, &node.state, sizeof word);
  return word;
}
[[gnu::always_inline]] inline std::uint32_t walk_flags(const Node& node) {
  return flags_and_kind(node) & 0xFFFFFFu;
}
// A memo in state Check, not stale and not computing, as flags_and_kind reads it.
constexpr std::uint32_t kMemoCheckOnly =
    (static_cast<std::uint32_t>(NodeKind::Memo) << 24) | kCheckOnly;
// A memo Dirty, not stale and not computing, as flags_and_kind reads it.
constexpr std::uint32_t kMemoDirtyOnly = (static_cast<std::uint32_t>(NodeKind::Memo) << 24) |
                                         static_cast<std::uint32_t>(NodeState::Dirty);

// Where a chain of memos with a single source each ends: at a source that is up to date
// (Settled), one to recompute first (Recompute) or a memo in state Check with several sources
// (Frame); `below` is that node and `key` its key. `len` memos of the chain were written.
struct ChainEnd {
  enum How : std::uint8_t { Settled, Recompute, Frame };
  Node* below;
  NodeKey key;
  std::uint32_t len;
  How how;
};

// Goes down a chain of memos in state Check with a single source each, from `low` (key
// `low_key`), writing each one's node and key into the walk frames from `first` on (growing the
// stack as needed), until the chain ends.
[[gnu::noinline]] ChainEnd descend_chain(Runtime& rt, std::size_t first, Node* low,
                                         NodeKey low_key) {
  Runtime::WalkFrame* frames = rt.walk_frames.data();
  Runtime::WalkFrame* next = frames + first;
  Runtime::WalkFrame* limit = frames + rt.walk_frames.size();
  const Link* link = low->sources.data();
  Node* below = link->ptr;
  // A memo's source was usually made just before it.
  ChainStride stride(-1);
  for (;;) {
    if (next == limit) [[unlikely]] {
      const std::size_t index = static_cast<std::size_t>(next - frames);
      grow_walk(rt, index + 1);
      frames = rt.walk_frames.data();
      next = frames + index;
      limit = frames + rt.walk_frames.size();
    }
    next->node = low;
    next->key = low_key;
    ++next;
    // Only memos are ever in state Check: one test for the usual case.
    if (const std::uint32_t word = flags_and_kind(*below); word != kMemoCheckOnly) [[unlikely]] {
      const std::uint32_t flags = word & 0xFFFFFFu;
      const auto len = static_cast<std::uint32_t>(next - frames - first);
      if ((flags & 0xFFFFu) == 0) return {below, link->node, len, ChainEnd::Settled};
      if (below->computing) fatal_self_read(*below);
      return {below, link->node, len, ChainEnd::Recompute};
    }
    low_key = link->node;
    low = below;
    if (low->sources.one_in_place()) [[likely]] {
      link = &low->sources.in_place();
      below = stride.follow(low, link->ptr);
    } else if (low->sources.size() == 1) {
      link = low->sources.data();
      below = link->ptr;
    } else {
      return {low, low_key, static_cast<std::uint32_t>(next - frames - first), ChainEnd::Frame};
    }
  }
}

// How a climb up a chain ended: at its first memo, up to date, or (`removed`) after something
// was removed while the memo above frame `index` was recomputed (`done`, null when it went).
struct ClimbEnd {
  Node* done;
  std::size_t index;
  bool removed;
};

// The climb back up a chain of the check walk, from frame `low` (up to date) to the chain's first
// memo (frame `first`): a memo whose single source changed after its last run is recomputed,
// else it is up to date and Clean. Out of line, so that the climb keeps its few values in
// registers across the closures' runs.
[[gnu::noinline]] ClimbEnd climb_chain(Hold& hold, const RunOuter& outer, std::size_t low,
                                       std::size_t first) {
  Runtime& rt = hold.rt();
  RuntimeCell& cell = t_runtime_cell;
  // Walks nested in the closures start above the chain: its frames from `low` down are done
  // with as the climb passes them.
  rt.walk_depth = low + 1;
  // Unchanged until the climb stops: it stops at the first removal.
  const std::uint32_t epoch = rt.removal_epoch;
  std::size_t index = low;
  while (index != first) {
    // The memo at `index` is up to date; on with the one above it.
    const Runtime::WalkFrame* const frames = rt.walk_frames.data();
    Node* const observer = frames[index - 1].node;
    if (frames[index].node->changed_at > observer->ran_at) {
      Node* const done =
          recompute_any(hold, rt, cell, key_word(frames[index - 1].key), observer, &outer, epoch);
      if (done == nullptr) [[unlikely]]
        return {rt.removal_outcome, index, true};
    } else if (observer->state == NodeState::Check) {
      observer->state = NodeState::Clean;
    }
    --index;
  }
  return {nullptr, first, false};
}

// The inner part of the check walk: from the frame on top of the walk stack (the chain below it
// empty) it goes down into sources in state Check, recomputes the memos that must be (a source
// Dirty or changed after their last run), and goes back up over memos whose sources are all up to
// date and unchanged (they become Clean). It stops when the walk's first memo is up to date, when
// something was removed while a closure ran (the caller then looks the frames up again), or when
// a frame must look its memo up again. Frames [base, depth) are in use; the frame being looked at
// is kept in locals and written back before a closure runs. A closure may run a nested walk,
// which may move the stack: the frames are found again after each.
[[gnu::always_inline]] inline WalkStop settle(Hold& hold, const RunOuter& outer, std::size_t base,
                                              std::size_t& walk_depth, Chain& walk_chain,
                                              std::uint32_t epoch) {
  Runtime& rt = hold.rt();
  // Kept in locals (registers across the closures' runs), written back when the walk stops.
  std::size_t depth = walk_depth;
  Chain chain = walk_chain;
  const auto stop = [&](Node* target, StopKind kind) {
    walk_depth = depth;
    walk_chain = chain;
    return WalkStop{target, kind};
  };
  Runtime::WalkFrame* frames = rt.walk_frames.data();
  std::size_t capacity = rt.walk_frames.size();
  Runtime::WalkFrame* top = frames + depth - 1;
  Node* node = top->node;
  const Link* at = top->at;
  std::uint64_t ran_at = top->ran_at;
  Node* done;
  const auto find_frames = [&] {
    frames = rt.walk_frames.data();
    capacity = rt.walk_frames.size();
    top = frames + depth - 1;
  };
  RuntimeCell& cell = t_runtime_cell;
  for (;;) {
    {
      // The frame's memo runs no closure while the walk is at it (a walk nested in a source's
      // closure that reached it would find that source computing), so its sources stay put
      // unless something is removed, which stops the walk.
      const Link* const end = std::to_address(node->sources.end());
      Node* source;
      // Walks nested in the closures of the frame's sources start above it (and leave the depth
      // as they found it).
      rt.walk_depth = depth;
      for (;;) {
        source = nullptr;
        std::uint32_t flags = 0;
        while (at != end) {
          Node* candidate = at->ptr;
          ++at;
          flags = flags_and_kind(*candidate);
          if ((flags & 0xFFFFu) != 0) {  // out of date
            source = candidate;
            break;
          }
          // A source changed after the frame's memo last ran (0: every stamp of a memo that has
          // run is at least 1).
          if (candidate->changed_at > ran_at) ran_at = 0;
        }
        if (source == nullptr) break;
        // Dirty, the usual case, in one test (only memos are ever out of date).
        if (flags != kMemoDirtyOnly) [[unlikely]] {
          if (source->computing) fatal_self_read(*source);
          if (flags == kMemoCheckOnly) break;
        }
        // A source to recompute; then on with the frame's next source. (The frame on top keeps
        // its place and stamp in locals meanwhile: a walk nested in the closure starts above it,
        // and only a removal, which stops this walk, needs them written back.)
        done = recompute_any(hold, rt, cell, key_word(at[-1].node), source, &outer, epoch);
        if (done == nullptr) [[unlikely]] {
          find_frames();
          top->ran_at = ran_at;
          return stop(rt.removal_outcome, StopKind::Recomputed);
        }
        if (done->changed_at > ran_at) ran_at = 0;
      }
      // A walk nested in a closure may have moved the stack.
      if (rt.walk_frames.data() != frames) [[unlikely]]
        find_frames();
      if (source != nullptr) {
        NodeKey source_key = at[-1].node;
        top->at = at;
        top->ran_at = ran_at;
        if (source->sources.size() == 1) {
          // Down the chain of memos with a single source.
          chain.low_done = false;
          const ChainEnd end = descend_chain(rt, depth, source, source_key);
          frames = rt.walk_frames.data();
          capacity = rt.walk_frames.size();
          top = frames + depth - 1;
          chain.len = end.len;
          if (end.how == ChainEnd::Settled) goto climb;  // the chain's lowest memo is decided there
          if (end.how == ChainEnd::Recompute) {
            // The chain's lowest memo has a source to recompute first.
            done = walk_recompute_call(hold, outer, depth + chain.len, end.key, end.below);
            if (rt.removal_epoch != epoch) [[unlikely]]
              return stop(done, StopKind::Recomputed);
            find_frames();
            goto climb;
          }
          // A memo of several sources needs a whole frame: so do the chain's memos before it.
          chain_to_frames(rt, depth, chain);
          top = frames + depth - 1;
          source = end.below;
          source_key = end.key;
        }
        if (depth == capacity) [[unlikely]] {
          grow_walk(rt, depth + 1);
          frames = rt.walk_frames.data();
          capacity = rt.walk_frames.size();
        }
        top = frames + depth++;
        node = source;
        at = source->sources.data();
        ran_at = source->ran_at;
        *top = Runtime::WalkFrame{node, at, ran_at, source_key};
        continue;
      }
      const bool changed = ran_at == 0;
      if (!changed && node->state == NodeState::Check) {
        // Every source is up to date and none changed after the memo's last run.
        node->state = NodeState::Clean;
      }
      const NodeKey node_key = top->key;
      if (--depth == base) {
        if (changed) node = walk_recompute_call(hold, outer, depth, node_key, node);
        return stop(node, StopKind::Done);
      }
      if (changed) {
        // A source changed: the memo is recomputed and its frame is done.
        done = walk_recompute_call(hold, outer, depth, node_key, node);
        if (rt.removal_epoch != epoch) [[unlikely]]
          return stop(done, StopKind::Recomputed);
        find_frames();
        node = done;
      } else {
        --top;
      }
      if (node->changed_at > top->ran_at) top->ran_at = 0;
      if (top->at == nullptr) [[unlikely]] {
        // After a removal: the frame looks its memo up again.
        return stop(nullptr, StopKind::Lookup);
      }
      node = top->node;
      at = top->at;
      ran_at = top->ran_at;
      continue;
    }
  climb:
    // Back up the chain: a memo whose single source changed after its last run is
    // recomputed, else it is up to date and Clean.
    if (!chain.low_done) {
      chain.low_done = true;
      const Runtime::WalkFrame* const low = top + chain.len;
      if (low->node->sources.data()->ptr->changed_at > low->node->ran_at) {
        done = walk_recompute_call(hold, outer, depth + chain.len, low->key, low->node);
        if (rt.removal_epoch != epoch) [[unlikely]]
          return stop(done, StopKind::Recomputed);
        find_frames();
      } else if (low->node->state == NodeState::Check) {
        low->node->state = NodeState::Clean;
      }
    }
    for (const Runtime::WalkFrame *low = top + chain.len, *const first = top + 1; low != first;
         --low) {
      // The memo at `low` is up to date; on with the one above it.
      Node* const observer = low[-1].node;
      if (low->node->changed_at > observer->ran_at) {
        // One to recompute: the climb goes on out of line.
        const ClimbEnd end =
            climb_chain(hold, outer, static_cast<std::size_t>(low - frames), depth);
        if (end.removed) [[unlikely]] {
          chain.len = static_cast<std::uint32_t>(end.index - depth);
          return stop(end.done, StopKind::Recomputed);
        }
        find_frames();
        break;
      }
      if (observer->state == NodeState::Check) observer->state = NodeState::Clean;
    }
    // The chain's first memo is up to date: on with the frame on top.
    chain.len = 0;
    if (top[1].node->changed_at > ran_at) ran_at = 0;
  }
}

}  // namespace

Node* refresh_node(Hold& hold, NodeKey key, Node* start, const RunOuter* stretch) {
  Runtime& rt = hold.rt();
  if (start->computing) fatal_self_read(*start);
  const std::uint32_t start_epoch = rt.removal_epoch;
  if (start->state != NodeState::Check || start->stale) {
    // Dirty or due for recomputation: no walk.
    Node* done = recompute_dirty(hold, key, start, stretch);
    return rt.removal_epoch == start_epoch ? done : rt.nodes.get(key);
  }
  const std::size_t base = rt.walk_depth;
  // The walk stack is left as this walk found it, and, unless the walk is part of a longer
  // stretch of runs, so are the running reaction and current scope; also on failure.
  const RunOuter own = stretch != nullptr ? *stretch : take_outer(rt);
  const RunOuter& outer = own;
  struct Unwind {
    std::size_t depth;
    const RunOuter* own;
    ~Unwind() {
      if (Runtime* rt = t_runtime_cell.runtime) {
        rt->walk_depth = depth;
        if (own != nullptr) put_back_outer(*rt, *own);
      }
    }
  } unwind{base, stretch == nullptr ? &own : nullptr};
  std::uint32_t epoch = start_epoch;

  // Frames [base, depth) are in use; the top one is being looked at. A frame's `at` is null
  // while it is to look its memo up again (after a removal) and go over its sources from the
  // start.
  if (rt.walk_frames.size() < base + 2) grow_walk(rt, base + 2);
  std::size_t depth = base + 1;
  rt.walk_frames[base] = Runtime::WalkFrame{start, start->sources.data(), start->ran_at, key};
  Chain chain;
  for (;;) {
    Runtime::WalkFrame& frame = rt.walk_frames[depth - 1];
    if (frame.at == nullptr) [[unlikely]] {
      Node* node = rt.nodes.get(frame.key);
      if (node == nullptr) {
        if (--depth == base) return nullptr;  // the start memo is gone
        continue;
      }
      frame.node = node;
      frame.at = node->sources.data();
    }
    const WalkStop stop = settle(hold, outer, base, depth, chain, epoch);
    if (stop.kind == StopKind::Done) {
      return rt.removal_epoch == start_epoch ? stop.target : rt.nodes.get(key);
    }
    if (stop.kind == StopKind::Lookup) continue;
    // Something was removed while a memo was recomputed: every frame looks its memo up again.
    Node* const done = stop.target;
    Runtime::WalkFrame* frames = rt.walk_frames.data();
    if (chain.len == 0 && done != nullptr && done->changed_at > frames[depth - 1].ran_at) {
      frames[depth - 1].ran_at = 0;
    }
    epoch = rt.removal_epoch;
    if (chain.len != 0) chain_after_removal(rt, depth, chain, done);
    for (std::size_t i = base; i < depth; ++i) frames[i].at = nullptr;
  }
}

void refresh_memo(NodeKey key) {
  Hold hold;
  refresh_held(hold, key);
}

namespace detail {

ValueCell* begin_memo_read(NodeKey key, TypeTag type) {
  ValueCell* cell;
  {
    Hold hold;
    Runtime& rt = hold.rt();
    Node* node = rt.nodes.get(key);
    if (node && needs_refresh(*node)) node = refresh_node(hold, key, node);
    cell = lend_value(rt, key, node, true);
    if (cell == nullptr) return nullptr;
  }
  return check_lent_value(cell, type);
}

}  // namespace detail

bool on_run_retrack(Cleanup f) {
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (!rt.reader_key.is_null()) {
      if (Node* node = rt.nodes.get(rt.reader_key)) {
        add_cleanup(rt, *node, std::move(f));
        return true;
      }
    }
  }
  return false;
}

namespace {

constexpr std::uint32_t kRunCap = 100;

// A memo source of an effect being checked, Dirty or due for recomputation, recomputed within
// the drain.
[[gnu::always_inline]] inline Node* recompute_source(Hold& hold, NodeKey key, Node* node,
                                                     const RunOuter& outer,
                                                     bool* removed = nullptr) {
  if (node->computing) fatal_self_read(*node);
  return recompute_held(hold, key, node, &outer, removed);
}

// Puts a wave queued out of run order in order: (priority, depth, creation); keys of removed
// nodes go last, in queue order.
void sort_wave(Runtime& rt) {
  auto& wave = rt.wave;
  auto& items = rt.sort_scratch;
  items.clear();
  for (std::size_t j = 0; j < wave.size(); ++j) {
    if (const Node* node = rt.nodes.get(wave[j].key)) {
      items.push_back(Runtime::SortItem{(std::uint64_t{node->priority} << 32) | node->depth,
                                        node->seq, wave[j]});
    } else {
      items.push_back(Runtime::SortItem{~std::uint64_t{0}, j, wave[j]});
    }
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  });
  for (std::size_t j = 0; j < wave.size(); ++j) wave[j] = items[j].entry;
}

// Takes the queue as the next wave, in run order.
void take_wave(Runtime& rt) {
  rt.wave.swap(rt.pending);
  rt.wave_next = rt.wave.data();
  const bool unordered = std::exchange(rt.pending_unordered, false);
  rt.pending_last_rank = 0;
  if (unordered) sort_wave(rt);
}

// Ends the check of effect `key` (live, at `node`): runs it when a source changed after its last
// run, else makes it Clean.
[[gnu::always_inline]] inline void finish_check(Hold& hold, Runtime& rt, RuntimeCell& cell,
                                                KeyWord key, Node* node, bool changed,
                                                const RunOuter& outer) {
  if (!changed) {
    if (node->state == NodeState::Check) node->state = NodeState::Clean;
    return;
  }
  run_effect_any(hold, rt, cell, key, node, outer);
}

// The memo source of an effect being checked, brought up to date within the drain; null when it
// was removed meanwhile.
[[gnu::always_inline]] inline const Node* refresh_source(Hold& hold, const Link& link,
                                                         const RunOuter& outer) {
  Node* source = link.ptr;
  return source->state == NodeState::Check && !source->stale
             ? refresh_node(hold, link.node, source, &outer)
             : recompute_source(hold, link.node, source, outer);
}

// check_and_run after something was removed while a memo closure ran (`changed`: whether the
// source just brought up to date changed): the effect is looked up again and its sources gone
// over from the start (those already up to date cost a comparison), looking it up again after
// every further removal.
[[gnu::noinline]] void check_after_removal(Hold& hold, NodeKey key, const RunOuter& outer,
                                           std::uint64_t ran_at, bool changed) {
  Runtime& rt = hold.rt();
  Node* node = nullptr;
  std::uint32_t epoch = rt.removal_epoch;
  bool look_up = true;
  for (std::uint32_t i = 0; !changed;) {
    if (look_up || rt.removal_epoch != epoch) {
      look_up = false;
      epoch = rt.removal_epoch;
      node = rt.nodes.get(key);
      if (node == nullptr) return;
      i = 0;
    }
    if (i == node->sources.size()) break;
    const Link& link = node->sources[i++];
    const Node* source = out_of_date(*link.ptr) ? refresh_source(hold, link, outer) : link.ptr;
    changed = source != nullptr && source->changed_at > ran_at;
  }
  if (look_up || rt.removal_epoch != epoch) {
    node = rt.nodes.get(key);
    if (node == nullptr) return;
  }
  finish_check(hold, rt, t_runtime_cell, key_word(key), node, changed, outer);
}

// Brings the memo sources of effect `key` (live, at `node`, in state Check) up to date, in order,
// and runs the effect as soon as one of them changed after its last run. Runtime held by `hold`;
// the runs are part of the drain's stretch `outer`.
[[gnu::always_inline]] inline void check_and_run(Hold& hold, Runtime& rt, RuntimeCell& cell,
                                                  KeyWord key, Node* node, const RunOuter& outer) {
  const std::uint64_t ran_at = node->ran_at;
  const std::uint32_t epoch = rt.removal_epoch;
  // The effect runs no code while it is checked, so its sources stay put unless something is
  // removed, which ends the loop.
  const Link* link = node->sources.data();
  const Link* const end = link + node->sources.size();
  bool changed = false;
  for (; link != end; ++link) {
    const Node* source = link->ptr;
    if (out_of_date(*source)) {
      if (source->computing) fatal_self_read(*source);
      if (source->state == NodeState::Check && !source->stale) {
        source = refresh_node(hold, link->node, link->ptr, &outer);
      } else {
        source = recompute_any(hold, rt, cell, key_word(link->node), link->ptr, &outer, epoch);
        if (source == nullptr) [[unlikely]]
          source = rt.removal_outcome;
      }
      if (rt.removal_epoch != epoch) [[unlikely]] {
        check_after_removal(hold, word_key(key), outer, ran_at,
                            source != nullptr && source->changed_at > ran_at);
        return;
      }
    }
    if (source->changed_at > ran_at) {
      changed = true;
      break;
    }
  }
  finish_check(hold, rt, cell, key, node, changed, outer);
}

// As check_and_run, out of line (for drain_lone; drain_round has its own copy inline).
[[gnu::noinline]] void check_and_run_call(Hold& hold, Runtime& rt, RuntimeCell& cell, KeyWord key,
                                          Node* node, const RunOuter& outer) {
  check_and_run(hold, rt, cell, key, node, outer);
}

// True when queued effect `node` takes drain_lone's route: Dirty, or in state Check reading one
// node (the usual effect behind a memo); the others are checked by drain_round.
[[gnu::always_inline]] inline bool lone_route(const Node& node) {
  if (node.state == NodeState::Dirty) return true;
  return node.state == NodeState::Check && node.sources.one_in_place();
}

// An effect in state Check whose one source is a memo, Dirty (`link`): the memo is recomputed,
// then the effect runs when it changed, without the walk over a list of sources.
[[gnu::always_inline]] inline void check_one_memo(Hold& hold, Runtime& rt, RuntimeCell& cell,
                                                  KeyWord key, Node* node, const Link& link,
                                                  const RunOuter& outer) {
  // The effect's last run is read after the memo's: no effect runs meanwhile, so it stands as it
  // was while the effect lives (and nothing is kept across the memo's run).
  const Node* source =
      recompute_any(hold, rt, cell, key_word(link.node), link.ptr, &outer, rt.removal_epoch);
  if (source == nullptr) [[unlikely]] {
    // Something was removed meanwhile: the effect is looked up again (gone, nothing runs).
    const Node* const live = rt.nodes.get(word_key(key));
    if (live == nullptr) return;
    const std::uint64_t ran_at = live->ran_at;
    check_after_removal(hold, word_key(key), outer, ran_at,
                        rt.removal_outcome != nullptr && rt.removal_outcome->changed_at > ran_at);
  } else {
    finish_check(hold, rt, cell, key, node, source->changed_at > node->ran_at, outer);
  }
}

// Puts back the running reaction and scope a round took (take_outer) when it ends, also by an
// exception.
struct PutBackOuter {
  const RunOuter& outer;
  ~PutBackOuter() {
    if (Runtime* rt = t_runtime_cell.runtime) put_back_outer(*rt, outer);
  }
};

}  // namespace

// The round is one stretch of runs (see RunOuter): the running reaction and current scope of
// before are put back when it ends, also on failure, and before other code runs.
bool drain_round(bool first) {
  Hold hold;
  Runtime& rt = hold.rt();
  if (first) {
    if (rt.flushing) return true;
    if (rt.pending.empty() && !rt.turn_end_work) {
      rt.flush_pending = false;
      return true;
    }
    rt.flushing = true;
  }
  const RunOuter outer = take_outer(rt);
  const PutBackOuter put_back{outer};
  const std::uint64_t serial = ++rt.round_serial;
  RuntimeCell& cell = t_runtime_cell;
  for (;;) {
    if (rt.pending.empty()) {
      if (rt.turn_end_work) return false;
      rt.flushing = false;
      rt.flush_pending = false;
      return true;
    }
    take_wave(rt);
    // The wave's entries stay put while it runs, unless a recovery inside an effect clears the
    // wave; that also moves the removal epoch on, after which the wave is looked at again.
    const Runtime::Queued* next = rt.wave.data();
    const Runtime::Queued* end = rt.wave.end();
    std::uint32_t epoch = rt.removal_epoch;
    for (;;) {
      if (rt.removal_epoch != epoch) [[unlikely]] {
        epoch = rt.removal_epoch;
        next = rt.wave_next;
        end = rt.wave.end();
      }
      if (next == end) break;
      const Runtime::Queued* const entry = next++;
      rt.wave_next = next;
      const KeyWord key = key_word(entry->key);
      Node* node;
      if (entry->epoch == epoch) [[likely]] {
        node = entry->node;
      } else {
        node = rt.nodes.get(word_key(key));
        if (node == nullptr) continue;
      }
      if (node->run_round != serial) {
        node->run_round = serial;
        node->run_count = 0;
      }
      const std::uint32_t count = ++node->run_count;
      if (count > kRunCap) {
        park_effect(rt, word_key(key));
        if (count == kRunCap + 1) {
          const std::source_location capped = node->location;
          put_back_outer(rt, outer);
          hold.release();
          vesk_log::warn("vesk_reactive",
                         "vesk-reactive: effect created at {} exceeded the re-run cap; skipping "
                         "it for the rest of this drain (the next source write re-arms it)",
                         format_location(capped));
          hold.retake();
        }
        continue;
      }
      node->queued = false;
      if (node->state == NodeState::Dirty) {
        run_effect_any(hold, rt, cell, key, node, outer);
      } else if (node->state == NodeState::Check) {
        // The usual effect reads one memo, Dirty: recomputed, then the effect runs when it
        // changed, without the walk over a list of sources.
        if (node->sources.one_in_place()) [[likely]] {
          const Link& link = node->sources.in_place();
          if (flags_and_kind(*link.ptr) == kMemoDirtyOnly) {
            check_one_memo(hold, rt, cell, key, node, link, outer);
            continue;
          }
        }
        check_and_run(hold, rt, cell, key, node, outer);
      }
    }
    if (!rt.flushing) [[unlikely]] {
      // A recovery inside a run ended the flush: it emptied the queue and the wave and cleared
      // the flags. What was queued after it waits for a flush of its own, as after any write
      // (run here, it would run with the flushing flag clear, open to a flush nested in it).
      return true;
    }
    rt.wave.clear();
    rt.wave_next = rt.wave.data();
  }
}

namespace {

// The first round of flush_lone: answers how it left the flush.
[[gnu::always_inline]] inline LoneEnd drain_lone(Runtime& runtime) {
  Hold hold(runtime, Hold::Free{});
  Runtime& rt = hold.rt();
  // The entry's fields one by one, each as it was stored when the effect was queued (likely a
  // moment ago): a read of the whole entry at once would span two of those stores, and wait for
  // them to reach the cache rather than take its value from them.
  const Runtime::Queued* const queued = rt.pending.begin();
  const KeyWord key = key_word(queued->key);
  Node* const node = queued->node;
  const std::uint32_t queued_epoch = queued->epoch;
  // An effect removed or moved since it was queued, or one with several sources to check, goes
  // to drain_round (nothing has changed yet).
  if (queued_epoch != rt.removal_epoch || !lone_route(*node)) [[unlikely]]
    return LoneEnd::More;
  const RunOuter outer = take_outer(rt);
  // Put back at once when the runs end, and by the guard only when one fails.
  struct PutBackOnFailure {
    const RunOuter& outer;
    bool armed = true;
    ~PutBackOnFailure() {
      if (!armed) return;
      if (Runtime* rt = t_runtime_cell.runtime) put_back_outer(*rt, outer);
    }
  } on_failure{outer};
  RuntimeCell& cell = t_runtime_cell;
  // The entry stays first in the queue while its effect runs, and what the run queues goes after
  // it: the drain's recovery parks it from there with the rest, as the one being run. (The wave
  // stays empty, as between rounds.) The run is the effect's first of the round, far from the
  // re-run cap: it is counted only when the round goes on (below).
  node->queued = false;
  if (node->state == NodeState::Dirty) {
    run_effect_any(hold, rt, cell, key, node, outer);
  } else if (const Link& link = node->sources.in_place();
             flags_and_kind(*link.ptr) == kMemoDirtyOnly) {
    // As drain_round runs an effect in state Check that reads one memo, Dirty.
    check_one_memo(hold, rt, cell, key, node, link, outer);
  } else {
    check_and_run_call(hold, rt, cell, key, node, outer);
  }
  on_failure.armed = false;
  put_back_outer(rt, outer);
  if (!rt.flushing) [[unlikely]] {
    // A recovery inside the run ended the flush: it emptied the queue and cleared the flags. What
    // was queued after it waits for a flush of its own, as after any write.
    return LoneEnd::Over;
  }
  if (rt.pending.size() != 1) [[unlikely]] {
    // The effect queued more: drain_round goes on with them in this round, which it numbers as it
    // begins, and in which the effect has run once.
    if (Node* const ran = rt.nodes.get(word_key(key))) {
      ran->run_round = rt.round_serial + 1;
      ran->run_count = 1;
    }
    rt.pending.drop_first();
    return LoneEnd::More;
  }
  rt.pending.clear();
  rt.pending_unordered = false;
  rt.pending_last_rank = 0;
  if (rt.turn_end_work) return LoneEnd::TurnEnd;
  rt.flushing = false;
  rt.flush_pending = false;
  return LoneEnd::Over;
}

}  // namespace

void flush_lone(Runtime& rt) {
  const LoneEnd end = drain_lone(rt);
  if (end != LoneEnd::Over) [[unlikely]]
    flush_after_lone(end);
}

}  // namespace vesk_reactive
