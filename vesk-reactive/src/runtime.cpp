// The per-thread runtime: thread-local cell, exclusive access, node creation, dependency links,
// marking, memo refresh and single effect runs.
#include "runtime_internal.hpp"

#include <vesk_reactive/memo.hpp>
#include <vesk_reactive/signal.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <algorithm>

namespace vesk_reactive {

constinit thread_local RuntimeCell t_runtime_cell;

namespace {

// Destroys the thread's runtime when the thread ends. While it is destroyed the runtime counts as
// taken, so a value or closure destructor that reaches it is the in-use error.
struct RuntimeKeeper {
  bool armed = false;
  ~RuntimeKeeper() {
    RuntimeCell& cell = t_runtime_cell;
    if (!cell.runtime) return;
    cell.taken = true;
    delete cell.runtime;
    cell.runtime = nullptr;
    cell.core = nullptr;
    cell.taken = false;
    cell.destroyed = true;
  }
};
thread_local RuntimeKeeper t_runtime_keeper;

// Unlinks the node from its sources at positions `first` and later.
void unlink_sources_from(Runtime&, Node& node, std::size_t first) {
  while (node.sources.size() > first) {
    const Link link = node.sources.back();
    node.sources.pop_back();
    std::vector<Link>& observers = link.ptr->observers;
    const std::uint32_t pos = link.back;
    if (pos + 1 != observers.size()) {
      observers[pos] = observers.back();
      const Link& moved = observers[pos];
      moved.ptr->sources[moved.back].back = pos;
    }
    observers.pop_back();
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
    std::vector<Link>& sources = observer.sources;
    if (pos + 1 != sources.size()) {
      sources[pos] = sources.back();
      const Link& moved = sources[pos];
      moved.ptr->observers[moved.back].back = pos;
    }
    sources.pop_back();
  }
  node.observers.clear();
}

// A link left from a running node's previous run counts as gone.
bool stale_link(const Node& observer, std::uint32_t link) {
  return observer.running != 0 && link >= observer.confirmed;
}

// Ends a run: the sources not read again this time are unlinked, so the node depends on exactly
// what it read.
void end_tracking(Runtime& rt, NodeKey key) {
  if (Node* node = rt.nodes.get(key)) {
    unlink_sources_from(rt, *node, node->confirmed);
    if (node->running) --node->running;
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
  return !cell.taken && !cell.destroyed;
}

Runtime& create_thread_runtime() {
  RuntimeCell& cell = t_runtime_cell;
  if (cell.destroyed) fatal_runtime_destroyed();
  t_runtime_keeper.armed = true;
  cell.runtime = new Runtime();
  cell.core = cell.runtime;
  return *cell.runtime;
}

Runtime::Runtime() {
  root = scopes.insert(ScopeData{});
  current = root;
}

Runtime::~Runtime() = default;

namespace detail {

Runtime& take_runtime() {
  RuntimeCell& cell = t_runtime_cell;
  if (cell.taken) fatal_runtime_in_use();
  Runtime& rt = cell.runtime ? *cell.runtime : create_thread_runtime();
  cell.taken = true;
  return rt;
}

void release_runtime() noexcept {
  t_runtime_cell.taken = false;
}

void push_untracked() {
  Borrow borrow;
  borrow->observer_stack.push_back(NodeKey{});
  borrow->reader = nullptr;
}

void pop_observer() noexcept {
  RuntimeCell& cell = t_runtime_cell;
  if (!cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  if (!borrow->observer_stack.empty()) borrow->observer_stack.pop_back();
  sync_reader(borrow.rt());
}

}  // namespace detail

std::string format_location(const std::source_location& location) {
  return fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column());
}

std::optional<NodeKey> active_run() {
  Borrow borrow;
  const auto& stack = borrow->observer_stack;
  if (stack.empty() || stack.back().is_null()) return std::nullopt;
  return stack.back();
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
  if (rt.observer_stack.empty()) return;
  const NodeKey reader_key = rt.observer_stack.back();
  if (reader_key.is_null() || reader_key == source) return;
  Node* reader = rt.nodes.get(reader_key);
  if (!reader) return;
  // Sources before `confirmed` were read in this run, in order of first read; those after it
  // are left from the previous run and kept linked while they are read again. A run that reads
  // what it read last time, in the same order, finds each source at the confirmed position.
  auto& sources = reader->sources;
  const std::uint32_t confirmed = reader->confirmed;
  if (confirmed < sources.size() && sources[confirmed].node == source) {
    reader->confirmed = confirmed + 1;
    return;
  }
  Node* src = rt.nodes.get(source);
  if (!src) return;
  std::uint32_t found = static_cast<std::uint32_t>(sources.size());
  for (std::uint32_t i = 0; i < sources.size(); ++i) {
    if (sources[i].node == source) {
      found = i;
      break;
    }
  }
  if (found < confirmed) return;
  if (found == sources.size()) {
    sources.push_back(Link{source, static_cast<std::uint32_t>(src->observers.size()), src});
    src->observers.push_back(Link{reader_key, found, reader});
  }
  swap_sources(rt, *reader, found, confirmed);
  reader->confirmed = confirmed + 1;
}

void mark_observers(Runtime& rt, NodeKey key, NodeState state) {
  Node* node = rt.nodes.get(key);
  if (!node) vesk::fatal("vesk-reactive: mark_observers on a node that does not exist");
  auto& stack = rt.mark_stack;
  stack.clear();
  // Pushed in reverse so that observers are taken in list order.
  for (auto it = node->observers.rbegin(); it != node->observers.rend(); ++it) {
    stack.push_back({it->ptr, it->node, it->back, state});
  }
  while (!stack.empty()) {
    Runtime::MarkItem item = stack.back();
    stack.pop_back();
    for (;;) {
      Node* target = item.ptr;
      if (target->state >= item.state || stale_link(*target, item.link)) break;
      target->state = item.state;
      if (target->kind == NodeKind::Memo) {
        const std::vector<Link>& observers = target->observers;
        if (observers.empty()) break;
        // The first observer is marked next without a trip through the stack.
        for (std::size_t i = observers.size() - 1; i > 0; --i) {
          stack.push_back(
              {observers[i].ptr, observers[i].node, observers[i].back, NodeState::Check});
        }
        item = {observers[0].ptr, observers[0].node, observers[0].back, NodeState::Check};
        continue;
      }
      if (target->kind == NodeKind::Effect && !target->queued) {
        target->queued = true;
        rt.pending.push_back(item.key);
      }
      break;
    }
  }
}

std::vector<Cleanup> clear_sources(Runtime& rt, NodeKey key) {
  std::vector<Cleanup> cleanups;
  Node* node = rt.nodes.get(key);
  if (!node) return cleanups;
  ++rt.removal_epoch;
  unlink_sources(rt, *node);
  cleanups.swap(node->cleanups);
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
    if (rt.reader == node) rt.reader = nullptr;
    unlink_sources(rt, *node);
    for (Cleanup& cleanup : node->cleanups) cleanups_out.push_back(std::move(cleanup));
    unlink_observers(rt, *node);
    rt.nodes.take(key);  // the node's value reference and closures go here
  }
}

SchedulerRef note_change(Runtime& rt, NodeKey key) {
  rt.nodes.at(key).changed_at = rt.clock++;
  mark_observers(rt, key, NodeState::Dirty);
  if (rt.batch_depth == 0 && !rt.flushing && !rt.flush_pending) {
    rt.flush_pending = true;
    return rt.scheduler;
  }
  return {};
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
                                               ScopeKey& previous) {
  if (!rt.scopes.contains(node.owner)) return false;
  previous = std::exchange(rt.current, node.owner);
  rt.observer_stack.push_back(key);
  rt.reader = &node;
  return true;
}

void leave_owner(Runtime& rt, ScopeKey previous) {
  if (!rt.observer_stack.empty()) rt.observer_stack.pop_back();
  sync_reader(rt);
  rt.current = previous;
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

[[noreturn]] void fatal_self_read(const Node& node) {
  vesk::fatal(fmt::format("vesk-reactive: memo created at {} read itself while computing",
                          format_location(node.location)));
}

}  // namespace

EffectRun begin_effect_run(Runtime& rt, NodeKey key, Node& node) {
  EffectRun run{key, ScopeKey{}, false};
  node.state = NodeState::Clean;
  begin_tracking(node);
  run.entered = enter_owner(rt, key, node, run.previous);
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
      if (run.entered) leave_owner(rt, run.previous);
      end_tracking(rt, run.key);
      if (ok) {
        if (Node* node = rt.nodes.get(run.key)) node->ran_at = rt.clock++;
      }
    }
  } end{run};
  if (run.entered) body.run();
  end.ok = true;
}

