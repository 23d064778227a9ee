// One-shot hand-off: exactly one result travels from whatever thread produces it to the task
// that awaits it. The producer holds the sending half, Deliver<T>; the task holds the receiving
// half, Oneshot<T>, and co_awaits it for std::expected<T, Dropped>.
//
// How it wakes the task: awaiting a Oneshot whose value has not come stores the running task's
// waker in the shared slot (only the latest poll's waker is kept). Deliver::send, or dropping an
// unsent Deliver, marks the slot done and wakes that waker after unlocking the slot; the waker
// posts the resume to the task's executor, so the awaiting task continues on its own (main)
// thread, never on the delivering one. Use: `auto [tx, rx] = vesk_async::oneshot<int>();`, move
// `tx` to the worker, which ends with `std::move(tx).send(42)`; the task does `auto r = co_await
// rx;`.
#pragma once

#include <vesk_async/waker.hpp>

#include <fmt/core.h>

#include <coroutine>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_async {

// The only failure a receiver sees: the sending half went away without sending, or the value
// was already taken.
struct Dropped {
  friend bool operator==(Dropped, Dropped) = default;
};

// "the completion was dropped before it delivered"
std::string_view to_string(Dropped);

namespace detail {

[[noreturn]] void fail_send_twice();
[[noreturn]] void fail_moved_receiver();

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The state both halves share: one heap block, one mutex (no poisoned state: std::mutex has
// none, so a thread that failed while holding it leaves the contents as they were).
template <typename T>
struct Slot {
  std::mutex mutex;
  std::optional<Stored<T>> value;
  Waker waker;
  bool done = false;

  // Store, mark done, take the waker, unlock, then wake.
  void complete(std::optional<Stored<T>> sent) {
    Waker to_wake;
    {
      std::lock_guard lock(mutex);
      if (sent) {
        value.reset();
        value.emplace(std::move(*sent));
      }
      done = true;
      to_wake = std::exchange(waker, Waker());
    }
    to_wake.wake();
  }
};

}  // namespace detail

template <typename T>
class Oneshot;

// The sending half. Move it to any thread (T must be safe to hand between threads). It completes
// its receiver once: with send, or with Dropped when it is destroyed unsent.
template <typename T>
class Deliver {
 public:
  Deliver(Deliver&&) noexcept = default;
  Deliver& operator=(Deliver&& other) noexcept {
    if (this != &other) {
      abandon();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Deliver(const Deliver&) = delete;
  Deliver& operator=(const Deliver&) = delete;
  ~Deliver() { abandon(); }

  // Completes the receiver with `value` and consumes this half. Never fails, blocks only on the
  // slot's mutex and does not say whether the receiver still exists. Fatal on a half that was
  // already sent or moved from.
  template <typename U = T>
  requires(!std::is_void_v<T> &&
           std::is_constructible_v<detail::Stored<T>, U&&>) void send(U&& value) && {
    complete(std::optional<detail::Stored<T>>(std::in_place, std::forward<U>(value)));
  }
  void send() && requires std::is_void_v<T> {
    complete(std::optional<detail::Stored<T>>(std::in_place));
  }

  // False once this half was sent or moved from.
  bool pending() const noexcept { return slot_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<Deliver<U>, Oneshot<U>> oneshot();

  explicit Deliver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}

  void complete(std::optional<detail::Stored<T>> value) {
    if (!slot_) detail::fail_send_twice();
    std::shared_ptr<detail::Slot<T>> slot = std::move(slot_);
    slot->complete(std::move(value));
  }

  void abandon() noexcept {
    if (std::shared_ptr<detail::Slot<T>> slot = std::move(slot_)) slot->complete(std::nullopt);
  }

  std::shared_ptr<detail::Slot<T>> slot_;
};

// The receiving half: awaitable (once) by a task, or polled by hand. No drop action of its own.
template <typename T>
class Oneshot {
 public:
  using Result = std::expected<T, Dropped>;

  Oneshot(Oneshot&&) noexcept = default;
  Oneshot& operator=(Oneshot&&) noexcept = default;
  Oneshot(const Oneshot&) = delete;
  Oneshot& operator=(const Oneshot&) = delete;

  // Polling or awaiting a moved-from receiver is fatal.
  // Ready with the value, ready with Dropped (sender gone, or value already taken), or nothing
  // (pending): then `waker` replaces whatever waker the slot held and is woken on completion.
  std::optional<Result> poll(const Waker& waker) {
    Waker replaced;
    std::optional<Result> ready;
    {
      std::lock_guard lock(slot().mutex);
      ready = take_locked();
      if (!ready) replaced = std::exchange(slot_->waker, waker);
    }
    return ready;
  }

  // True when a poll would be ready now.
  bool is_done() const {
    std::lock_guard lock(slot().mutex);
    return slot_->done;
  }

  struct Awaiter {
    Oneshot& receiver;
    std::optional<Result> result;

    bool await_ready() {
      std::lock_guard lock(receiver.slot().mutex);
      result = receiver.take_locked();
      return result.has_value();
    }
    bool await_suspend(std::coroutine_handle<> handle) {
      result = receiver.poll(current_waker(handle));
      return !result.has_value();
    }
    Result await_resume() {
      if (!result) {
        std::lock_guard lock(receiver.slot_->mutex);
        result = receiver.take_locked();
      }
      // Only a completed slot wakes its task, so a result is there; a hand-made resume without
      // one reads as Dropped.
      if (!result) return std::unexpected(Dropped{});
      return std::move(*result);
    }
  };

  Awaiter operator co_await() & noexcept { return Awaiter{*this, std::nullopt}; }
  Awaiter operator co_await() && noexcept { return Awaiter{*this, std::nullopt}; }

 private:
  template <typename U>
  friend std::pair<Deliver<U>, Oneshot<U>> oneshot();

  explicit Oneshot(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}

  detail::Slot<T>& slot() const {
    if (!slot_) detail::fail_moved_receiver();
    return *slot_;
  }

  // The value is checked before `done`, so a sent value is always delivered.
  std::optional<Result> take_locked() {
    if (slot_->value) {
      std::optional<detail::Stored<T>> taken = std::exchange(slot_->value, std::nullopt);
      if constexpr (std::is_void_v<T>) {
        return std::optional<Result>(std::in_place);
      } else {
        return std::optional<Result>(std::in_place, std::move(*taken));
      }
    }
    if (slot_->done) return std::optional<Result>(std::in_place, std::unexpect);
    return std::nullopt;
  }

  std::shared_ptr<detail::Slot<T>> slot_;
};

// A fresh pair over one slot (no value, no waker, not done).
template <typename T>
std::pair<Deliver<T>, Oneshot<T>> oneshot() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {Deliver<T>(slot), Oneshot<T>(slot)};
}

}  // namespace vesk_async

template <>
struct fmt::formatter<vesk_async::Dropped> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(vesk_async::Dropped dropped, Context& context) const {
    return fmt::formatter<std::string_view>::format(vesk_async::to_string(dropped), context);
  }
};
