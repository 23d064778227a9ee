// Records of bitmap and PDF exports: the names and descriptions of bitmaps a back end holds, the
// error of an export, and the pixel size of a drawing exported at a scale with its limits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "vesk_geometry/geometry.hpp"
#include "vesk_process/support.hpp"
#include "vesk_spec/image.hpp"

namespace vesk_spec {

// Names a bitmap that a back end keeps for the framework; the framework chooses it.
using BitmapId = std::uint64_t;

// A bitmap held by a back end.
struct BitmapInfo {
  vesk_geometry::Size pixels;  // width and height in pixels
  double scale = 1;            // pixels per point
  std::optional<ImageFormat> format;
  bool has_alpha = false;

  bool operator==(const BitmapInfo&) const = default;
};

// The debug form: "BitmapInfo { pixels: Size { width: 4, height: 2 }, scale: 1, format: Png,
// has_alpha: true }", an absent format written "None".
std::string to_string(const BitmapInfo& info);

namespace export_error {
struct Unsupported {
  bool operator==(const Unsupported&) const = default;
};
struct TooLarge {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const TooLarge&) const = default;
};
struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
}  // namespace export_error

// Why a bitmap or PDF export failed; the cases keep this order.
struct ExportError : std::variant<export_error::Unsupported, export_error::TooLarge,
                                  export_error::Empty, export_error::Failed> {
  using Unsupported = export_error::Unsupported;
  using TooLarge = export_error::TooLarge;
  using Empty = export_error::Empty;
  using Failed = export_error::Failed;

  using variant::variant;

  bool operator==(const ExportError& other) const;
};

// The display text: "this export is unavailable on this backend", "a 20000 × 10 pixel bitmap is
// too large to render", "the drawing has no size or the PDF has no pages", "rendering failed: …".
std::string to_string(const ExportError& error);

// A size in whole pixels.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PixelSize&) const = default;
};

// The pixel size of a drawing of `width` × `height` points at `scale` pixels per point: each
// side is the product rounded up, 0 when negative or not a number, at most 4,294,967,295.
PixelSize export_pixels(double width, double height, double scale);

// The largest bitmap an export may ask for: per side, and in all.
inline constexpr std::uint32_t kMaxBitmapSide = 16'384;
inline constexpr std::uint64_t kMaxBitmapPixels = 67'108'864;

// The admission check of a bitmap export, before any painting starts, in this order:
// `Unsupported` when `canvas_bitmap` (the back end's support of bitmap export) is
// `Unsupported`; `Empty` when the width, the height or the scale is not a positive finite
// number; `TooLarge` (with the pixel size) when a side exceeds kMaxBitmapSide or the pixels
// exceed kMaxBitmapPixels. Otherwise the pixel size of the bitmap to paint.
std::expected<PixelSize, ExportError> admit_bitmap_export(vesk_process::Support canvas_bitmap,
                                                          double width, double height,
                                                          double scale);

}  // namespace vesk_spec
