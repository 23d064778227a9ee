// The caller's side of a request in flight: the response head with its streaming body, read
// piece by piece under back-pressure or collected whole, and the futures that wait for them
// (awaited in a task, or waited for by blocking the calling thread).
#pragma once

#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/request.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/waker.hpp>

#include <condition_variable>
#include <coroutine>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk_part_http::client {

class Flight;
class Client;

// A piece of the body, the error that ended it, or (none) its end.
using ChunkResult = std::optional<std::expected<Bytes, HttpError>>;

namespace detail {

// One result handed from whichever thread produces it to one waiting reader.
template <typename T>
struct ResultSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  vesk_async::Waker waker;
  bool closed = false;

  void deliver(T&& result) {
    vesk_async::Waker to_wake;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      value.emplace(std::move(result));
      closed = true;
      to_wake = std::move(waker);
    }
    changed.notify_all();
    to_wake.wake();
  }
  void drop() {
    vesk_async::Waker to_wake;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      closed = true;
      to_wake = std::move(waker);
    }
    changed.notify_all();
    to_wake.wake();
  }
  // The result when it is there (a dropped sender gives Cancelled); else stores the waker.
  std::optional<T> poll(const vesk_async::Waker* next) {
    std::lock_guard lock(mutex);
    if (value) return take();
    if (closed) return T(std::unexpected(HttpError::cancelled()));
    if (next) waker = *next;
    return std::nullopt;
  }
  // As poll, moving the result straight into `out`; false while there is none yet.
  bool poll_into(std::optional<T>& out, const vesk_async::Waker* next) {
    std::lock_guard lock(mutex);
    if (value) {
      out.emplace(std::move(*value));
      value.reset();
      return true;
    }
    if (closed) {
      out.emplace(std::unexpected(HttpError::cancelled()));
      return true;
    }
    if (next) waker = *next;
    return false;
  }
  T wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return closed; });
    if (!value) return T(std::unexpected(HttpError::cancelled()));
    T out = std::move(*value);
    value.reset();
    return out;
  }
  std::optional<T> take() {
    std::optional<T> out;
    out.emplace(std::move(*value));
    value.reset();
    return out;
  }
};

// Awaits a slot in a task; a dropped future cancels its flight.
template <typename T>
class SlotFuture {
 public:
  SlotFuture(std::shared_ptr<Flight> flight, std::shared_ptr<ResultSlot<T>> slot)
      : flight_(std::move(flight)), slot_(std::move(slot)) {}
  SlotFuture(SlotFuture&&) noexcept = default;
  SlotFuture& operator=(SlotFuture&&) = delete;
  ~SlotFuture() { abandon(); }

  // Blocks the calling thread until the result is there.
  T wait() && {
    T result = slot_->wait();
    completed_ = true;
    return result;
  }
  bool await_ready() { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    vesk_async::Waker waker = vesk_async::current_waker(handle);
    return !slot_->poll_into(result_, &waker);
  }
  T await_resume() {
    if (!result_) slot_->poll_into(result_, nullptr);
    completed_ = true;
    if (!result_) return T(std::unexpected(HttpError::cancelled()));
    return std::move(*result_);
  }
  const std::shared_ptr<Flight>& flight() const { return flight_; }
  // One step without waiting, for awaitables that wait on more than this future with one waker:
  // the result when it is there, else none and `waker` is woken when it comes.
  std::optional<T> poll(const vesk_async::Waker& waker) {
    std::optional<T> polled = slot_->poll(&waker);
    if (polled) completed_ = true;
    return polled;
  }

 private:
  void abandon();
  std::shared_ptr<Flight> flight_;
  std::shared_ptr<ResultSlot<T>> slot_;
  std::optional<T> result_;
  bool completed_ = false;
};

void cancel_flight(const std::shared_ptr<Flight>& flight);

template <typename T>
void SlotFuture<T>::abandon() {
  if (!slot_ || completed_) return;
  completed_ = true;
  cancel_flight(flight_);
}

}  // namespace detail

// A weak handle that cancels a request without keeping it alive.
class InFlight {
 public:
  explicit InFlight(std::weak_ptr<Flight> flight) : flight_(std::move(flight)) {}
  void cancel() const;

 private:
  std::weak_ptr<Flight> flight_;
};

class Body;

// Awaits the next piece of a body in a task (co_await the value returned by `next_chunk`). It
// resolves only once a piece, an error or the body's end is there: a task resumed before that
// waits on.
class NextChunk {
 public:
  explicit NextChunk(Body& body);
  auto operator co_await() && { return std::move(reader_).operator co_await(); }

 private:
  vesk_async::Task<ChunkResult> reader_;
};

class Body {
 public:
  explicit Body(std::shared_ptr<Flight> flight) : flight_(std::move(flight)) {}
  Body(Body&& other) noexcept
      : flight_(std::move(other.flight_)), handed_over_(other.handed_over_) {
    other.handed_over_ = true;
  }
  Body& operator=(Body&&) = delete;
  // Dropped before its end was read, the body cancels the request.
  ~Body();

  NextChunk next_chunk() { return NextChunk(*this); }
  // The next piece, the error, or the end, waiting by blocking the calling thread.
  ChunkResult next_blocking();
  // One step without waiting: none while nothing is there yet (the waker, when given, is woken
  // when something is).
  std::optional<ChunkResult> poll_next(const vesk_async::Waker* waker);

  std::optional<std::uint64_t> expected_length() const;
  std::uint64_t received() const;
  std::optional<Metrics> metrics() const;
  void pause();
  void resume();
  InFlight in_flight() const { return InFlight(flight_); }
  std::string debug() const;

 private:
  friend class Streaming;
  friend class Client;
  std::shared_ptr<Flight> flight_;
  bool handed_over_ = false;
};

using Fetching = detail::SlotFuture<std::expected<Response, HttpError>>;

class Streaming {
 public:
  Streaming(Head head, Body body) : head(std::move(head)), body(std::move(body)) {}
  Head head;
  Body body;

  std::optional<std::string> header(std::string_view name) const {
    return find_header(head.headers, name);
  }
  Body into_body() && { return std::move(body); }
  // Gathers the whole body into a Response.
  Fetching collect_future() &&;
  // Gathers the whole body; `callback` gets the Response or the error once, on whichever
  // thread ends the body.
  void collect_async(std::move_only_function<void(std::expected<Response, HttpError>)> callback) &&;
};

using Sending = detail::SlotFuture<std::expected<Streaming, HttpError>>;

}  // namespace vesk_part_http::client
