// Draining queued effects: the end-of-turn flush with its rounds, waves and limits, batching,
// work at the end of a turn, the flush scheduler hook and the reset after a contained failure.
#pragma once

#include <vesk_reactive/runtime.hpp>

#include <functional>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

// Runs the queued effects now, in waves ordered by priority, scope depth and age, then the
// turn-end callbacks and after-flush hooks; repeats for at most 8 rounds. A nested call (from an
// effect) returns at once.
void flush_sync();

// flush_sync with the batch depth set to 0 for its duration.
void flush_now();

namespace detail {
void batch_enter();
void batch_leave() noexcept;
void batch_finish();

struct BatchGuard {
  BatchGuard() { batch_enter(); }
  BatchGuard(const BatchGuard&) = delete;
  BatchGuard& operator=(const BatchGuard&) = delete;
  ~BatchGuard() { batch_leave(); }
};
}  // namespace detail

// Runs `f` with writes batched: they mark their dependants at once but ask for no flush; the
// outermost batch flushes synchronously when it ends (unless a flush is already running). When
// `f` fails the depth is restored and nothing is flushed.
template <typename F>
decltype(auto) batch(F&& f) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    {
      detail::BatchGuard guard;
      std::forward<F>(f)();
    }
    detail::batch_finish();
  } else {
    R result = [&]() -> R {
      detail::BatchGuard guard;
      return std::forward<F>(f)();
    }();
    detail::batch_finish();
    return result;
  }
}

// Runs `f` at once when no flush or batch is open, otherwise once at the end of the current
// round (or of the flush that the outermost batch starts).
void at_turn_end(std::move_only_function<void()> f);

// Registers `f` to run after every drained round of every later flush, for the life of the
// thread's runtime.
void on_turn_end(std::function<void()> f);

// Resets the runtime after a contained failure: no flush or batch open, no queued effects, no
// running reaction, the root scope current. Effects that were queued or taken into the
// interrupted wave run again on the next change of what they read.
void recover_from_panic();

// Installs the thread's flush scheduler: called (with the runtime released) when a write needs a
// flush; it must arrange one later call of flush_sync. Replaces the previous one.
void install_scheduler(std::function<void()> scheduler);

}  // namespace vesk_reactive