void run_effect_held(Hold& hold, NodeKey key, Node* node) {
  Runtime& rt = hold.rt();
  // The body may remove the effect (and so drop the body): hold a reference for the run.
  detail::Rc<detail::ReactionBody> body = node->effect;
  const EffectRun run = begin_effect_run(rt, key, *node);
  const std::uint32_t epoch = rt.removal_epoch;
  if (run.entered) {
    hold.release();
    // On failure, the run ends without its stamp.
    struct EndOnFailure {
      const EffectRun& run;
      bool done = false;
      ~EndOnFailure() {
        if (done) return;
        if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
        Borrow borrow;
        leave_owner(borrow.rt(), run.previous);
        end_tracking(borrow.rt(), run.key);
      }
    } guard{run};
    body->run();
    hold.retake();
    guard.done = true;
    leave_owner(rt, run.previous);
  }
  if (rt.removal_epoch != epoch) {
    node = rt.nodes.get(key);
    if (node == nullptr) return;
  }
  if (node->confirmed != node->sources.size()) unlink_sources_from(rt, *node, node->confirmed);
  if (node->running) --node->running;
  node->ran_at = rt.clock++;
}

void run_reaction(NodeKey key) {
  detail::Rc<detail::ReactionBody> body;
  std::vector<Cleanup> cleanups;
  EffectRun run{key, ScopeKey{}, false};
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    Node* node = rt.nodes.get(key);
    if (!node || !node->effect) return;
    body = node->effect;
    if (node->cleanups.empty()) {
      run = begin_effect_run(rt, key, *node);
    } else {
      cleanups.swap(node->cleanups);
      node->state = NodeState::Clean;
      begin_tracking(*node);
    }
  }
  if (!cleanups.empty()) {
    run_cleanups_of_run(key, cleanups);
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (Node* node = rt.nodes.get(key)) run.entered = enter_owner(rt, key, *node, run.previous);
  }
  finish_effect_run(run, *body);
}

