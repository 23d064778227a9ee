// Test support: runs a body on a new thread, so it starts with a fresh per-thread runtime (no
// scheduler, hooks or state left over from another test), and rethrows what the body threw.
#pragma once

#include <exception>
#include <thread>
#include <utility>

namespace vesk_reactive::testing {

template <typename Body>
void on_fresh_thread(Body&& body) {
  std::exception_ptr failure;
  std::thread([&] {
    try {
      std::forward<Body>(body)();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vesk_reactive::testing
