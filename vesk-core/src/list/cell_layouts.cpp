// The layout objects of list and outline cell hosts.
#include <vesk_core/list/cell_layouts.hpp>

#include <algorithm>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

constexpr int kFullHeightLevels = 7;  // the child and six levels below it

// The first child measured at the size, then its baseline at its own measured size.
std::optional<double> centred_baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  if (children.empty()) return std::nullopt;
  const RNode child = children.front();
  const Size measured = ops.measure_child(child, SizeProposal{size.width, size.height});
  return ops.baseline_of(child, measured);
}

}  // namespace

CellMetrics CellMetrics::for_child(LayoutOps& ops, RNode child) const {
  RNode current = child;
  // Follows the chain of only children down from the cell's child, looking for a node flagged as
  // full height. A node with no children or several ends the search, since no single descendant
  // then stands for the whole cell.
  for (int level = 0; level < kFullHeightLevels; ++level) {
    if (ops.flex_of(current).cell_full_height) {
      // A full-height cell keeps its leading and trailing insets but loses the top and bottom ones
      // and the minimum height.
      return CellMetrics(0, leading_, 0, trailing_, 0);
    }
    const std::vector<RNode> below = ops.children_of(current);
    if (below.size() != 1) break;
    current = below.front();
  }
  return *this;
}

Size CellMetrics::measure(LayoutOps& ops, std::span<const RNode> children,
                          const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  const RNode child = children.front();
  const CellMetrics metrics = for_child(ops, child);
  const double horizontal = metrics.leading_ + metrics.trailing_;
  const double vertical = metrics.top_ + metrics.bottom_;
  SizeProposal inner;
  // A dimension that was not proposed stays open for the child as well; a proposed one shrinks by
  // the insets, down to zero at the least.
  if (proposal.width) inner.width = std::max(*proposal.width - horizontal, 0.0);
  if (proposal.height) inner.height = std::max(*proposal.height - vertical, 0.0);
  const Size content = ops.measure_child(child, inner);
  // With 4 above and below and a minimum of 28, content 14 high gives 22 and is raised to 28,
  // while content 30 high gives 38.
  return Size{horizontal + content.width, std::max(vertical + content.height, metrics.min_height_)};
}

void CellMetrics::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const RNode child = children.front();
  const CellMetrics metrics = for_child(ops, child);
  const double width = std::max(bounds.size.width - metrics.leading_ - metrics.trailing_, 0.0);
  // The height is left open here, so the child reports what it needs at this width even when the
  // cell is too short for it.
  const double height = ops.measure_child(child, SizeProposal{width, std::nullopt}).height;
  const double room = std::max(bounds.size.height - metrics.top_ - metrics.bottom_, 0.0);
  // The child fits between the top and bottom insets and is centred there.
  if (height <= room) {
    ops.place_child(
        child, Rect{{metrics.leading_, metrics.top_ + (room - height) * 0.5}, {width, height}});
    return;
  }
  // A child too tall for that room may use the vertical insets too, centred in the full height. In
  // a cell 30 high with insets of 4, the room is 22: a child of 26 is placed at 2, and one of 40
  // is cut to 30 and placed at 0. The horizontal insets still hold.
  const double shown = std::min(height, bounds.size.height);
  ops.place_child(child, Rect{{metrics.leading_, std::max((bounds.size.height - shown) * 0.5, 0.0)},
                              {width, shown}});
}

std::optional<double> CellMetrics::baseline(LayoutOps& ops, std::span<const RNode> children,
                                            Size size) {
  return centred_baseline(ops, children, size);
}

Size CellCenter::measure(LayoutOps& ops, std::span<const RNode> children,
                         const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  return ops.measure_child(children.front(), proposal);
}

void CellCenter::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const RNode child = children.front();
  const Size size = ops.measure_child(child, SizeProposal{bounds.size.width, bounds.size.height});
  // The child keeps its measured width at the leading edge and is centred vertically. One taller
  // than the bounds starts at the top and is cut to their height.
  ops.place_child(child, Rect{{0, std::max((bounds.size.height - size.height) * 0.5, 0.0)},
                              {size.width, std::min(size.height, bounds.size.height)}});
}

std::optional<double> CellCenter::baseline(LayoutOps& ops, std::span<const RNode> children,
                                           Size size) {
  return centred_baseline(ops, children, size);
}

}  // namespace vesk_core::layout
