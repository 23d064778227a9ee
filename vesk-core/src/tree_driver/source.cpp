// The native outline's data source over the outline driver and the element tree.
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree_driver/source.hpp>

#include <vesk_reactive/flush.hpp>

#include <cstdint>
#include <utility>

namespace vesk_core::tree_driver {

namespace {

using list::BuiltRow;
using tree::RNode;

CellKey key_of(vesk_spec::CellHandle native) {
  return reinterpret_cast<CellKey>(native);
}

struct SourceState {
  RNode outline;
  std::shared_ptr<const TreeDriver> driver;

  void bind(std::uint64_t item, vesk_spec::CellHandle native) const {
    const CellKey key = key_of(native);
    const RNode node = outline;
    const std::optional<TreeCellStep> step = tree::try_with_tree(
        [&](tree::TreeOps& tree) { return tree.tree_prepare_cell(node, key, native); });
    if (!step) return;
    if (step->reused()) {
      if (*step->rebind && **step->rebind) (**step->rebind)(item);
    } else {
      const RNode host = step->host;
      BuiltRow built = driver->build_cell ? driver->build_cell(item, host) : BuiltRow::empty();
      const vesk_reactive::Scope content = built.scope;
      const bool stored = tree::try_with_tree(
          [&](tree::TreeOps& tree) { tree.tree_store_cell(node, key, host, std::move(built)); });
      // Content that no cell records would never be released.
      if (!stored) content.dispose();
    }
    vesk_reactive::flush_sync();
    tree::try_with_tree([&](tree::TreeOps& tree) { tree.tree_layout_cell(node, key); });
  }
};

}  // namespace

vesk_spec::TreeSource make_tree_source(RNode outline, std::shared_ptr<const TreeDriver> driver) {
  auto state = std::make_shared<const SourceState>(SourceState{outline, std::move(driver)});
  vesk_spec::TreeSource source;
  source.child_count = [state](std::optional<std::uint64_t> parent) -> std::uint64_t {
    return state->driver->child_count ? state->driver->child_count(parent) : 0;
  };
  source.child = [state](std::optional<std::uint64_t> parent,
                         std::uint64_t index) -> std::uint64_t {
    return state->driver->child_at ? state->driver->child_at(parent, index) : 0;
  };
  source.is_expandable = [state](std::uint64_t item) {
    return state->driver->is_expandable && state->driver->is_expandable(item);
  };
  source.is_group = [state](std::uint64_t item) {
    return state->driver->is_group && state->driver->is_group(item);
  };
  source.item_flag = [state](std::uint64_t item) {
    return state->driver->is_expanded && state->driver->is_expanded(item);
  };
  source.bind = [state](std::uint64_t item, vesk_spec::CellHandle cell) {
    state->bind(item, cell);
  };
  source.recycle = [state](vesk_spec::CellHandle cell) {
    const RNode node = state->outline;
    tree::try_with_tree([&](tree::TreeOps& tree) { tree.tree_recycle_cell(node, key_of(cell)); });
  };
  source.layout = [state](vesk_spec::CellHandle cell, double width) {
    const RNode node = state->outline;
    tree::try_with_tree(
        [&](tree::TreeOps& tree) { tree.tree_layout_cell_width(node, key_of(cell), width); });
  };
  source.layout_size = [state](vesk_spec::CellHandle cell, vesk_geometry::Size size) {
    const RNode node = state->outline;
    tree::try_with_tree([&](tree::TreeOps& tree) {
      tree.tree_layout_cell_size(node, key_of(cell), size.width, size.height);
    });
  };
  source.height = [state](vesk_spec::CellHandle cell) -> double {
    const RNode node = state->outline;
    return tree::try_with_tree(
               [&](tree::TreeOps& tree) { return tree.tree_cell_height(node, key_of(cell)); })
        .value_or(0.0);
  };
  source.type_select = [state](std::uint64_t item) -> std::string {
    return state->driver->type_select_text ? state->driver->type_select_text(item) : std::string();
  };
  if (state->driver->context_menu) {
    source.menu = [state](std::uint64_t item) { return state->driver->context_menu(item); };
  }
  if (state->driver->moves) {
    source.moves = vesk_spec::TreeMoves{
        [state](std::uint64_t item, std::optional<std::uint64_t> parent,
                std::optional<std::uint64_t> index) {
          const TreeMovesDriver& moves = *state->driver->moves;
          const bool refused = moves.refuse && moves.refuse(item, parent, index);
          return refused ? vesk_spec::MoveVerdict::Refuse : vesk_spec::MoveVerdict::Allow;
        },
        [state](std::uint64_t item, std::optional<std::uint64_t> parent,
                std::optional<std::uint64_t> index) {
          const TreeMovesDriver& moves = *state->driver->moves;
          if (moves.perform) moves.perform(item, parent, index);
        }};
  }
  return source;
}

}  // namespace vesk_core::tree_driver
