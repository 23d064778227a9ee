// A small PNG reader for screenshots: the chunk walk, one pixel read by inflating only the rows
// up to it, whole-image decoding, and the raw deflate decoder behind them. Non-interlaced grey,
// grey with alpha, RGB and RGBA images of 8 or 16 bits per sample; no checksum is checked. Pure
// functions; failures are messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_script::png {

// The most pixels an image may have to be decoded or read from (about 67 million: far above
// any screen, far below what the sizes in the header allow).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

// Red, green, blue, alpha.
using Rgba = std::array<std::uint8_t, 4>;

struct Png {
  std::vector<std::uint8_t> idat;  // every IDAT chunk's data in file order, zlib-wrapped
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t channels = 0;          // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::size_t bytes_per_sample = 0;  // 1 or 2

  // Walks the chunks; the image or the reason it cannot be read.
  static std::expected<Png, std::string> read(std::span<const std::uint8_t> bytes);
  // The pixel at column x, row y from the top-left; none outside the image.
  static std::expected<std::optional<Rgba>, std::string> pixel(const Png& png, std::size_t x,
                                                               std::size_t y);
  // One pixel's stored samples as RGBA; a 16-bit sample gives its high byte.
  static Rgba rgba_of(std::size_t channels, std::size_t bytes_per_sample,
                      std::span<const std::uint8_t> pixel_bytes);
};

struct Image {
  std::vector<std::uint8_t> rgba;  // row by row from the top, 4 bytes a pixel
  std::size_t width = 0;
  std::size_t height = 0;
};

// The whole image as 8-bit RGBA.
std::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes);

// The output of a raw deflate stream (no zlib header).
std::expected<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> bytes);
// As `inflate`, stopping once at least `limit` bytes are out (the match or stored block that
// crosses the limit is finished).
std::expected<std::vector<std::uint8_t>, std::string> inflate_up_to(
    std::span<const std::uint8_t> bytes, std::size_t limit);

// A canonical Huffman decoding table.
struct Huffman {
  std::array<std::uint16_t, 16> counts{};  // codes of each bit length; length 0 counts none
  std::vector<std::uint16_t> symbols;      // by code length, then by symbol value

  // The table of the code lengths (one per symbol, 0 for an unused symbol).
  static Huffman make(std::span<const std::uint8_t> lengths);
};

}  // namespace vesk_script::png

namespace vesk_script {

// Standard base64 with padding and no line breaks.
std::string b64encode(std::span<const std::uint8_t> bytes);
// Never fails: carriage returns and line feeds are skipped, other characters outside the
// alphabet count as 0, a trailing group of fewer than four characters is ignored, and a group
// with one "=" gives two bytes, with more gives one.
std::vector<std::uint8_t> b64decode(std::string_view text);

}  // namespace vesk_script
