// The lanes layout: children in equal-width vertical lanes, round-robin or each into the
// shortest lane (a masonry arrangement).
#pragma once

#include <vesk_core/layout.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk_core::layout {

struct LanesPlan {
  std::vector<RNode> children;  // the flattened children
  std::vector<vesk_geometry::Rect> rects;
  vesk_geometry::Size size;
};

class LanesLayout final : public Layout {
 public:
  LanesLayout(double lane_width, std::uint64_t max_lanes, double spacing, double item_spacing,
              bool shortest_first)
      : lane_width_(lane_width),
        max_lanes_(max_lanes),
        spacing_(spacing),
        item_spacing_(item_spacing),
        shortest_first_(shortest_first) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

  // The number of lanes at the width (the maximum when the width is open).
  std::uint64_t lane_count(std::optional<double> width) const;
  LanesPlan plan(LayoutOps& ops, std::span<const RNode> children,
                 std::optional<double> width) const;

 private:
  double lane_width_;
  std::uint64_t max_lanes_;
  double spacing_;
  double item_spacing_;
  bool shortest_first_;
};

}  // namespace vesk_core::layout
