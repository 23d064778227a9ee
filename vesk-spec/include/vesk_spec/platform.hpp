// The process-level interface of a back end: entering its run loop, posting work to the main
// queue now or after a delay, and the user's preferred languages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_spec {

class Toolkit;
struct WindowOptions;

class Platform {
 public:
  // A closure run once on the main thread; it may be handed between threads.
  using Job = std::move_only_function<void()>;
  // Called once inside the run loop with the back-end value, the first window's content view
  // and its content size, before native events are processed.
  using Start = std::move_only_function<void(std::unique_ptr<Toolkit>, View, vesk_geometry::Size)>;

  virtual ~Platform() = default;

  // Enters the run loop on the main thread: makes the first window from `options`, calls
  // `start` once, and returns only when the loop ends.
  virtual void run(std::unique_ptr<Toolkit> toolkit, const WindowOptions& options, Start start) = 0;
  // Runs the job on the main thread in a later turn, in posting order. Any thread.
  virtual void post(Job job) = 0;
  // Runs the job on the main thread no earlier than `delay_ms` after the call. Any thread.
  virtual void post_delayed(std::uint32_t delay_ms, Job job) = 0;
  // The user's preferred languages, most preferred first.
  virtual std::vector<std::string> locale_hints() = 0;
};

// A posting delay converted exactly: whole seconds times 10^9 plus the remaining milliseconds
// times 10^6 nanoseconds.
constexpr std::chrono::nanoseconds post_delay(std::uint32_t delay_ms) {
  const std::uint64_t seconds = delay_ms / 1000;
  const std::uint64_t millis = delay_ms % 1000;
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(seconds * 1'000'000'000ULL + millis * 1'000'000ULL));
}

}  // namespace vesk_spec
