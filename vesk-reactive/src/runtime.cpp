// The per-thread runtime: thread-local cell, exclusive access, node creation, dependency links,
// marking, memo refresh and single effect runs.
#include "runtime_internal.hpp"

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
    cell.taken = false;
    cell.destroyed = true;
  }
};
thread_local RuntimeKeeper t_runtime_keeper;

// Unlinks the node from its sources at positions `first` and later.
void unlink_sources_from(Runtime& rt, Node& node, std::size_t first) {
  while (node.sources.size() > first) {
    const Link link = node.sources.back();
    node.sources.pop_back();
    std::vector<Link>& observers = rt.nodes.at(link.node).observers;
    const std::uint32_t pos = link.back;
    if (pos + 1 != observers.size()) {
      observers[pos] = observers.back();
      const Link& moved = observers[pos];
      rt.nodes.at(moved.node).sources[moved.back].back = pos;
    }
    observers.pop_back();
  }
}

void unlink_sources(Runtime& rt, Node& node) {
  unlink_sources_from(rt, node, 0);
}

// Swaps two entries of a node's sources, keeping the observers' back positions right.
void swap_sources(Runtime& rt, Node& node, std::uint32_t a, std::uint32_t b) {
  if (a == b) return;
  std::swap(node.sources[a], node.sources[b]);
  rt.nodes.at(node.sources[a].node).observers[node.sources[a].back].back = a;
  rt.nodes.at(node.sources[b].node).observers[node.sources[b].back].back = b;
}

void unlink_observers(Runtime& rt, Node& node) {
  for (const Link& link : node.observers) {
    Node& observer = rt.nodes.at(link.node);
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
      rt.nodes.at(moved.node).observers[moved.back].back = pos;
    }
    sources.pop_back();
  }
  node.observers.clear();
}

// A link left from a running node's previous run counts as gone.
bool stale_link(const Node& observer, std::uint32_t link) {
  return observer.running != 0 && link >= observer.confirmed;
}

bool needs_refresh(const Node& node) {
  return node.kind == NodeKind::Memo && (node.state != NodeState::Clean || node.stale);
}

// Ends a run: the sources not read again this time are unlinked, so the node depends on exactly
// what it read.
void end_tracking(Runtime& rt, NodeKey key) {
  if (Node* node = rt.nodes.get(key)) {
    unlink_sources_from(rt, *node, node->confirmed);
    if (node->running) --node->running;
  }
}

// Restores the observer stack and the current scope after compute_in_owner's body.
struct OwnerRestore {
  ScopeKey previous;
  ~OwnerRestore() {
    RuntimeCell& cell = t_runtime_cell;
    if (!cell.runtime) fatal_runtime_destroyed();
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (!rt.observer_stack.empty()) rt.observer_stack.pop_back();
    rt.current = previous;
  }
};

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
}

void pop_observer() noexcept {
  RuntimeCell& cell = t_runtime_cell;
  if (!cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  if (!borrow->observer_stack.empty()) borrow->observer_stack.pop_back();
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
  Node* src = rt.nodes.get(source);
  if (!reader || !src) return;
  // Sources before `confirmed` were read in this run, in order of first read; those after it
  // are left from the previous run and kept linked while they are read again.
  auto& sources = reader->sources;
  std::uint32_t found = static_cast<std::uint32_t>(sources.size());
  for (std::uint32_t i = 0; i < sources.size(); ++i) {
    if (sources[i].node == source) {
      found = i;
      break;
    }
  }
  if (found < reader->confirmed) return;
  if (found == sources.size()) {
    sources.push_back(Link{source, static_cast<std::uint32_t>(src->observers.size())});
    src->observers.push_back(Link{reader_key, found});
  }
  swap_sources(rt, *reader, found, reader->confirmed);
  ++reader->confirmed;
}

void mark_observers(Runtime& rt, NodeKey key, NodeState state) {
  Node* node = rt.nodes.get(key);
  if (!node) vesk::fatal("vesk-reactive: mark_observers on a node that does not exist");
  auto& stack = rt.mark_stack;
  stack.clear();
  // Pushed in reverse so that observers are taken in list order.
  for (auto it = node->observers.rbegin(); it != node->observers.rend(); ++it) {
    stack.push_back({it->node, state, it->back});
  }
  while (!stack.empty()) {
    const Runtime::MarkItem item = stack.back();
    stack.pop_back();
    Node* target = rt.nodes.get(item.node);
    if (!target || target->state >= item.state || stale_link(*target, item.link)) continue;
    target->state = item.state;
    switch (target->kind) {
      case NodeKind::Signal:
        break;
      case NodeKind::Memo:
        for (auto it = target->observers.rbegin(); it != target->observers.rend(); ++it) {
          stack.push_back({it->node, NodeState::Check, it->back});
        }
        break;
      case NodeKind::Effect:
        if (!target->queued) {
          target->queued = true;
          rt.pending.push_back(item.node);
        }
        break;
    }
  }
}

std::vector<Cleanup> clear_sources(Runtime& rt, NodeKey key) {
  std::vector<Cleanup> cleanups;
  Node* node = rt.nodes.get(key);
  if (!node) return cleanups;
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
  for (const Link& link : node->sources) stack.push_back(link.node);
  while (!stack.empty()) {
    Node& source = rt.nodes.at(stack.back());
    stack.pop_back();
    if (source.kind != NodeKind::Memo || source.state == NodeState::Clean) continue;
    source.state = NodeState::Clean;
    source.stale = true;
    for (const Link& link : source.sources) stack.push_back(link.node);
  }
}

RunTracking::RunTracking(Runtime& rt, NodeKey key) : key_(key) {
  Node& node = rt.nodes.at(key);
  node.confirmed = 0;
  ++node.running;
}

RunTracking::~RunTracking() {
  if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  end_tracking(borrow.rt(), key_);
}

bool compute_in_owner(NodeKey key, ScopeKey owner, FunctionRef<void()> body) {
  ScopeKey previous;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (!rt.scopes.contains(owner)) return false;
    previous = rt.current;
    rt.current = owner;
    rt.observer_stack.push_back(key);
  }
  OwnerRestore restore{previous};
  body();
  return true;
}

