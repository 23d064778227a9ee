// Arbitrary bytes as a PNG file: reading, one pixel and the whole image never fail otherwise
// than with a message, agree with each other, and stay inside the image.
#include <vesk_script/png.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto png = vesk_script::png::Png::read(bytes);
  if (!png) return 0;
  if (png->channels < 1 || png->channels > 4) std::abort();
  if (png->bytes_per_sample != 1 && png->bytes_per_sample != 2) std::abort();
  const auto image = vesk_script::png::decode(bytes);
  if (image && image->rgba.size() != image->width * image->height * 4) std::abort();
  if (png->width == 0 || png->height == 0) return 0;
  const std::size_t x = png->width - 1;
  const std::size_t y = png->height - 1;
  const auto corner = vesk_script::png::Png::pixel(*png, x, y);
  if (corner && !corner->has_value()) std::abort();
  if (image && corner) {
    const std::size_t at = (y * image->width + x) * 4;
    for (std::size_t k = 0; k < 4; ++k) {
      if (image->rgba[at + k] != (**corner)[k]) std::abort();
    }
  }
  // Outside the image there is no pixel and no failure.
  const auto outside = vesk_script::png::Png::pixel(*png, png->width, 0);
  if (!outside || outside->has_value()) std::abort();
  return 0;
}
