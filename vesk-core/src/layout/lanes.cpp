// The lanes layout: lane count from the width, lane choice per child, and lane placement.
#include <vesk_core/layout/lanes.hpp>
#include <vesk_core/layout/stack.hpp>

#include <algorithm>
#include <cmath>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {
// A lane has to be shorter by more than this to take a child from an earlier lane, so near ties
// keep filling from the start: with heights of 100 and 99.7 the child still goes to lane 0.
constexpr double kShorterBy = 0.5;
}  // namespace

// The result is at least 1, even for a maximum of 0. Spacing is added to the width because n lanes
// need only n - 1 gaps: width 620, lanes of 200 and spacing 10 give floor(630 / 210) = 3.
std::uint64_t LanesLayout::lane_count(std::optional<double> width) const {
  std::uint64_t lanes = std::max<std::uint64_t>(max_lanes_, 1);
  if (width && lane_width_ > 0) {
    const double fit = std::floor((*width + spacing_) / (lane_width_ + spacing_));
    // Written as a negation so that NaN also ends up here and does not reach the cast below.
    if (!(fit >= 1)) return 1;
    if (fit < static_cast<double>(lanes)) lanes = static_cast<std::uint64_t>(fit);
  }
  return lanes;
}

LanesPlan LanesLayout::plan(LayoutOps& ops, std::span<const RNode> children,
                            std::optional<double> width) const {
  LanesPlan plan;
  plan.children = flatten_transparent(ops, children);
  const std::size_t count = plan.children.size();
  if (count == 0) return plan;
  // Fewer children than lanes share the whole width instead of leaving lanes empty. The count is
  // not zero here, so lanes - 1 cannot wrap.
  const std::size_t lanes =
      static_cast<std::size_t>(std::min<std::uint64_t>(lane_count(width), count));
  const double gaps = spacing_ * static_cast<double>(lanes - 1);
  const double lane =
      width ? std::max((*width - gaps) / static_cast<double>(lanes), 0.0) : lane_width_;
  std::vector<double> heights(lanes, 0.0);
  plan.rects.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t chosen = i % lanes;
    if (shortest_first_) {
      chosen = 0;
      for (std::size_t l = 1; l < lanes; ++l) {
        if (heights[l] < heights[chosen] - kShorterBy) chosen = l;
      }
    }
    const double height =
        ops.measure_child(plan.children[i], SizeProposal{lane, std::nullopt}).height;
    // A lane whose height is still 0 gets no item spacing, so its first child sits at the top.
    const double y = heights[chosen] > 0 ? heights[chosen] + item_spacing_ : 0.0;
    plan.rects.push_back(
        Rect{{static_cast<double>(chosen) * (lane + spacing_), y}, {lane, height}});
    heights[chosen] = y + height;
  }
  plan.size.width = width ? *width : lane * static_cast<double>(lanes) + gaps;
  plan.size.height = *std::max_element(heights.begin(), heights.end());
  return plan;
}

Size LanesLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                          const SizeProposal& proposal) {
  const LanesPlan plan = this->plan(ops, children, proposal.width);
  if (plan.children.empty()) return Size{proposal.width.value_or(0), 0};
  return plan.size;
}

// Planning again with the final width keeps the rects in step with it. They start from 0, 0, so
// only the width of the bounds is used.
void LanesLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  const LanesPlan plan = this->plan(ops, children, bounds.size.width);
  for (std::size_t i = 0; i < plan.children.size(); ++i) {
    ops.place_child(plan.children[i], plan.rects[i]);
  }
}

}  // namespace vesk_core::layout
