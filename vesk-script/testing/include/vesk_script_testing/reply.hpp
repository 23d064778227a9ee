// Reading the automation server's replies in end-to-end tests: members of a JSON object, the
// success flag, and screenshots (base64 PNG) decoded to RGBA with libpng, a reader independent
// of the code under test.
#pragma once

#include <vesk_script_protocol/json_value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_script_testing {

// The member `key` of a JSON object; none when absent or `object` is no object.
std::optional<vesk_script_protocol::JsonValue> member(const vesk_script_protocol::JsonValue& object,
                                                      std::string_view key);
// The member `key` when it is a string, else empty.
std::string member_text(const vesk_script_protocol::JsonValue& object, std::string_view key);
// Whether the reply's "ok" is true.
bool ok(const vesk_script_protocol::JsonValue& reply);

// Base64 without checks: characters outside the alphabet (padding, line breaks) are skipped.
std::vector<std::uint8_t> from_base64(std::string_view text);

// An image as 8-bit RGBA, row by row from the top.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // Red, green and blue of the pixel at column x, row y (inside the picture).
  std::array<std::uint8_t, 3> at(std::size_t x, std::size_t y) const;
};

// The PNG file decoded; the error is libpng's message.
std::expected<Picture, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace vesk_script_testing