namespace {

// Recomputes a memo and stores the result (runtime released): the closure runs in the owner
// scope with the memo as the running reaction; an equal result leaves value and changed_at
// alone. When the owner is gone the memo keeps its state and value.
void recompute_memo(NodeKey key) {
  detail::Rc<detail::MemoBody> body;
  std::vector<Cleanup> cleanups;
  ScopeKey previous;
  bool entered = false;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    Node* node = rt.nodes.get(key);
    if (!node || !node->compute) return;
    body = node->compute;
    begin_tracking(*node);
    if (node->cleanups.empty()) {
      entered = enter_owner(rt, key, *node, previous);
      node->computing = entered;
    } else {
      cleanups.swap(node->cleanups);
    }
  }
  if (!cleanups.empty()) {
    run_cleanups_of_run(key, cleanups);
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (Node* node = rt.nodes.get(key)) {
      entered = enter_owner(rt, key, *node, previous);
      node->computing = entered;
    }
  }

  // Ends the run on every path: restores the observer stack and the current scope and drops the
  // links not read again.
  struct End {
    NodeKey key;
    ScopeKey previous;
    bool entered;
    bool done = false;
    void finish(Runtime& rt) {
      done = true;
      if (entered) leave_owner(rt, previous);
      if (Node* node = rt.nodes.get(key)) node->computing = false;
      end_tracking(rt, key);
    }
    ~End() {
      if (done) return;
      if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
      Borrow borrow;
      finish(borrow.rt());
    }
  } end{key, previous, entered};
  if (!entered) return;  // owner gone: the memo keeps its state and value

  body->compute();

  Borrow borrow;
  Runtime& rt = borrow.rt();
  end.finish(rt);
  Node* node = rt.nodes.get(key);
  if (!node) {
    body->discard();
    return;
  }
  const bool changed = body->store(node->value);
  node->state = NodeState::Clean;
  node->stale = false;
  node->ran_at = rt.clock;
  if (changed) {
    node->changed_at = rt.clock;
    ++rt.clock;
  }
}

// Recomputes memo `key` (live, at `node`) inside a walk that holds the runtime: the runtime is
// let go only while the closure runs. A memo with clean-ups pending takes the general path.
// Returns the node afterwards, or null when it was removed meanwhile.
Node* recompute_held(Hold& hold, NodeKey key, Node* node) {
  Runtime& rt = hold.rt();
  if (!node->compute) return node;
  if (!node->cleanups.empty()) {
    hold.release();
    recompute_memo(key);
    hold.retake();
    return rt.nodes.get(key);
  }
  detail::MemoBody* body = node->compute.get();
  begin_tracking(*node);
  ScopeKey previous;
  Node* const outer_reader = rt.reader;
  if (!enter_owner(rt, key, *node, previous)) {
    end_tracking(rt, key);  // owner gone: the memo keeps its state and value
    return node;
  }
  node->computing = true;
  const std::uint32_t epoch = rt.removal_epoch;
  // The closure may remove the memo (and so drop the body): hold a reference for the run.
  body->retain();
  detail::Rc<detail::MemoBody> keep = detail::Rc<detail::MemoBody>::adopt(body);
  hold.release();
  // On failure, the run ends as on success, without storing anything.
  struct EndOnFailure {
    NodeKey key;
    ScopeKey previous;
    bool done = false;
    ~EndOnFailure() {
      if (done) return;
      if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
      Borrow borrow;
      Runtime& rt = borrow.rt();
      leave_owner(rt, previous);
      if (Node* node = rt.nodes.get(key)) node->computing = false;
      end_tracking(rt, key);
    }
  } guard{key, previous};
  body->compute();
  hold.retake();
  guard.done = true;
  if (rt.removal_epoch == epoch) {
    // Nothing was removed: the reaction below is still the one that ran before.
    if (!rt.observer_stack.empty()) rt.observer_stack.pop_back();
    rt.current = previous;
    rt.reader = outer_reader;
  } else {
    leave_owner(rt, previous);
    node = rt.nodes.get(key);
    if (!node) {
      body->discard();
      return nullptr;
    }
  }
  node->computing = false;
  if (node->confirmed != node->sources.size()) unlink_sources_from(rt, *node, node->confirmed);
  if (node->running) --node->running;
  const bool changed = body->store(node->value);
  node->state = NodeState::Clean;
  node->stale = false;
  node->ran_at = rt.clock;
  if (changed) {
    node->changed_at = rt.clock;
    ++rt.clock;
  }
  return node;
}

