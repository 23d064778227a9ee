// Small vocabulary shared by the HTTP client's values: byte buffers, header lists, durations and
// wall-clock times, and the header look-up every layer uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_part_http {

using Bytes = std::vector<std::uint8_t>;
// Header pairs in the order they are sent or were received; names as written, duplicates kept.
using Headers = std::vector<std::pair<std::string, std::string>>;
using Duration = std::chrono::nanoseconds;
// A wall-clock instant; microseconds give a range of far more than any cookie needs.
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current wall-clock time.
WallTime wall_now();

// True when the two texts are equal under ASCII case folding.
bool equals_ignore_case(std::string_view a, std::string_view b);

// The value of the first header named `name` (ASCII case folded), or none.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

}  // namespace vesk_part_http
