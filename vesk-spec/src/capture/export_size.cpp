/*
 * Computes the pixel size of a bitmap export and decides whether to admit it. The checks run from
 * support through valid dimensions to the size limits.
 */
#include <cmath>

#include "vesk_spec/export.hpp"

namespace vesk_spec {

namespace {

std::uint32_t pixels(double points, double scale) {
  // Rounds up so that a partly covered pixel is kept: 100.5 points at scale 1.5 are 150.75, giving
  // 151.
  const double product = std::ceil(points * scale);
  if (std::isnan(product) || product <= 0) return 0;
  // Saturates before the cast, which is undefined for values beyond 32 bits.
  if (product >= 4'294'967'295.0) return 4'294'967'295u;
  return static_cast<std::uint32_t>(product);
}

bool positive_finite(double value) {
  return std::isfinite(value) && value > 0;
}

}  // namespace

PixelSize export_pixels(double width, double height, double scale) {
  return {pixels(width, scale), pixels(height, scale)};
}

std::expected<PixelSize, ExportError> admit_bitmap_export(vesk_process::Support canvas_bitmap,
                                                          double width, double height,
                                                          double scale) {
  if (canvas_bitmap == vesk_process::Support::Unsupported) {
    return std::unexpected(ExportError::Unsupported{});
  }
  if (!positive_finite(width) || !positive_finite(height) || !positive_finite(scale)) {
    return std::unexpected(ExportError::Empty{});
  }
  const PixelSize size = export_pixels(width, height, scale);
  // Two 32-bit sides cannot overflow a 64-bit product.
  const std::uint64_t total = std::uint64_t{size.width} * std::uint64_t{size.height};
  if (size.width > kMaxBitmapSide || size.height > kMaxBitmapSide || total > kMaxBitmapPixels) {
    return std::unexpected(ExportError::TooLarge{size.width, size.height});
  }
  return size;
}

}  // namespace vesk_spec
