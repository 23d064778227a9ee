// Feeds arbitrary bytes to the drawing engine's image decoding and checks what it hands back: a
// raster within the render limits whose size, stride and buffer agree with the reported facts,
// and a format the bytes were recognised as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <vesk_platform_drawing/engine.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto decoded = vesk_platform_drawing::decode(bytes);
  if (!decoded) {
    if (decoded.error() != vesk_spec::ImageError::Undecodable) std::abort();
    return 0;
  }
  const vesk_platform_drawing::Raster& raster = *decoded->raster;
  if (!vesk_platform_drawing::within_render_limits(raster.width, raster.height)) std::abort();
  if (raster.stride < raster.width * 4u) std::abort();
  if (raster.data.size() != std::size_t{raster.stride} * raster.height) std::abort();
  if (decoded->info.pixels.width != raster.width || decoded->info.pixels.height != raster.height) {
    std::abort();
  }
  if (decoded->info.format != vesk_spec::sniff_image_format(bytes)) std::abort();
  // Premultiplied: no colour channel above its alpha.
  for (std::size_t at = 0; at + 4 <= raster.data.size(); at += 4) {
    std::uint32_t word = 0;
    __builtin_memcpy(&word, raster.data.data() + at, sizeof word);
    const std::uint32_t alpha = word >> 24;
    if (((word >> 16) & 0xFF) > alpha || ((word >> 8) & 0xFF) > alpha || (word & 0xFF) > alpha) {
      std::abort();
    }
  }
  return 0;
}
