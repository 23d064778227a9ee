// The layout objects of the host nodes of native list and outline cells: a list cell keeps its
// content inside insets with a minimum height, an outline cell centres its content vertically.
#pragma once

#include <vesk_core/layout.hpp>

#include <optional>
#include <span>

namespace vesk_core::layout {

// The host of a list cell: the content measured inside the insets, at least `min_height` high,
// and placed inside the insets, centred vertically in the room they leave (content taller than
// that room is centred in the whole cell). Content flagged `cell_full_height` (on the first
// child or down its chain of only children, at most six levels below it) gets no top or bottom
// inset and no minimum height.
class CellMetrics final : public Layout {
 public:
  CellMetrics(double top, double leading, double bottom, double trailing, double min_height)
      : top_(top),
        leading_(leading),
        bottom_(bottom),
        trailing_(trailing),
        min_height_(min_height) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

  double top() const { return top_; }
  double leading() const { return leading_; }
  double bottom() const { return bottom_; }
  double trailing() const { return trailing_; }
  double min_height() const { return min_height_; }

 private:
  // The metrics that apply to this content (see the class comment).
  CellMetrics for_child(LayoutOps& ops, RNode child) const;

  double top_;
  double leading_;
  double bottom_;
  double trailing_;
  double min_height_;
};

// The host of an outline cell: the content's own size; placed at the content's measured size,
// centred vertically and cut to the cell's height.
class CellCenter final : public Layout {
 public:
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;
};

}  // namespace vesk_core::layout
