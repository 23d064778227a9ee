// Memory sizes in automation steps: a byte count written as a plain integer or as a short text
// with a decimal or power-of-two unit ("500MB", "1G", "512MiB").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_script_protocol::memory {

struct MemorySize {
  std::uint64_t bytes = 0;
  bool operator==(const MemorySize&) const = default;
};

// The byte count of a size text, or none when the text is not a whole number of bytes within
// 64 bits in the size grammar (number, optional fraction, optional unit; case-blind units).
std::optional<std::uint64_t> parse(std::string_view text);

}  // namespace vesk_script_protocol::memory
