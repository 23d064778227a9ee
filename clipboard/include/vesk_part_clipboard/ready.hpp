// A future that is already complete when it is returned: platform services that answer at once
// still hand out futures, so that callers treat them like the asynchronous ones.
#pragma once

#include <coroutine>
#include <utility>

namespace vesk_part_clipboard {

template <typename T>
class Ready {
 public:
  explicit Ready(T value) : value_(std::move(value)) {}

  // Awaiting never suspends.
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  T await_resume() { return std::move(value_); }

  // The result, for callers outside a coroutine.
  T get() && { return std::move(value_); }
  const T& peek() const& { return value_; }

 private:
  T value_;
};

}  // namespace vesk_part_clipboard
