// Draining the queued effects in rounds and waves, batching, end-of-turn work, the flush
// scheduler and the reset after a contained failure.
#include "runtime_internal.hpp"

#include <vesk_reactive/flush.hpp>

#include <vesk_log/log.hpp>

#include <algorithm>

namespace vesk_reactive {

namespace {

constexpr std::uint32_t kRunCap = 100;
constexpr unsigned kMaxRounds = 8;

// The sort order of a wave entry: (priority, depth) and seq; keys of removed nodes go last, in
// queue order (`position`).
struct WaveOrder {
  std::uint64_t major;
  std::uint64_t minor;
};
inline WaveOrder wave_order(Runtime& rt, NodeKey key, std::size_t position) {
  if (const Node* node = rt.nodes.get(key)) {
    return {(std::uint64_t{node->priority} << 32) | node->depth, node->seq};
  }
  return {~std::uint64_t{0}, position};
}

// Orders a wave by (priority, depth, seq); keys of removed nodes go last, in queue order. Most
// waves are queued in that order already, which one pass finds without building sort items.
void sort_wave(Runtime& rt) {
  auto& wave = rt.wave;
  if (wave.size() < 2) return;
  WaveOrder last = wave_order(rt, wave[0], 0);
  std::size_t i = 1;
  for (; i < wave.size(); ++i) {
    const WaveOrder order = wave_order(rt, wave[i], i);
    if (order.major < last.major || (order.major == last.major && order.minor < last.minor)) {
      break;
    }
    last = order;
  }
  if (i == wave.size()) return;
  auto& items = rt.sort_scratch;
  items.clear();
  for (std::size_t j = 0; j < wave.size(); ++j) {
    const WaveOrder order = wave_order(rt, wave[j], j);
    items.push_back(Runtime::SortItem{order.major, order.minor, wave[j]});
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  });
  for (std::size_t j = 0; j < wave.size(); ++j) wave[j] = items[j].key;
}

// Brings the memo sources of effect `key` (live, at `node`, in state Check) up to date, in order,
// and runs the effect as soon as one of them changed after its last run. Runtime held by `hold`.
void check_and_run(Hold& hold, NodeKey key, Node* node) {
  Runtime& rt = hold.rt();
  const std::uint64_t ran_at = node->ran_at;
  std::uint32_t epoch = rt.removal_epoch;
  bool changed = false;
  for (std::uint32_t i = 0; !changed;) {
    if (rt.removal_epoch != epoch) {
      // Something was removed while a memo closure ran: look the effect up again and go over
      // its sources from the start (those already up to date cost a comparison).
      epoch = rt.removal_epoch;
      node = rt.nodes.get(key);
      if (node == nullptr) return;
      i = 0;
    }
    const Link* const links = node->sources.data();
    if (links + i == std::to_address(node->sources.end())) break;
    const Link& link = links[i++];
    const Node* source = link.ptr;
    if (out_of_date(*source)) {
      source = source->state == NodeState::Check && !source->stale
                   ? refresh_node(hold, link.node, link.ptr)
                   : recompute_dirty(hold, link.node, link.ptr);
    }
    changed = source != nullptr && source->changed_at > ran_at;
  }
  if (rt.removal_epoch != epoch) {
    node = rt.nodes.get(key);
    if (node == nullptr) return;
  }
  if (!changed) {
    if (node->state == NodeState::Check) node->state = NodeState::Clean;
    return;
  }
  if (!node->effect || !node->cleanups.empty()) {
    hold.release();
    run_reaction(key);
    hold.retake();
    return;
  }
  run_effect_held(hold, key, node);
}

// Runs waves until the queue stays empty; one round of a flush. The runtime is held throughout
// and let go only around the code of effects, memos and clean-ups and the cap warning.
void drain_round() {
  Hold hold;
  Runtime& rt = hold.rt();
  ++rt.round_serial;
  for (;;) {
    if (rt.pending.empty()) return;
    std::swap(rt.wave, rt.pending);
    rt.wave_pos = 0;
    sort_wave(rt);
    while (rt.wave_pos < rt.wave.size()) {
      const NodeKey key = rt.wave[rt.wave_pos++];
      Node* node = rt.nodes.get(key);
      if (node == nullptr) continue;
      if (node->run_round != rt.round_serial) {
        node->run_round = rt.round_serial;
        node->run_count = 0;
      }
      const std::uint32_t count = ++node->run_count;
      if (count > kRunCap) {
        park_effect(rt, key);
        if (count == kRunCap + 1) {
          const std::source_location capped = node->location;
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
        if (node->effect && node->cleanups.empty()) {
          run_effect_held(hold, key, node);
        } else {
          hold.release();
          run_reaction(key);
          hold.retake();
        }
      } else if (node->state == NodeState::Check) {
        check_and_run(hold, key, node);
      }
    }
    rt.wave.clear();
    rt.wave_pos = 0;
  }
}

}  // namespace

void flush_sync() {
  {
    Borrow borrow;
    if (borrow->flushing) return;
    borrow->flushing = true;
  }
  for (unsigned round = 0;; ++round) {
    drain_round();

    // The turn-end phase runs with the flushing flag clear.
    std::vector<std::move_only_function<void()>> callbacks;
    std::vector<std::shared_ptr<std::function<void()>>> hooks;
    {
      Borrow borrow;
      Runtime& rt = borrow.rt();
      rt.flushing = false;
      rt.flush_pending = false;
      callbacks.swap(rt.turn_end_callbacks);
      if (!rt.after_flush_hooks.empty()) hooks = rt.after_flush_hooks;
    }
    for (auto& callback : callbacks) {
      auto f = std::move(callback);
      f();
    }
    for (const auto& hook : hooks) (*hook)();

    SchedulerRef scheduler;
    {
      Borrow borrow;
      Runtime& rt = borrow.rt();
      if (rt.pending.empty()) return;
      if (round + 1 < kMaxRounds) {
        rt.flushing = true;
        continue;
      }
      // Out of rounds: the effects still queued need a flush of their own, unless one has been
      // asked for already or an open batch will flush when it ends.
      if (rt.batch_depth == 0 && !rt.flush_pending) {
        rt.flush_pending = true;
        scheduler = rt.scheduler;
      }
    }
    vesk_log::warn("vesk_reactive",
                   "vesk-reactive: turn-end callbacks still scheduling work after {} rounds; "
                   "deferring the rest to the next turn",
                   kMaxRounds);
    call_scheduler(scheduler);
    return;
  }
}

void flush_now() {
  std::uint32_t saved;
  {
    Borrow borrow;
    saved = std::exchange(borrow->batch_depth, 0);
  }
  struct Restore {
    std::uint32_t saved;
    ~Restore() {
      if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
      Borrow borrow;
      borrow->batch_depth = saved;
    }
  } restore{saved};
  flush_sync();
}

namespace detail {

void batch_enter() {
  Borrow borrow;
  ++borrow->batch_depth;
}

void batch_leave() noexcept {
  if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  if (borrow->batch_depth > 0) --borrow->batch_depth;
}

void batch_finish() {
  {
    Borrow borrow;
    const Runtime& rt = borrow.rt();
    if (rt.batch_depth != 0 || rt.flushing) return;
    if (rt.pending.empty() && rt.turn_end_callbacks.empty()) return;
  }
  flush_sync();
}

}  // namespace detail

void at_turn_end(std::move_only_function<void()> f) {
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (rt.flushing || rt.batch_depth != 0) {
      rt.turn_end_callbacks.push_back(std::move(f));
      return;
    }
  }
  f();
}

