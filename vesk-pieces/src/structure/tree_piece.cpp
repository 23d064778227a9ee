// The parts of the outline piece that do not depend on its item type: the fatal second build,
// row element ids, the row menu scope and the layout of composed rows.
#include <vesk_pieces/structure/tree_piece.hpp>

#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>

namespace vesk_pieces::structure {

namespace detail {

void fail_tree_built_once() {
  vesk::fatal("TreePiece built once");
}

// The id goes to the node that element_target picks for this row, which need not be the node
// passed in.
void set_row_id(RNode node, const std::string& id) {
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { tree.set_id(tree.element_target(node), id); });
}

// The cell owns the scope of the menu lowered last. Each call disposes that scope before it builds
// the next menu, so whatever the earlier make registered there ends first, even when the new menu
// turns out empty.
std::vector<vesk_spec::MenuItem> lower_in_menu_scope(
    std::optional<vesk_reactive::Scope>& cell,
    const std::function<std::vector<menus::MenuEntry>()>& make) {
  // The exchange empties the cell before disposal, so the cell never holds a scope that is already
  // being disposed.
  if (std::optional<vesk_reactive::Scope> previous = std::exchange(cell, std::nullopt)) {
    previous->dispose();
  }
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  cell = scope;
  // Without untrack, signals read by make would subscribe whichever reaction asked for the menu.
  return scope.enter(
      [&] { return vesk_reactive::untrack([&] { return menus::lower_menu_scoped(make()); }); });
}

// Just the first child counts. With an indent of 32 and a proposed width of 100, the child is
// offered 68; if it answers 50 by 20, the row measures 82 by 20. An unset width stays unset.
vesk_geometry::Size TreeIndent::measure(vesk_core::layout::LayoutOps& ops,
                                        std::span<const RNode> children,
                                        const vesk_core::layout::SizeProposal& proposal) {
  const double indent = this->indent();
  if (children.empty()) return vesk_geometry::Size{indent, 0};
  vesk_core::layout::SizeProposal inner = proposal;
  if (inner.width) inner.width = std::max(0.0, *inner.width - indent);
  const vesk_geometry::Size child = ops.measure_child(children.front(), inner);
  return vesk_geometry::Size{indent + child.width, child.height};
}

// The indent is capped at the width given: 32 inside 20 puts the child at x 20 with width 0, never
// negative.
void TreeIndent::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                       const vesk_geometry::Rect& bounds) {
  if (children.empty()) return;
  const double x = std::min(indent(), bounds.size.width);
  const double width = bounds.size.width - x;
  // Measured again at the final size, so the child's last measurement agrees with the rectangle it
  // is then given.
  ops.measure_child(children.front(), vesk_core::layout::SizeProposal{width, bounds.size.height});
  ops.place_child(children.front(), vesk_geometry::Rect{{x, 0}, {width, bounds.size.height}});
}

}  // namespace detail

// The row is moved out, hence the rvalue qualifier. Its inner context is rooted at the new
// container, which makes the row the container's child.
RNode TreeRowShell::build(BuildCx& cx) && {
  const RNode node = cx.native(vesk_spec::kind::kContainer, vesk_spec::props::ContainerProps{},
                               std::make_shared<detail::TreeIndent>(depth, step), {}, false);
  BuildCx inner{node};
  vesk_core::build::build_piece(std::move(row), inner);
  return node;
}

}  // namespace vesk_pieces::structure
