// Helpers of the executor's checking steps: reading an expected colour, and whether every host
// that renders asynchronously has shown its pending frame. Main thread only.
#pragma once

#include <vesk_script_protocol/message.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_script {

// Red, green and blue of exactly "#rrggbb" (hexadecimal digits of either case); none for any
// other text.
std::optional<std::array<std::uint8_t, 3>> parse_hex_color(std::string_view text);

// None when no capture hold is pending; otherwise the retryable failure "waiting for a host's
// pending frame" that asks the runner to poll fast.
std::optional<vesk_script_protocol::Reply> hosts_settled();

}  // namespace vesk_script