// Pushes a check frame for memo `node` in state Check; false when the memo must be recomputed
// instead (Dirty, or due for recomputation).
inline bool push_check_frame(Runtime& rt, NodeKey key, Node& node) {
  if (node.state != NodeState::Check || node.stale) return false;
  rt.walk_frames.push_back(Runtime::WalkFrame{&node, node.ran_at, key, 0, rt.removal_epoch});
  return true;
}

}  // namespace

// Brings a memo that needs it up to date without recursion: a memo in state Check first brings
// every source up to date, in order (memos among them through frames of their own), and is
// recomputed only when one of them changed after its last run. Runtime held on entry and on
// return; let go only while memo closures run.
void refresh_held(Hold& hold, NodeKey key) {
  Runtime& rt = hold.rt();
  Node* start = rt.nodes.get(key);
  if (!start || !needs_refresh(*start)) return;
  if (start->computing) fatal_self_read(*start);
  auto& frames = rt.walk_frames;
  const std::size_t base = frames.size();
  // A failure leaves the walk stack as this walk found it.
  struct Unwind {
    std::size_t frames;
    ~Unwind() {
      if (Runtime* rt = t_runtime_cell.runtime) rt->walk_frames.resize(frames);
    }
  } unwind{base};

  std::size_t depth = base;  // frames.size(), kept apart so that the loop needs no division
  NodeKey recompute_key = key;
  Node* recompute = start;
  if (push_check_frame(rt, key, *start)) {
    recompute = nullptr;
    ++depth;
  }
  for (;;) {
    if (recompute != nullptr) {
      const Node* done = recompute_held(hold, recompute_key, recompute);
      recompute = nullptr;
      // The frame below counts the memo as changed when it changed after that frame's memo
      // last ran.
      if (depth > base && done && done->changed_at > frames[depth - 1].ran_at) {
        frames[depth - 1].ran_at = 0;
      }
    }
    if (depth <= base) return;
    Runtime::WalkFrame& frame = frames[depth - 1];
    if (frame.epoch != rt.removal_epoch) [[unlikely]] {
      // Something was removed while a closure ran: look the memo up again and go over its
      // sources from the start (those already brought up to date cost a comparison).
      frame.epoch = rt.removal_epoch;
      frame.next = 0;
      frame.node = rt.nodes.get(frame.key);
      if (frame.node == nullptr) {
        frames.pop_back();
        --depth;
        continue;
      }
    }
    Node& node = *frame.node;
    const Link* link = node.sources.data() + frame.next;
    if (link < std::to_address(node.sources.end())) {
      ++frame.next;
      Node& source = *link->ptr;
      if (!needs_refresh(source)) {
        if (source.changed_at > frame.ran_at) frame.ran_at = 0;
        continue;
      }
      if (source.computing) fatal_self_read(source);
      if (push_check_frame(rt, link->node, source)) {
        ++depth;
      } else {
        recompute = &source;
        recompute_key = link->node;
      }
      continue;
    }
    // Every source is up to date.
    const bool changed = frame.ran_at == 0;
    const NodeKey done_key = frame.key;
    frames.pop_back();
    --depth;
    if (changed) {
      recompute = &node;
      recompute_key = done_key;
      continue;
    }
    if (node.state == NodeState::Check) node.state = NodeState::Clean;
    if (depth > base && node.changed_at > frames[depth - 1].ran_at) frames[depth - 1].ran_at = 0;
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
    if (node && needs_refresh(*node)) {
      refresh_held(hold, key);
      node = rt.nodes.get(key);
    }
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
    if (!rt.observer_stack.empty() && !rt.observer_stack.back().is_null()) {
      if (Node* node = rt.nodes.get(rt.observer_stack.back())) {
        node->cleanups.push_back(std::move(f));
        return true;
      }
    }
  }
  return false;
}

}  // namespace vesk_reactive
