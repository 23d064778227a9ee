// The process-wide queue of delayed jobs behind on_main_delayed. Whichever platform timer fires
// first runs every due job armed on its thread, in deadline order (ties in arming order), and
// each job runs exactly once.
#pragma once

#include <vesk_reactive/posting.hpp>

#include <cstddef>
#include <cstdint>

namespace vesk_reactive::delayed {

// Queues `job` with the deadline now + `ms` (monotonic clock) under the calling thread's
// identity and returns its fire closure. Running the fire closure (on the main thread, after
// the delay) runs, one at a time and with the queue unlocked, its own job if still queued and
// every job armed on the running thread whose deadline is not later than the later of now and
// its own deadline, earliest first. A job's failure propagates out of the fire closure; the
// queue stays usable. Callable from any thread.
PostedJob arm(std::uint32_t ms, PostedJob job);

// Jobs armed and not yet run, across all threads (for inspection and tests).
std::size_t queued();

}  // namespace vesk_reactive::delayed
