// Flushing the queued effects in rounds (each drained by drain_round), batching, end-of-turn work,
// the flush scheduler and the reset after a contained failure.
#include "runtime_internal.hpp"

#include <vesk_reactive/flush.hpp>

#include <vesk_log/log.hpp>

#include <algorithm>

namespace vesk_reactive {

namespace {

constexpr unsigned kMaxRounds = 8;

// The turn-end phase of round `round` of a flush, with the flushing flag clear: the turn-end
// callbacks, then the after-flush hooks. Answers whether another round follows (the flushing
// flag then set again); when the rounds are used up, effects still queued wait for a flush of
// their own.
[[gnu::noinline]] bool turn_end_phase(unsigned round) {
  std::vector<std::move_only_function<void()>> callbacks;
  std::vector<std::shared_ptr<std::function<void()>>> hooks;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    callbacks.swap(rt.turn_end_callbacks);
    rt.turn_end_work = !rt.after_flush_hooks.empty();
    if (rt.turn_end_work) hooks = rt.after_flush_hooks;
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
    if (rt.pending.empty()) return false;
    if (round + 1 < kMaxRounds) {
      rt.flushing = true;
      return true;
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
  return false;
}

// The rest of a flush whose round `round` has been drained and left turn-end work or queued
// effects (see drain_round): the turn-end phase and the rounds after it.
[[gnu::noinline]] void flush_rest(unsigned round) {
  for (;; ++round) {
    bool next_round = false;
    {
      // The turn-end phase runs with the flushing flag clear.
      Borrow borrow;
      Runtime& rt = borrow.rt();
      rt.flushing = false;
      rt.flush_pending = false;
      if (!rt.turn_end_work) {
        // No turn-end work: the round is the flush's last unless effects are still queued.
        if (rt.pending.empty()) return;
        if (round + 1 < kMaxRounds) {
          rt.flushing = true;
          next_round = true;
        }
      }
    }
    if (!next_round && !turn_end_phase(round)) return;
    if (drain_round(false)) return;
  }
}

// The flush that flush_sync found something to do for (the runtime free, no flush running, work
// queued), or that must decide itself (the runtime taken or not yet there). Out of line, so that
// the test for nothing to do needs no frame of its own.
[[gnu::noinline]] void flush_begin() {
  const RuntimeCell& cell = t_runtime_cell;
  if (Runtime* rt = cell.runtime; rt != nullptr && cell.core != nullptr) [[likely]] {
    rt->flushing = true;
    if (drain_round(false)) return;
  } else if (drain_round(true)) {
    // The first round begins the flush (and ends it when nothing is left to do).
    return;
  }
  flush_rest(0);
}

}  // namespace

void flush_after_lone(LoneEnd end) {
  if (end == LoneEnd::More && drain_round(false)) return;
  flush_rest(0);
}

void flush_sync() {
  // The common cases without taking the runtime: nothing is queued (a flush would end at once), a
  // flush is running already, or one effect is queued and there is no turn-end work; else the
  // flush begins on the general path.
  // The runtime is there and free exactly when the cell's core is set (to the runtime).
  const RuntimeCell& cell = t_runtime_cell;
  if (RuntimeCore* const core = cell.core; core != nullptr) [[likely]] {
    Runtime* const rt = static_cast<Runtime*>(core);
    if (rt->flushing_or_turn_end_work()) {
      if (rt->flushing) return;
    } else {
      const Runtime::Queued* const first = rt->pending.begin();
      if (rt->pending.end() == first) {
        rt->flush_pending = false;
        return;
      }
      if (rt->pending.end() == first + 1) {
        rt->flushing = true;
        flush_lone(*rt);
        return;
      }
    }
  }
  flush_begin();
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
      rt.turn_end_work = true;
      return;
    }
  }
  f();
}

void on_turn_end(std::function<void()> f) {
  auto hook = std::make_shared<std::function<void()>>(std::move(f));
  Borrow borrow;
  borrow->after_flush_hooks.push_back(std::move(hook));
  borrow->turn_end_work = true;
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
    rt.turn_end_work = !rt.after_flush_hooks.empty();
    // Effects still queued, and those of the interrupted wave from the one that was being
    // handled on, would otherwise keep their queued flag and never be queued again.
    for (const Runtime::Queued& entry : rt.pending) park_effect(rt, entry.key);
    const Runtime::Queued* const first = rt.wave.data();
    const Runtime::Queued* const last = first + rt.wave.size();
    const Runtime::Queued* from = rt.wave_next;
    if (from == nullptr) from = first;  // no wave has run yet
    if (from != first) --from;          // the one being run
    for (const Runtime::Queued* entry = from; entry != last; ++entry) park_effect(rt, entry->key);
    rt.pending.clear();
    rt.pending_unordered = false;
    rt.pending_last_rank = 0;
    rt.wave.clear();
    rt.wave_next = rt.wave.data();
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
  borrow->has_scheduler = true;
}

}  // namespace vesk_reactive
