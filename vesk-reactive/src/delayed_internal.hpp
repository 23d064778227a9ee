// Private to the library and its tests: the clock the delayed-job queue reads, which a test can
// replace to set the time by hand instead of waiting for it.
#pragma once

#include <chrono>

namespace vesk_reactive::delayed::detail {

using ClockReading = std::chrono::steady_clock::time_point (*)();

// Makes the queue read deadlines and firing times from `clock` (nullptr: the steady clock again).
// Only for tests, with no job being armed or fired at the same time.
void set_clock_for_testing(ClockReading clock);

}  // namespace vesk_reactive::delayed::detail
