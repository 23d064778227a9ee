// Signals: creation, the read path with its borrow accounting, and the shared write path.
#include "runtime_internal.hpp"

#include <vesk_reactive/signal.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

namespace vesk_reactive {

namespace {

NodeKey install_signal(Runtime& rt, ScopeKey owner, detail::ValueCell* cell,
                       std::source_location location) {
  const NodeKey key = create_node(rt, NodeKind::Signal, owner, location);
  rt.nodes.at(key).value = detail::Rc<detail::ValueCell>::adopt(cell);
  return key;
}

}  // namespace

void fatal_read_while_written() {
  vesk::fatal("vesk-reactive: read of a value while a write holds it");
}

namespace detail {

NodeKey create_signal(ScopeKey owner, ValueCell* cell, std::source_location location) {
  Rc<ValueCell> guard = Rc<ValueCell>::adopt(cell);  // destroys the value if creation fails
  Borrow borrow;
  return install_signal(borrow.rt(), owner, guard.leak(), location);
}

NodeKey create_signal(bool global, ValueCell* cell, std::source_location location) {
  Rc<ValueCell> guard = Rc<ValueCell>::adopt(cell);
  Borrow borrow;
  Runtime& rt = borrow.rt();
  return install_signal(rt, global ? rt.root : rt.current, guard.leak(), location);
}

ValueCell* begin_read(NodeKey key, TypeTag type, bool track) {
  ValueCell* cell;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    cell = lend_value(rt, key, rt.nodes.get(key), track);
  }
  return cell ? check_lent_value(cell, type) : nullptr;
}

namespace {

// The value cell of `node` for peek_read: null when it holds no value of type `type`.
[[gnu::always_inline]] inline const ValueCell* peeked_value(const Node* node, TypeTag type) {
  const ValueCell* const cell = node->value.get();
  if (cell == nullptr) return nullptr;
  if (cell->borrow < 0) [[unlikely]]
    fatal_read_while_written();
  return cell->type() == type ? cell : nullptr;
}

// peek_read on every path but its usual one (see peek_read).
[[gnu::noinline]] const ValueCell* peek_read_general(NodeKey key, TypeTag type) {
  // Runs no code but its own, so the runtime must be free but needs no taking (a link list that
  // fails to grow leaves it as it was).
  RuntimeCell& runtime_cell = t_runtime_cell;
  Runtime* runtime = runtime_cell.runtime;
  if (runtime == nullptr) [[unlikely]] {
    runtime = &create_thread_runtime();
  } else if (runtime_cell.core == nullptr) [[unlikely]] {
    fatal_runtime_in_use();
  }
  Runtime& rt = *runtime;
  Node* const node = detail::fast_node(&rt, key);
  if (node == nullptr) return nullptr;
  Node* const reader = runtime_cell.reader;
  if (const Link* const end = runtime_cell.read_end;
      end != nullptr && node->observers.empty() && reader != node) [[likely]] {
    // The usual read that missed the inline path, of a memo that turns to another input (see
    // link_unread_source), done with the cursor (aimed, so a reaction runs): the new source
    // takes the place of the link at the cursor, in a list that does not move, or goes last when
    // the cursor met the end; the cursor steps past it (it stands for the confirmed count).
    const Link* const next = runtime_cell.read_next;
    LinkList& sources = reader->sources;
    if (next != end) {
      Link& place = *const_cast<Link*>(next);
      const auto position = static_cast<std::uint32_t>(next - sources.data());
      remove_observer_at(place.ptr->observers, place.back);
      place = Link{key, 0, node};
      node->observers.push_back(Link{rt.reader_key, position, reader});
      runtime_cell.read_next = next + 1;
    } else {
      const std::uint32_t position = sources.size();
      sources.push_back(Link{key, 0, node});
      node->observers.push_back(Link{rt.reader_key, position, reader});
      const Link* const after = sources.data() + position + 1;
      runtime_cell.read_next = after;
      runtime_cell.read_end = after;
    }
  } else {
    settle_read_cursor(runtime_cell);
    // The reader's links may change, or move: the read cursor is aimed again.
    if (reader != nullptr && node->observers.empty() && reader != node) {
      // A signal nothing reads is none of the reader's sources either (links are mirrored): as
      // above, for a reader without the cursor aimed.
      link_unread_source(rt.reader_key, *reader, key, *node);
      const Link* const links = reader->sources.data();
      runtime_cell.read_next = links + reader->confirmed;
      runtime_cell.read_end = links + reader->sources.size();
    } else {
      note_read(rt, key, node);
      aim_read_cursor(runtime_cell);
    }
  }
  return peeked_value(node, type);
}

}  // namespace

const ValueCell* peek_read(NodeKey key, TypeTag type) {
  // The usual read that misses the inline path: a running memo turns to a source that nothing
  // reads (a memo that switches between inputs, or reads more of them than last time). The new
  // source takes the place of the link at the cursor, in a list that does not move, or goes last
  // when the cursor met the end and the list has room; the cursor steps past it. Only stores and
  // no calls, so that this path needs no frame of its own; every other case (and a node past the
  // table's first chunk) takes the general path.
  RuntimeCell& runtime_cell = t_runtime_cell;
  using Table = SlotTable<Node, NodeKey>;
  const std::uint32_t index = Table::key_index(key);
  const Link* const next = runtime_cell.read_next;
  const Link* const end = runtime_cell.read_end;
  // The runtime is free and a reaction runs with its cursor aimed.
  if (runtime_cell.core != nullptr && index < runtime_cell.node_first_count && end != nullptr)
      [[likely]] {
    Node* const node = Table::check_word(Table::first_slot(runtime_cell.node_base, index), key);
    Node* const reader = runtime_cell.reader;
    if (node != nullptr && node->observers.empty() && node != reader) [[likely]] {
      if (next != end) {
        // The link at the cursor names another source (else the inline read would have taken
        // it): the new one takes its place. The old source's link back to the reader is the one
        // the new source gets (the same reader, at the same position).
        Link& place = *const_cast<Link*>(next);
        LinkList& old_observers = place.ptr->observers;
        const std::uint32_t back = place.back;
        const Link to_reader = old_observers[back];
        remove_observer_at(old_observers, back);
        place = Link{key, 0, node};
        node->observers.push_first(to_reader);
        runtime_cell.read_next = next + 1;
        return peeked_value(node, type);
      }
      LinkList& sources = reader->sources;
      if (sources.has_room()) {
        const std::uint32_t position = sources.size();
        sources.push_in_room(Link{key, 0, node});
        node->observers.push_first(Link{runtime_cell.runtime->reader_key, position, reader});
        const Link* const after = sources.data() + position + 1;
        runtime_cell.read_next = after;
        runtime_cell.read_end = after;
        return peeked_value(node, type);
      }
    }
  }
  return peek_read_general(key, type);
}

void fatal_disposed_read(const char* what, const std::source_location& created) {
  vesk::fatal(fmt::format(
      "vesk-reactive: read of disposed {} created at {} (use try_with in closures that can "
      "outlive their scope)",
      what, format_location(created)));
}

void track_node(NodeKey key) {
  Borrow borrow;
  track_read(borrow.rt(), key);
}

namespace {

// The rare turns of a write, out of line so that the common path keeps few registers.
[[gnu::noinline, gnu::cold]] void note_stale_write(Runtime& rt, std::source_location site) {
  rt.stale_write_sites.insert(Site{site.file_name(), site.line(), site.column()});
}

[[noreturn, gnu::noinline, gnu::cold]] void fatal_write_while_read() {
  vesk::fatal(
      "vesk-reactive: wrote to a Signal while a with()/try_with() read of it is still in "
      "flight \u2014 the write would be lost. Finish the read closure first (copy the value "
      "out with get()) and write after it returns.");
}

// Calls the thread's flush scheduler (runtime free on entry; released while it runs).
[[gnu::noinline]] void call_thread_scheduler() {
  SchedulerRef scheduler;
  {
    Borrow borrow;
    scheduler = borrow->scheduler;
  }
  call_scheduler(scheduler);
}

}  // namespace

void write_signal(NodeKey key, TypeTag type, FunctionRef<bool(void*)> apply,
                  std::source_location site) {
  bool schedule = false;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    Node* node = rt.nodes.get(key);
    if (!node) [[unlikely]] {
      note_stale_write(rt, site);
      return;
    }
    // The node keeps its cell while the runtime is held: `apply` can reach no reactive operation.
    ValueCell* const cell = node->value.get();
    if (cell == nullptr) return;
    if (cell->borrow != 0) [[unlikely]]
      fatal_write_while_read();
    if (cell->type() != type) [[unlikely]]
      return;
    bool changed;
    {
      cell->borrow = -1;
      struct Unborrow {
        ValueCell* cell;
        ~Unborrow() { cell->borrow = 0; }
      } unborrow{cell};
      changed = apply(cell->data());
    }
    if (!changed) return;
    node = rt.nodes.get(key);
    // The scheduler is called once the runtime is released.
    schedule = node != nullptr && note_change(rt, node) && rt.scheduler;
  }
  if (schedule) [[unlikely]]
    call_thread_scheduler();
}

