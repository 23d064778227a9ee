// The small layouts that wrap one child (overlays several): fills, alignment and overlays,
// padding, aspect ratios, grow wraps, minimum and maximum extents, reserved space and fixed
// frames. Unless a class says otherwise, only the first child is measured and placed, and a
// wrap without a child measures 0 × 0, places nothing and has no baseline.
#pragma once

#include <vesk_core/layout.hpp>

#include <vesk_geometry/geometry.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace vesk_core::layout {

// Nine-position alignment: index = 3 × row + column (rows top, centre, bottom; columns leading,
// centre, trailing). The factors are 0, 0.5 and 1 by column and by row; indices above 8 count as
// the bottom row.
double horizontal_factor(std::uint8_t alignment);
double vertical_factor(std::uint8_t alignment);

// The child under the proposal, placed over the whole bounds; its baseline is the wrap's.
class FillThrough final : public Layout {
 public:
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;
};

// The child at its own size, aligned in the bounds.
class AlignmentLayout final : public Layout {
 public:
  explicit AlignmentLayout(std::uint8_t alignment) : alignment_(alignment) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;
  std::uint8_t alignment() const { return alignment_; }

 private:
  std::uint8_t alignment_;
};

// Every child (transparent ones dissolved) in one box, aligned; the box is the first child's
// size or the largest width and height. A child larger than the bounds reaches past them on both
// sides by the alignment's factors.
class OverlayLayout final : public Layout {
 public:
  OverlayLayout(bool first_decides, std::uint8_t alignment)
      : first_decides_(first_decides), alignment_(alignment) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  bool first_decides_;
  std::uint8_t alignment_;
};

// The child inside insets; offers never go below 0.
class PaddingLayout final : public Layout {
 public:
  explicit PaddingLayout(vesk_geometry::Insets insets) : insets_(insets) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;
  const vesk_geometry::Insets& insets() const { return insets_; }
  // Takes new insets; the node must be measured again for them to count.
  void set_insets(const vesk_geometry::Insets& insets) { insets_ = insets; }

 private:
  vesk_geometry::Insets insets_;
};

// The largest box of the ratio (width ÷ height) inside the proposal, without measuring children;
// the back end's natural size when the proposal is open on both axes. Children fill the bounds.
class AspectRatioLayout final : public Layout {
 public:
  explicit AspectRatioLayout(double ratio) : ratio_(ratio) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  double ratio_;
};

// Takes at least the offered extent on the growing axes and stretches the child to the bounds
// on them.
class GrowLayout final : public Layout {
 public:
  GrowLayout(bool grow_width, bool grow_height)
      : grow_width_(grow_width), grow_height_(grow_height) {}
  explicit GrowLayout(Dimension dimension)
      : GrowLayout(dimension != Dimension::Height, dimension != Dimension::Width) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  bool grow_width_;
  bool grow_height_;
};

// The facts of a grow wrap's node: weight 1, growing along the chosen axes.
LayoutFlex grow_flex(Dimension dimension);

// At most `limit` wide; the child is offered the limit when the width is open.
class MaxWidthLayout final : public Layout {
 public:
  explicit MaxWidthLayout(double limit) : limit_(limit) {}
  double limit() const { return limit_; }
  // Takes a new limit; the node must be measured again for it to count.
  void set_limit(double limit) { limit_ = limit; }
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  double limit_;
};

// At least `limit` wide (also without a child).
class MinWidthLayout final : public Layout {
 public:
  explicit MinWidthLayout(double limit) : limit_(limit) {}
  double limit() const { return limit_; }
  // Takes a new limit; the node must be measured again for it to count.
  void set_limit(double limit) { limit_ = limit; }
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  double limit_;
};

// At most `limit` high; no baseline.
class MaxHeightLayout final : public Layout {
 public:
  explicit MaxHeightLayout(double limit) : limit_(limit) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  double limit_;
};

// At least `limit` high (also without a child).
class MinHeightLayout final : public Layout {
 public:
  explicit MinHeightLayout(double limit) : limit_(limit) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  double limit_;
};

// The room of the larger of two children, showing only the first (the second is placed with
// no size).
class ReserveLayout final : public Layout {
 public:
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;
};

// A fixed width and/or height; an open axis follows the child. The child is placed at the
// bounds as given, origin included.
class FrameLayout final : public Layout {
 public:
  FrameLayout(std::optional<double> width, std::optional<double> height)
      : width_(width), height_(height) {}
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  std::optional<double> width_;
  std::optional<double> height_;
};

}  // namespace vesk_core::layout
