// The bitmap store and reading pixels back out of a raster.
#include <vesk_platform_drawing/engine.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vesk_platform_drawing {

// Reads single pixels back as straight RGBA and keeps finished rasters under bitmap ids. One mutex
// guards the map in put, get and remove. Because get hands out a shared pointer, a raster removed
// or replaced meanwhile stays alive for whoever still holds it.
std::array<std::uint8_t, 4> Raster::rgba(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) return {0, 0, 0, 0};
  std::uint32_t word = 0;
  const unsigned char* at = data.data() + static_cast<std::size_t>(y) * stride + x * 4u;
  std::memcpy(&word, at, sizeof word);
  const std::uint32_t alpha = word >> 24;
  auto straight = [&](std::uint32_t channel) -> std::uint8_t {
    // Zero alpha leaves no colour to recover and would divide by zero below.
    if (alpha == 0) return 0;
    // Half of alpha is added to round to nearest: channel 128 at alpha 128 gives (32640 + 64) /
    // 128 = 255.
    return static_cast<std::uint8_t>(
        std::min<std::uint32_t>((channel * 255 + alpha / 2) / alpha, 255));
  };
  return {straight((word >> 16) & 0xFF), straight((word >> 8) & 0xFF), straight(word & 0xFF),
          static_cast<std::uint8_t>(alpha)};
}

void BitmapStore::put(vesk_spec::BitmapId id, std::shared_ptr<const Raster> raster) {
  const std::lock_guard lock(mutex_);
  bitmaps_[id] = std::move(raster);
}

std::shared_ptr<const Raster> BitmapStore::get(vesk_spec::BitmapId id) const {
  const std::lock_guard lock(mutex_);
  const auto found = bitmaps_.find(id);
  return found == bitmaps_.end() ? nullptr : found->second;
}

bool BitmapStore::remove(vesk_spec::BitmapId id) {
  const std::lock_guard lock(mutex_);
  return bitmaps_.erase(id) > 0;
}

}  // namespace vesk_platform_drawing
