// The flow layout of wrapping rows: children in lines that wrap at the available width (growing
// children share a line's free width), or in uniform columns as wide as the widest child.
#pragma once

#include <vesk_core/layout.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk_core::layout {

struct FlowLine {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  double height = 0;

  bool operator==(const FlowLine&) const = default;
};

struct FlowPlan {
  std::vector<RNode> children;  // the flattened children
  std::vector<vesk_geometry::Size> sizes;
  std::vector<FlowLine> lines;
};

class FlowLayout final : public Layout {
 public:
  // Vertical alignment of a child in its line.
  static constexpr std::uint8_t kTop = 0;
  static constexpr std::uint8_t kCenter = 1;
  static constexpr std::uint8_t kBottom = 2;
  // Bit of `uniform`.
  static constexpr std::uint8_t kUniformColumns = 1;

  FlowLayout(double spacing, double line_spacing, std::uint8_t alignment, std::uint8_t uniform)
      : spacing_(spacing), line_spacing_(line_spacing), alignment_(alignment), uniform_(uniform) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

  FlowPlan plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width) const;
  // Every child measured with both axes open.
  static std::vector<vesk_geometry::Size> natural_sizes(LayoutOps& ops,
                                                        std::span<const RNode> flat);
  // Shares each line's free width among its growing children by weight; a line its children
  // overfill takes what it lacks from them the same way (never below 0).
  void grow_lines(LayoutOps& ops, FlowPlan& plan, double width) const;

 private:
  double spacing_;
  double line_spacing_;
  std::uint8_t alignment_;
  std::uint8_t uniform_;
};

}  // namespace vesk_core::layout
