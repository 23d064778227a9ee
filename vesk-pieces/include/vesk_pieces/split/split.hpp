// The split container: two pieces in two panes, side by side or stacked, with a draggable divider.
// The first pane's part of the extent (the share, 0 to 1) is held in a two-way binding. A back end
// with native split views gets a "vesk.split" node with two "vesk.split_pane" children; otherwise
// the split is composed of a view-less host, the two pieces and a divider drawn on a canvas.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/layout/pages.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace vesk_pieces::split {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;
using vesk_spec::props::SplitAxis;

// The composed divider's thickness along the axis, in points.
inline constexpr double kDividerThickness = 9;
inline constexpr double kDefaultShare = 0.5;
// Shares that differ by no more than this are the same share.
inline constexpr double kShareThreshold = 1e-6;
// A composed split's size when nothing is offered.
inline constexpr double kComposedWidth = 480;
inline constexpr double kComposedHeight = 640;

// The element id of the composed divider.
extern const vesk_core::element_id::Declaration kSplitDivider;

// The share limited so that neither pane gets less than `minimum` of `total` where both can have
// it, else to 0..1. A share that is not a number counts as 0.5, a minimum that is not finite as 0.
double clamp_share(double share, double total, double minimum);

// The size each pane last reported, by pane node.
using PaneSizes = vesk_core::layout::PageSizes;

// Registers the resize handler of a native pane: a size other than the one recorded for the pane
// is recorded and lays the tree out again.
void watch_pane_size(BuildCx& cx, RNode pane, PaneSizes sizes);

// A native "vesk.split_pane" node for pane 0 or 1 under the context's parent (the split node).
RNode pane(BuildCx& cx, std::uint8_t index, PaneSizes sizes);

// What the composed layout, the divider and the composed split's reactions share.
struct ComposedState {
  double share = kDefaultShare;  // within 0..1
  double minimum = 0;
  double main_extent = 0;  // the host's extent along the axis at its last placement
  SplitAxis axis = SplitAxis::SideBySide;
};

// The composed host's layout: the first piece, the divider and the second piece along the axis.
class ComposedLayout final : public vesk_core::layout::Layout {
 public:
  explicit ComposedLayout(std::shared_ptr<ComposedState> state) : state_(std::move(state)) {}

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  std::shared_ptr<ComposedState> state_;
};

// What both builds take from a split.
struct SplitParts {
  SplitParts(AnyPiece first_piece, AnyPiece second_piece)
      : first(std::move(first_piece)), second(std::move(second_piece)) {}

  AnyPiece first;
  AnyPiece second;
  canvas::Reactive<SplitAxis> axis = SplitAxis::SideBySide;
  std::optional<vesk_reactive::AnyBinding<double>> share;
  double minimum = 0;
};

RNode build_native(BuildCx& cx, SplitParts parts);
RNode build_composed(BuildCx& cx, SplitParts parts);

class Split {
 public:
  // Side by side, share 0.5 in a binding of its own, no minimum pane extent.
  Split(AnyPiece first, AnyPiece second) : parts_(std::move(first), std::move(second)) {}

  // A fixed axis, a signal of one or a closure computing one.
  template <canvas::IntoReactiveValue<SplitAxis> S>
  Split axis(S&& axis) && {
    parts_.axis = canvas::into_reactive<SplitAxis>(std::forward<S>(axis));
    return std::move(*this);
  }
  Split share(vesk_reactive::AnyBinding<double> binding) && {
    parts_.share = std::move(binding);
    return std::move(*this);
  }
  // The smallest extent the divider leaves to either pane, in points.
  Split minimum_extent(double points) && {
    parts_.minimum = points;
    return std::move(*this);
  }

  // The native or the composed split, as the back end supports split views.
  RNode build(BuildCx& cx) &&;

 private:
  SplitParts parts_;
};

}  // namespace vesk_pieces::split
