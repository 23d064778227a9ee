// The time source of the client's traffic counters: monotonic time since the process-wide start
// instant, which is fixed on first use.
#pragma once

#include <vesk_part_http/types.hpp>

namespace vesk_part_http::statistics {

// The monotonic time elapsed since the first call of this function (or of RealClock::now).
Duration now();

}  // namespace vesk_part_http::statistics
