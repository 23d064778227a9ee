// Switches a test run sets for the whole process: reduced motion and fast animations, so that
// screenshots and timings do not depend on the machine's settings.
#pragma once

namespace vesk_core::testing {

// True when VESK_TEST_FAST or VESK_REDUCE_MOTION is exactly "1"; read once per process, at the
// first call from any thread.
bool forced_reduce_motion();
// True when motion is forced off, else the thread's last reduce-motion value read from the
// toolkit.
bool fast_animations();

}  // namespace vesk_core::testing
