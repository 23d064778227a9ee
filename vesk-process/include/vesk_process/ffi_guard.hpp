// The guard around native callbacks: a failure (exception) inside a callback that the operating
// system or a C library calls is caught at that boundary, logged, answered with the call site's
// fallback, and never travels into the C caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_process::ffi_guard {

// Installs the function run after each contained failure (the launcher installs the reactive
// runtime's recovery). Only the first call in a process has an effect; later ones are dropped.
// Any thread may call it.
void set_recovery(std::function<void()> recovery);

// True once a recovery function is installed.
bool has_recovery();

namespace detail {
// Runs `call(context)` on this thread. Returns true when it returned; when it threw, logs the
// failure at Error level (target "vesk_process::ffi_guard"), runs the recovery function and
// returns false. Thread cancellation passes through.
bool run_guarded(void (*call)(void*), void* context);
}  // namespace detail

// Runs `body` on the calling thread and returns its result, dropping `fallback`. When `body`
// throws, the failure is logged as "panic contained at an FFI boundary: {message}" (the
// exception's text, or "<non-string panic>" when it carries none), the recovery function runs,
// and `fallback` is returned.
template <typename T, typename Body>
T contain(T fallback, Body&& body) {
  struct Call {
    Body& body;
    std::optional<T> result;
  } call{body, std::nullopt};
  const bool returned = detail::run_guarded(
      [](void* context) {
        Call& self = *static_cast<Call*>(context);
        self.result.emplace(std::invoke(std::forward<Body>(self.body)));
      },
      &call);
  if (returned) return std::move(*call.result);
  return fallback;
}

// The form for callbacks without a result: the fallback is doing nothing.
template <typename Body>
requires std::is_void_v<std::invoke_result_t<Body>>
void contain(Body&& body) {
  using Target = std::remove_reference_t<Body>;
  detail::run_guarded(
      [](void* context) { std::invoke(std::forward<Body>(*static_cast<Target*>(context))); },
      const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

}  // namespace vesk_process::ffi_guard
