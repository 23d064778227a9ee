// The stack layout of columns and rows: children one after another along an axis with a fixed
// spacing, fixed children first, then children measured in what they leave, then flexible
// children sharing the rest by weight. Transparent hosts dissolve into their children.
#pragma once

#include <vesk_core/layout.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk_core::layout {

// The effective children of a stack, grid or overlay: every transparent child is replaced by its
// own children, recursively.
std::vector<RNode> flatten_transparent(LayoutOps& ops, std::span<const RNode> children);

class StackLayout final : public Layout {
 public:
  // Cross-axis alignments.
  static constexpr std::uint8_t kStart = 0;
  static constexpr std::uint8_t kCenter = 1;
  static constexpr std::uint8_t kEnd = 2;
  static constexpr std::uint8_t kFirstBaseline = 3;  // rows only
  // Axes.
  static constexpr std::uint8_t kVertical = 0;
  static constexpr std::uint8_t kHorizontal = 1;

  StackLayout(double spacing, std::uint8_t alignment, std::uint8_t axis)
      : spacing_(spacing), alignment_(alignment), axis_(axis) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

  static std::vector<RNode> flatten(LayoutOps& ops, std::span<const RNode> children) {
    return flatten_transparent(ops, children);
  }
  // One size per child of the flat list under the proposal.
  std::vector<vesk_geometry::Size> negotiate(LayoutOps& ops, std::span<const RNode> flat,
                                             const SizeProposal& proposal) const;
  // Each child's first baseline at its size.
  static std::vector<std::optional<double>> baselines(LayoutOps& ops, std::span<const RNode> flat,
                                                      std::span<const vesk_geometry::Size> sizes);

  double spacing() const { return spacing_; }
  std::uint8_t alignment() const { return alignment_; }
  std::uint8_t axis() const { return axis_; }

 private:
  bool vertical() const { return axis_ != kHorizontal; }

  double spacing_;
  std::uint8_t alignment_;
  std::uint8_t axis_;
};

}  // namespace vesk_core::layout
