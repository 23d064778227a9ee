// The request policy of a WebDAV client: time-outs, body limits, admission flags and the retry
// schedule with its jittered exponential delays, and the reading of Retry-After values.
#pragma once

#include <vesk_webdav/error.hpp>

#include <vesk_part_http/types.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_webdav::policy {

using namespace std::chrono_literals;

struct Retry {
  Duration base_delay = 500ms;
  Duration max_delay = 15s;
  // Total time of one exchange within which a further attempt may still begin.
  Duration budget = 120s;
  std::uint64_t seed = 0;
  // Attempts of one exchange, the first included.
  std::uint8_t max_attempts = 3;

  // The defaults, seeded from the real clock.
  static Retry defaults();
  // The wait before the next attempt after `attempt` attempts; none when no further attempt is
  // allowed (attempts used up, or a wait longer than max_delay). Lies between half the capped
  // exponential delay and all of it, raised to `retry_after`.
  std::optional<Duration> delay(std::uint8_t attempt, std::optional<Duration> retry_after,
                                std::uint64_t salt) const;
};

struct Policy {
  // Inactivity time-out of each request.
  Duration request_timeout = 30s;
  // Overall time-out of one attempt.
  Duration transfer_timeout = 90s;
  Retry retry;
  std::uint64_t max_response_bytes = 8388608;
  std::uint64_t max_request_bytes = 8388608;
  bool allow_constrained = false;
  bool allow_expensive = false;

  // The defaults, with Retry::defaults().
  static Policy defaults();
};

// The delay a Retry-After value asks for at `now`: decimal seconds (one leading "+" allowed) or
// an HTTP date (zero when past); none when absent or unreadable. Saturates at the largest
// duration.
std::optional<Duration> retry_after(std::optional<std::string_view> value,
                                    vesk_part_http::WallTime now);
// The current system time.
vesk_part_http::WallTime wall_now();

}  // namespace vesk_webdav::policy
