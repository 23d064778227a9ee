// The process-wide clock in which display frames, events and gesture samples are stamped.
#pragma once

namespace vesk_spec {

// Seconds on the monotonic clock since the first call of this function in the process (so the
// first call answers about 0). Any thread.
double frame_timestamp();

}  // namespace vesk_spec
