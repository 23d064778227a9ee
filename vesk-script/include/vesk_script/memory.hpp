// Memory sampling: the process's physical footprint as a reply to `memory_usage`, with an
// optional limit the footprint must not exceed, and as the sample carried by watch lines.
#pragma once

#include <vesk_script_protocol/message.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vesk_script::memory {

// The name of the figure every sample reports.
inline constexpr std::string_view kMetric = "physical_footprint";

// Reads the footprint in bytes; none when it cannot be read.
using FootprintSource = std::function<std::optional<std::uint64_t>()>;

// The footprint as the application runtime reports it. Any thread.
std::optional<std::uint64_t> footprint();

// The reply to `memory_usage` with the current footprint and an optional limit in bytes: `data`
// holds {bytes, limit_bytes, message, metric} and `memory_sample` the reading; it fails (not
// retryable) when the footprint exceeds the limit or cannot be read. Logs the message at Info.
// Any thread.
vesk_script_protocol::Reply sample(std::optional<std::uint64_t> limit);
// The same for a given footprint reading.
vesk_script_protocol::Reply sample_of(std::optional<std::uint64_t> footprint_bytes,
                                      std::optional<std::uint64_t> limit);

// The current footprint as a sample.
vesk_script_protocol::MemorySample reading();

}  // namespace vesk_script::memory
