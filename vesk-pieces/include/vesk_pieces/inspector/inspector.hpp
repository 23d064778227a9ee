// The parts of an inspector, a side pane at the trailing edge of a window's content: the native
// inspector pane node, its content optionally in a scroll container, whether the window is too
// narrow for a side pane, and a layout that puts content and inspector side by side.
#pragma once

#include <vesk_pieces/split/split.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>

#include <cstdint>
#include <memory>
#include <utility>

namespace vesk_pieces::inspector {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;

// From this container width on, the inspector is at least kWideMinimum wide.
inline constexpr double kWideFrom = 1000;
inline constexpr double kWideMinimum = 320;
// The inspector never takes more than this part of the container's width.
inline constexpr double kMostShare = 0.4;

// A native "vesk.inspector_pane" node under the context's parent; `value` goes to the back end
// (non-zero: the inspector side). The sizes the pane reports are recorded in `sizes`.
RNode pane(BuildCx& cx, std::uint8_t value, split::PaneSizes sizes);

// The content in a default scroll container when `scroll` is set, else the content itself.
AnyPiece panel_content(AnyPiece content, bool scroll);

// Whether the node's window is known to be narrower than 600 points; a tracked read, so a
// reaction calling it runs again when the window's size class changes.
bool compact(RNode node);

// Content (child 0) and inspector (child 1) side by side, the inspector at the trailing edge
// with its preferred width, raised to 320 from 1000 points on and at most 40 % of the width;
// later children overlay the whole node.
class SplitLayout final : public vesk_core::layout::Layout {
 public:
  SplitLayout(std::shared_ptr<const bool> shown, double width)
      : shown_(std::move(shown)), width_(width) {}

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  std::shared_ptr<const bool> shown_;
  double width_;
};

}  // namespace vesk_pieces::inspector