void on_turn_end(std::function<void()> f) {
  auto hook = std::make_shared<std::function<void()>>(std::move(f));
  Borrow borrow;
  borrow->after_flush_hooks.push_back(std::move(hook));
}

void recover_from_panic() {
  std::vector<std::move_only_function<void()>> dropped;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    rt.flushing = false;
    rt.flush_pending = false;
    rt.batch_depth = 0;
    dropped.swap(rt.turn_end_callbacks);
    // Effects still queued, and those of the interrupted wave from the one that was being
    // handled on, would otherwise keep their queued flag and never be queued again.
    for (const NodeKey key : rt.pending) park_effect(rt, key);
    const std::size_t from = rt.wave_pos > 0 ? rt.wave_pos - 1 : 0;
    for (std::size_t i = from; i < rt.wave.size(); ++i) park_effect(rt, rt.wave[i]);
    rt.pending.clear();
    rt.wave.clear();
    rt.wave_pos = 0;
    rt.untracked_saves.clear();
    rt.reader_key = NodeKey{};
    t_runtime_cell.reader = nullptr;
    ++rt.removal_epoch;  // runs in progress restore the running reaction the slow way
    rt.current = rt.root;
  }
}

void install_scheduler(std::function<void()> scheduler) {
  SchedulerRef previous;
  auto fresh = std::make_shared<std::function<void()>>(std::move(scheduler));
  Borrow borrow;
  previous = std::exchange(borrow->scheduler, std::move(fresh));
}

}  // namespace vesk_reactive