namespace {

// Queues effect `target` (key `key`, not queued) at the end of the queue, as marking does; false
// (nothing changed) when the queue has no room left.
[[gnu::always_inline]] inline bool queue_marked_effect(Runtime& rt, NodeKey key, Node* target) {
  Runtime::QueueArray::Room room = rt.pending.room();
  if (room.end == room.capacity_end) [[unlikely]]
    return false;
  const std::uint64_t rank = target->rank;
  if (rank <= rt.pending_last_rank) [[unlikely]]
    rt.pending_unordered = true;
  rt.pending_last_rank = rank;
  *room.end = Runtime::Queued{key, target, rt.removal_epoch};
  rt.pending.set_end(room.end + 1);
  target->queued = true;
  return true;
}

// The state, stale and computing flags and the kind of a node read as one word (state first),
// and the words of an idle, unmarked effect and memo: Clean, not stale and not computing (which an
// effect never is).
[[gnu::always_inline]] inline std::uint32_t state_word(const Node& node) {
  static_assert(sizeof(NodeState) == 1 && offsetof(Node, stale) == offsetof(Node, state) + 1 &&
                offsetof(Node, computing) == offsetof(Node, state) + 2 &&
                offsetof(Node, kind) == offsetof(Node, state) + 3);
  std::uint32_t word;
  std::memcpy(&word, &node.state, sizeof word);
  return word;
}
constexpr std::uint32_t kIdleEffect = static_cast<std::uint32_t>(NodeKind::Effect) << 24;
constexpr std::uint32_t kIdleMemo = static_cast<std::uint32_t>(NodeKind::Memo) << 24;

// True when effect `node` is not running and not queued, in one test of the word that holds its
// run count, its queued flag and its priority.
[[gnu::always_inline]] inline bool idle_unqueued(const Node& node) {
  static_assert(sizeof(Node::running) == 2 && offsetof(Node, queued) == offsetof(Node, running) + 2 &&
                offsetof(Node, priority) == offsetof(Node, queued) + 1);
  std::uint32_t word;
  std::memcpy(&word, &node.running, sizeof word);
  return (word & 0xFFFFFFu) == 0;
}

}  // namespace

