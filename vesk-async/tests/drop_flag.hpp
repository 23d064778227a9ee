// What the task tests hold in a coroutine to see it destroyed.
#pragma once

#include <vesk_async/oneshot.hpp>
#include <vesk_async/task.hpp>

#include <utility>

namespace vesk_async::test_support {

// Sets its flag when destroyed (the coroutine frame that owns it is gone).
struct Flag {
  bool* destroyed;
  explicit Flag(bool* target) : destroyed(target) {}
  Flag(Flag&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
  ~Flag() {
    if (destroyed) *destroyed = true;
  }
};

// Holds the flag until aborted (`never` is never sent).
inline Task<void> hold_until_aborted(Flag flag, Oneshot<void>& never) {
  co_await never;
  (void)flag;
}

}  // namespace vesk_async::test_support
