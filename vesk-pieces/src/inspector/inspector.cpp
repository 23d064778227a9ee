// The inspector pane node, its content, the compact test and the side-by-side layout.
#include <vesk_pieces/containers/scroll.hpp>
#include <vesk_pieces/inspector/inspector.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/list_props.hpp>

#include <cmath>

namespace vesk_pieces::inspector {

namespace tree = vesk_core::tree;

RNode pane(BuildCx& cx, std::uint8_t value, split::PaneSizes sizes) {
  vesk_spec::props::InspectorPaneProps props;
  // Any value other than zero marks the pane as the inspector; zero marks the other pane.
  props.inspector = value != 0;
  const RNode node = cx.native(vesk_spec::kind::kInspectorPane, props,
                               std::make_shared<vesk_core::layout::PassThrough>(),
                               vesk_core::layout::LayoutFlex{}, true);
  // Needs the finished node, whose size it reports through `sizes`.
  split::watch_pane_size(cx, node, std::move(sizes));
  return node;
}

AnyPiece panel_content(AnyPiece content, bool scroll) {
  // Content that does not scroll is handed back as it came, without a wrapper node.
  if (!scroll) return content;
  return AnyPiece::from(containers::Scroll<AnyPiece>(std::move(content)));
}

bool compact(RNode node) {
  // The window's root: the topmost ancestor.
  const RNode root = tree::with_tree([&](tree::TreeOps& ops) {
    RNode top = node;
    while (const std::optional<RNode> parent = ops.parent_of(top)) top = *parent;
    return top;
  });
  const std::optional<vesk_spec::SizeClass> classes = vesk_core::ambient::window_size_class(root);
  // A window whose size class is not known counts as not compact.
  return classes && classes->width == vesk_spec::WidthClass::Compact;
}

vesk_geometry::Size SplitLayout::measure(vesk_core::layout::LayoutOps& ops,
                                         std::span<const RNode> children,
                                         const vesk_core::layout::SizeProposal& proposal) {
  vesk_geometry::Size first;
  // The first child alone stands in for a missing proposal; the inspector adds nothing to the
  // measured size. Without children a missing side is 0.
  if (!children.empty()) first = ops.measure_child(children.front(), proposal);
  return {proposal.width.value_or(first.width), proposal.height.value_or(first.height)};
}

void SplitLayout::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                        const vesk_geometry::Rect& bounds) {
  const double width = bounds.size.width;
  const double height = bounds.size.height;
  // fmin and fmax pass over an operand that is not a number.
  double preferred = width_;
  // In a wide window a smaller preferred width is raised to the minimum.
  if (width >= kWideFrom) preferred = std::fmax(preferred, kWideMinimum);
  // The share is applied last, so it also limits that minimum. With a preferred 300, a window of
  // 400 and a share of 0.5, the inspector gets 200 and the first child the other 200. A hidden
  // inspector has width 0.
  const double inspector = *shown_ ? std::fmax(std::fmin(preferred, kMostShare * width), 0) : 0;
  if (children.empty()) return;
  ops.place_child(children[0], {{0, 0}, {std::fmax(width - inspector, 0), height}});
  if (children.size() > 1)
    ops.place_child(children[1], {{width - inspector, 0}, {inspector, height}});
  // Further children overlap the first two from the top left corner, at their own size but no
  // larger than the bounds.
  for (std::size_t index = 2; index < children.size(); ++index) {
    const vesk_geometry::Size size =
        ops.measure_child(children[index], vesk_core::layout::SizeProposal{width, height});
    ops.place_child(children[index],
                    {{0, 0}, {std::fmin(size.width, width), std::fmin(size.height, height)}});
  }
}

}  // namespace vesk_pieces::inspector
