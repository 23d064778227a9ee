// Blocking work from a task: spawn_blocking runs a closure on the blocking pool and hands its
// result back through a one-shot, as std::expected<R, BlockingError>.
#pragma once

#include <vesk_async/blocking_pool.hpp>
#include <vesk_async/oneshot.hpp>
#include <vesk_async/task.hpp>

#include <fmt/core.h>

#include <cstdint>
#include <exception>
#include <expected>
#include <string_view>
#include <type_traits>

namespace vesk_async {

enum class BlockingError : std::uint8_t {
  Panicked,  // "the blocking job panicked"
  NeverRan,  // "the blocking job never ran: no pool thread could start"
};

std::string_view to_string(BlockingError error);

namespace detail {

void log_blocking_failure(std::string_view what);

template <typename R>
Task<std::expected<R, BlockingError>> await_blocking(
    Oneshot<std::expected<R, BlockingError>> receiver) {
  auto delivered = co_await receiver;
  if (!delivered) co_return std::unexpected(BlockingError::NeverRan);
  co_return std::move(*delivered);
}

}  // namespace detail

// Queues `work` on `pool` at once (or, with blocking_inline() set, runs it on the calling thread
// before returning) and returns a task that yields its result: the value, Panicked when it threw
// (the failure is logged), or NeverRan when no pool thread could start to run it. Await the task
// from a task; dropping it unawaited lets the work run anyway.
template <typename F>
requires std::is_invocable_v<F&> Task<std::expected<std::invoke_result_t<F&>, BlockingError>>
spawn_blocking(blocking_pool::Pool& pool, F work) {
  using R = std::invoke_result_t<F&>;
  using Out = std::expected<R, BlockingError>;
  auto [deliver, receiver] = oneshot<Out>();
  blocking_pool::Job job = [work = std::move(work), deliver = std::move(deliver)]() mutable {
    Out out{std::unexpect, BlockingError::Panicked};
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        out = Out();
      } else {
        out = Out(work());
      }
    } catch (const std::exception& failure) {
      detail::log_blocking_failure(failure.what());
    } catch (...) {
      detail::log_blocking_failure("<non-string panic>");
    }
    std::move(deliver).send(std::move(out));
  };
  if (blocking_inline()) {
    job();
  } else {
    pool.submit(std::move(job));
  }
  return detail::await_blocking<R>(std::move(receiver));
}

// spawn_blocking on the process-wide pool.
template <typename F>
requires std::is_invocable_v<F&> Task<std::expected<std::invoke_result_t<F&>, BlockingError>>
spawn_blocking(F work) {
  return spawn_blocking(blocking_pool::pool(), std::move(work));
}

}  // namespace vesk_async

template <>
struct fmt::formatter<vesk_async::BlockingError> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(vesk_async::BlockingError error, Context& context) const {
    return fmt::formatter<std::string_view>::format(vesk_async::to_string(error), context);
  }
};
