// The composed modal sheet: its three containers and their layouts.
#include <vesk_core/modal_sheet.hpp>

#include <vesk_spec/paint.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vesk_core::modal_sheet {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

// Both margins are totals for the two sides: a sheet 600 wide leaves a panel of 560, centred with
// 20 on each side.
constexpr double kHorizontalMargin = 40;
constexpr double kVerticalMargin = 80;
constexpr Size kMinimumPanel{320, 300};
constexpr Size kMaximumPanel{640, 620};
constexpr Size kMaximumLargePanel{1040, 880};
constexpr double kBackdropAlpha = 0.32;
constexpr double kPanelRadius = 12;

// Growing on both axes makes a surrounding stack treat the node as flexible and offer it a share
// of the remaining room.
layout::LayoutFlex growing() {
  layout::LayoutFlex flex;
  flex.grow_x = true;
  flex.grow_y = true;
  return flex;
}

}  // namespace

// Takes whatever is offered without measuring the children; an open dimension becomes 0.
Size SheetLayout::measure(layout::LayoutOps&, std::span<const RNode>,
                          const layout::SizeProposal& proposal) {
  return Size{proposal.width.value_or(0), proposal.height.value_or(0)};
}

// Children are told apart by index: the first covers the whole bounds and the second is the
// centred panel, which is the order build adds them in. Further children are not placed.
void SheetLayout::place(layout::LayoutOps& ops, std::span<const RNode> children,
                        const Rect& bounds) {
  if (children.empty()) return;
  ops.place_child(children[0], Rect{{0, 0}, bounds.size});
  if (children.size() < 2) return;
  const Size maximum = large_ ? kMaximumLargePanel : kMaximumPanel;
  // The bound is applied last, so a small sheet wins over the minimum. A width of 300 wants 260,
  // is raised to 320 and then cut to 300; a width of 1000 wants 960 and stops at 640 unless the
  // sheet is large.
  auto fit = [](double wanted, double minimum, double most, double bound) {
    return std::min(std::min(std::max(wanted, minimum), most), bound);
  };
  const Size panel{fit(bounds.size.width - kHorizontalMargin, kMinimumPanel.width, maximum.width,
                       bounds.size.width),
                   fit(bounds.size.height - kVerticalMargin, kMinimumPanel.height, maximum.height,
                       bounds.size.height)};
  ops.place_child(children[1], Rect{{std::floor((bounds.size.width - panel.width) * 0.5),
                                     std::floor((bounds.size.height - panel.height) * 0.5)},
                                    panel});
}

Size FillLayout::measure(layout::LayoutOps&, std::span<const RNode>,
                         const layout::SizeProposal& proposal) {
  return Size{proposal.width.value_or(0), proposal.height.value_or(0)};
}

// Children all get the same full rect, so several of them overlap.
void FillLayout::place(layout::LayoutOps& ops, std::span<const RNode> children,
                       const Rect& bounds) {
  for (const RNode child : children) ops.place_child(child, Rect{{0, 0}, bounds.size});
}

RNode ComposedSheet::build(build::BuildCx& cx) && {
  namespace props = vesk_spec::props;
  const props::ContainerProps host_props;
  const RNode host = cx.native("vesk.container", host_props, std::make_shared<SheetLayout>(large),
                               growing(), true);

  build::BuildCx inside{host};
  props::ContainerProps backdrop_props;
  backdrop_props.background =
      vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 0, kBackdropAlpha}));
  // The backdrop has to be added before the panel, because SheetLayout::place gives the full
  // bounds to child 0 and the panel size to child 1.
  inside.native("vesk.container", backdrop_props, std::make_shared<FillLayout>(), growing(), false);

  props::ContainerProps panel_props;
  panel_props.corner_radius = kPanelRadius;
  const RNode panel =
      inside.native("vesk.container", panel_props, std::make_shared<FillLayout>(), growing(), true);

  build::BuildCx panel_cx{panel};
  // The content builds into the panel, not the host; without content the sheet still has its
  // backdrop and an empty panel.
  if (content) content(panel_cx);
  return host;
}

}  // namespace vesk_core::modal_sheet