void run_reaction(NodeKey key) {
  detail::Rc<detail::ReactionBody> body;
  ScopeKey owner;
  std::vector<Cleanup> cleanups;
  std::optional<RunTracking> tracking;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    Node* node = rt.nodes.get(key);
    if (!node || !node->effect) return;
    body = node->effect;
    if (!node->cleanups.empty()) cleanups.swap(node->cleanups);
    node->state = NodeState::Clean;
    owner = node->owner;
    tracking.emplace(rt, key);
  }
  if (!cleanups.empty()) run_cleanups(cleanups);
  compute_in_owner(key, owner, [&] { body->run(); });
  tracking.reset();
  Borrow borrow;
  Runtime& rt = borrow.rt();
  if (Node* node = rt.nodes.get(key)) node->ran_at = rt.clock++;
}

void refresh_memo(NodeKey key) {
  bool recompute;
  std::uint64_t ran_at = 0;
  KeyBuffer sources;
  {
    Borrow borrow;
    Node* node = borrow->nodes.get(key);
    if (!node || !needs_refresh(*node)) return;
    if (node->computing) {
      vesk::fatal(fmt::format("vesk-reactive: memo created at {} read itself while computing",
                              format_location(node->location)));
    }
    recompute = node->stale || node->state == NodeState::Dirty;
    if (!recompute) {
      ran_at = node->ran_at;
      sources.assign(node->sources);
    }
  }

  if (!recompute) {
    // Check: bring every source up to date, then see whether one changed after our last run.
    bool changed = false;
    for (const NodeKey source : sources) {
      bool refresh = false;
      {
        Borrow borrow;
        const Node* node = borrow->nodes.get(source);
        if (!node) continue;
        refresh = needs_refresh(*node);
        if (!refresh && node->changed_at > ran_at) changed = true;
      }
      if (refresh) {
        refresh_memo(source);
        Borrow borrow;
        const Node* node = borrow->nodes.get(source);
        if (node && node->changed_at > ran_at) changed = true;
      }
    }
    if (!changed) {
      Borrow borrow;
      if (Node* node = borrow->nodes.get(key); node && node->state == NodeState::Check) {
        node->state = NodeState::Clean;
      }
      return;
    }
  }

  detail::Rc<detail::MemoBody> body;
  ScopeKey owner;
  std::vector<Cleanup> cleanups;
  std::optional<RunTracking> tracking;
  {
    Borrow borrow;
    Node* node = borrow->nodes.get(key);
    if (!node || !node->compute) return;
    body = node->compute;
    owner = node->owner;
    cleanups.swap(node->cleanups);
    tracking.emplace(borrow.rt(), key);
  }
  if (!cleanups.empty()) run_cleanups(cleanups);

  detail::Rc<detail::ValueCell> fresh;
  {
    {
      Borrow borrow;
      borrow->nodes.at(key).computing = true;
    }
    struct ComputingOff {
      NodeKey key;
      ~ComputingOff() {
        Borrow borrow;
        if (Node* node = borrow->nodes.get(key)) node->computing = false;
      }
    } computing_off{key};
    const bool ran = compute_in_owner(
        key, owner, [&] { fresh = detail::Rc<detail::ValueCell>::adopt(body->compute()); });
    if (!ran) return;  // owner gone: the memo keeps its state and value
  }
  tracking.reset();

  detail::Rc<detail::ValueCell> old;
  detail::CellEqual equal = nullptr;
  {
    Borrow borrow;
    Node* node = borrow->nodes.get(key);
    if (!node) return;
    old = node->value;
    equal = node->equal;
  }
  const bool same = old && equal && equal(*old, *fresh);
  Borrow borrow;
  Runtime& rt = borrow.rt();
  Node* node = rt.nodes.get(key);
  if (!node) return;
  node->state = NodeState::Clean;
  node->stale = false;
  if (same) {
    node->ran_at = rt.clock;
    return;
  }
  std::swap(node->value, fresh);  // the old cell goes when `fresh` does, after the borrow
  node->changed_at = rt.clock;
  node->ran_at = rt.clock;
  ++rt.clock;
}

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
