// The layout modifiers: host nodes with a layout object around the decorated content (padding,
// fixed or computed frames, width bounds, growth, alignment, aligned overlays), the binding that
// keeps a computed value in a host's layout object, and the layout objects of this module.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/operations.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_geometry/geometry.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace vesk_pieces::decorators {

using canvas::Reactive;

// A fixed-frame layout whose width and height can be replaced after the node exists.
class ReactiveFrameLayout final : public vesk_core::layout::Layout {
 public:
  ReactiveFrameLayout(std::optional<double> width, std::optional<double> height)
      : width_(width), height_(height) {}

  void set(std::optional<double> width, std::optional<double> height) {
    width_ = width;
    height_ = height;
  }
  std::optional<double> width() const { return width_; }
  std::optional<double> height() const { return height_; }

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  std::optional<double> width_;
  std::optional<double> height_;
};

// The host of a context menu: the first child fills it; any further child is placed empty at
// the origin.
class OverlayHost final : public vesk_core::layout::Layout {
 public:
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;
};

// A frame length as the frame host uses it: a length that is not finite becomes 0, a negative
// one 0.
double clean_frame_length(double length);

// Insets around the content.
Wrap op_padding(Reactive<vesk_geometry::Insets> insets);
// A fixed width and/or height; an absent length follows the content.
Wrap op_frame(std::optional<Reactive<double>> width, std::optional<Reactive<double>> height);
Wrap op_min_width(Reactive<double> minimum);
// A maximum below 0 (or not a number) counts as 0.
Wrap op_max_width(Reactive<double> maximum);
// Growth into the space the parent offers, with the flex weight the parent sees.
Wrap op_grow(double weight, bool fill_width, bool fill_height);
// The content at its own size at one of nine positions (0 top-left … 8 bottom-right).
Wrap op_aligned(std::uint8_t position);
// The overlay built after the content in one container sized by the content, at the position.
Wrap op_overlay_aligned(vesk_core::build::AnyPiece overlay, std::uint8_t position);

// Keeps a host's length current: for a computed length, binds (seeded with one more untracked
// evaluation) a reaction that stores each new length through `set` and marks the host to be
// measured again. A constant binds nothing.
void bind_length(const Reactive<double>& length, RNode host, std::function<void(double)> set);

}  // namespace vesk_pieces::decorators
