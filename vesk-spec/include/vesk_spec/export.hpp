// Records of bitmap and PDF exports: the description of a bitmap a back end holds, and the error
// of an export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/image.hpp"

namespace vesk_spec {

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

  bool operator==(const ExportError& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

// The display text: "this export is unavailable on this backend", "a 20000 × 10 pixel bitmap is
// too large to render", "the drawing has no size or the PDF has no pages", "rendering failed: …".
std::string to_string(const ExportError& error);

}  // namespace vesk_spec
