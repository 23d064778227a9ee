#include "vesk_spec/frame_timestamp.hpp"

#include <chrono>

namespace vesk_spec {

double frame_timestamp() {
  using Clock = std::chrono::steady_clock;
  // The origin: fixed, thread-safely, by the first call in the process.
  static const Clock::time_point origin = Clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  return static_cast<double>(seconds.count()) +
         static_cast<double>((elapsed - seconds).count()) / 1e9;
}

}  // namespace vesk_spec
