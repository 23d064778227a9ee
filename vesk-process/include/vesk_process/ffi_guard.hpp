// The guard around native callbacks: a failure (exception) inside a callback that the operating
// system or a C library calls is caught at that boundary, logged, answered with the call site's
// fallback, and never travels into the C caller.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <functional>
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
// Logs the contained failure at Error level (target "vesk_process::ffi_guard") and runs the
// recovery function. Never throws.
void contained(std::exception_ptr failure) noexcept;
}  // namespace detail

// Runs `body` on the calling thread and returns its result, dropping `fallback`. When `body`
// throws, the failure is logged as "panic contained at an FFI boundary: {message}" (the
// exception's text, or "<non-string panic>" when it carries none), the recovery function runs,
// and `fallback` is returned. Thread cancellation is the one unwind that passes through.
template <typename T, typename Body>
T contain(T fallback, Body&& body) {
  try {
    return std::invoke(std::forward<Body>(body));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    detail::contained(std::current_exception());
  }
  return fallback;
}

// The form for callbacks without a result: the fallback is doing nothing.
template <typename Body>
requires std::is_void_v<std::invoke_result_t<Body>>
void contain(Body&& body) {
  try {
    std::invoke(std::forward<Body>(body));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    detail::contained(std::current_exception());
  }
}

}  // namespace vesk_process::ffi_guard
