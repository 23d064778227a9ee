// A picture whose encoded bytes arrive later or change: the bytes of a signal are decoded by the
// back end in a main-thread task and the bitmap is drawn on a canvas, fitted, clipped to an
// outline and laid over a placeholder paint. New bytes abort the decode still running, so a late
// result never replaces a newer picture. Main thread only.
#pragma once

#include <vesk_pieces/image/image.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/image/waiting.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/paint.hpp>
#include <vesk_spec/shape.hpp>

#include <optional>
#include <utility>
#include <variant>

namespace vesk_pieces::async_image {

using image::ImageFit;
using vesk_core::build::BuildCx;
using vesk_core::image::SharedBytes;
using vesk_core::tree::RNode;

// The outline the picture and its placeholder are clipped to.
namespace image_clip {
struct Rect {
  bool operator==(const Rect&) const = default;
};
// The centred circle of the canvas's shorter side.
struct Circle {
  bool operator==(const Circle&) const = default;
};
struct Rounded {
  double radius = 0;  // points
  bool operator==(const Rounded&) const = default;
};
}  // namespace image_clip

struct ImageClip : std::variant<image_clip::Rect, image_clip::Circle, image_clip::Rounded> {
  using Rect = image_clip::Rect;
  using Circle = image_clip::Circle;
  using Rounded = image_clip::Rounded;
  using variant::variant;
};

// The clip outline for a canvas of `size`.
vesk_spec::Shape clip_outline(const ImageClip& clip, vesk_geometry::Size size);
// Where a bitmap of `pixels` is drawn in a canvas of `size`; none for a bitmap with a side of 0
// or less.
std::optional<vesk_geometry::Rect> fitted_rect(vesk_geometry::Size pixels, vesk_geometry::Size size,
                                               ImageFit fit);

class AsyncImage {
 public:
  // Shows the bytes the signal holds (none shows only the placeholder).
  explicit AsyncImage(vesk_reactive::Signal<std::optional<SharedBytes>> bytes)
      : bytes_(std::move(bytes)) {}

  AsyncImage clip(ImageClip clip) && {
    clip_ = clip;
    return std::move(*this);
  }
  AsyncImage placeholder(vesk_spec::Paint paint) && {
    placeholder_ = std::move(paint);
    return std::move(*this);
  }
  AsyncImage fit(ImageFit fit) && {
    fit_ = fit;
    return std::move(*this);
  }

  // The canvas grown in both directions; returns the growth host.
  RNode build(BuildCx& cx) &&;

 private:
  ImageClip clip_ = ImageClip::Rect{};
  // A faint grey in either appearance.
  vesk_spec::Paint placeholder_ =
      vesk_spec::Paint(vesk_spec::ink::Ink(vesk_spec::ink::Ink::LightDark{
          vesk_geometry::Color{0.5, 0.5, 0.5, 0.12}, vesk_geometry::Color{0.6, 0.6, 0.6, 0.18}}));
  vesk_reactive::Signal<std::optional<SharedBytes>> bytes_;
  ImageFit fit_ = ImageFit::Fit;
};

}  // namespace vesk_pieces::async_image