void mark_written(Node* node) {
  // The inline write found the runtime free, and marking runs no code but its own: it needs no
  // taking of the runtime.
  Runtime& rt = *t_runtime_cell.runtime;
  // The usual shapes without the general walk: the signal read by one effect, or by one memo read
  // by one effect, all of them idle and unmarked (the memo not due for recomputation either).
  // They end as the walk would leave them.
  if (node->observers.one_in_place()) {
    const Link& first = node->observers.in_place();
    Node* const target = first.ptr;
    const std::uint32_t word = state_word(*target);
    if (word == kIdleEffect) {
      if (idle_unqueued(*target) && queue_marked_effect(rt, first.node, target)) {
        target->state = NodeState::Dirty;
        return;
      }
    } else if (word == kIdleMemo && target->running == 0 && target->observers.one_in_place()) {
      const Link& second = target->observers.in_place();
      Node* const effect = second.ptr;
      if (state_word(*effect) == kIdleEffect && idle_unqueued(*effect) &&
          queue_marked_effect(rt, second.node, effect)) {
        // Written as one word: the drain reads it as one soon after (see flags_and_kind), which
        // a pending store of the same word passes on to the read at once, where a pending store
        // of one byte of it would hold the read back until it reached the cache.
        constexpr std::uint32_t kDirtyMemo = kIdleMemo | static_cast<std::uint32_t>(NodeState::Dirty);
        std::memcpy(&target->state, &kDirtyMemo, sizeof kDirtyMemo);
        effect->state = NodeState::Check;
        return;
      }
    }
  }
  mark_observers_of(rt, node, NodeState::Dirty);
}

void schedule_flush() {
  call_thread_scheduler();
}

std::source_location framework_location() {
  return std::source_location::current();
}

}  // namespace detail

}  // namespace vesk_reactive
