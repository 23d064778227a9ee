// The element tree's side of native outlines: installing an outline's state and data source,
// preparing, storing, sizing and recycling the hosts of its cells, and the outline patches.
// Cell layout itself lives with the layout pass.
#include "../tree/tree_internal.hpp"

#include <vesk_core/list/cell_layouts.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/tree_driver/source.hpp>

#include <vesk_spec/list_props.hpp>

#include <utility>

namespace vesk_core::tree {

namespace props = vesk_spec::props;

// Serves a native outline that asks for its cells one by one. install_tree records a state per
// outline and attaches a source sharing the same driver. A cell is then prepared, stored under its
// key and laid out at a given width or size, and its height can be read back. Recycling clears the
// ids of a cell's subtree but keeps the binding, so preparing the same key again restores them.
// Reload, expand, reveal and select travel as patches, dropped when the outline has no installed
// state or no view.
void Tree::send_tree_patch(RNode outline, props::TreePatch patch) {
  if (!tree_states_.contains(outline)) return;
  const NodeData* data = node_data(outline);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->update(view, "vesk.tree", patch, std::nullopt);
}

void Tree::install_tree(RNode outline, tree_driver::TreeDriver driver) {
  if (node_data(outline) == nullptr) return;
  // The state and the source share one constant driver, so both refer to the same object after the
  // argument is moved from.
  auto shared = std::make_shared<const tree_driver::TreeDriver>(std::move(driver));

  // The cells of an earlier state belong to the outline it replaces: their content and hosts go.
  if (auto earlier = tree_states_.find(outline); earlier != tree_states_.end()) {
    tree_driver::TreeState replaced = std::move(earlier->second);
    // The state is moved out and its entry erased before any host is discarded, so a lookup made
    // while discarding no longer finds the old cells.
    tree_states_.erase(earlier);
    for (auto& [key, cell] : replaced.cells) discard_cell(cell.host, cell.scope);
  }
  // The new state, with no cells yet, is in place before the source is attached, so a cell asked
  // for during the attach can be stored.
  tree_states_.insert_or_assign(outline, tree_driver::TreeState{shared, {}});

  vesk_spec::TreeSource source = tree_driver::make_tree_source(outline, shared);
  const NodeData* data = node_data(outline);
  // An outline without a view keeps its new state but gets no source attached here.
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->attach_tree(view, source);
}

// A known key gives back its host and rebind function with the ids restored; an unknown key gets a
// new host around `native` and no rebind.
tree_driver::TreeCellStep Tree::tree_prepare_cell(RNode outline, list::CellKey key, void* native) {
  if (auto state = tree_states_.find(outline); state != tree_states_.end()) {
    if (auto cell = state->second.cells.find(key); cell != state->second.cells.end()) {
      tree_driver::TreeCellStep step{cell->second.host, cell->second.rebind};
      restore_subtree_ids(step.host);
      return step;
    }
  }
  return tree_driver::TreeCellStep{make_cell_host(native, std::make_shared<layout::CellCenter>()),
                                   std::nullopt};
}

void Tree::tree_store_cell(RNode outline, list::CellKey key, RNode host, list::BuiltRow row) {
  auto state = tree_states_.find(outline);
  if (state == tree_states_.end()) {
    // Nothing will ever lay out or reuse this host: it goes with its content.
    row.rebind.reset();
    discard_cell(host, row.scope);
    return;
  }
  tree_driver::TreeBoundCell cell;
  cell.host = host;
  cell.scope = row.scope;
  cell.rebind = std::move(row.rebind);
  // A copy goes into the map, so `cell` is still whole for the exchange below when the key exists
  // already.
  auto [at, inserted] = state->second.cells.try_emplace(key, cell);
  if (inserted) return;
  // A key stored twice: the earlier binding is replaced and its content discarded.
  tree_driver::TreeBoundCell earlier = std::exchange(at->second, std::move(cell));
  // When the same host is stored again it stays, because the new binding uses it.
  if (earlier.host != host) discard_cell(earlier.host, earlier.scope);
}

void Tree::tree_layout_cell_width(RNode outline, list::CellKey key, double width) {
  if (auto state = tree_states_.find(outline); state != tree_states_.end()) {
    if (auto cell = state->second.cells.find(key); cell != state->second.cells.end()) {
      cell->second.given_width = width;
    }
  }
  layout_tree_cell_at(outline, key, width);
}

void Tree::tree_layout_cell_size(RNode outline, list::CellKey key, double width, double height) {
  if (auto state = tree_states_.find(outline); state != tree_states_.end()) {
    if (auto cell = state->second.cells.find(key); cell != state->second.cells.end()) {
      // A new height invalidates the subtree before layout: 24 followed by 32 does so, a second 32
      // does not. A first height counts as new.
      if (!cell->second.given_height || *cell->second.given_height != height) {
        invalidate_subtree(cell->second.host);
      }
      cell->second.given_height = height;
      cell->second.given_width = width;
    }
  }
  layout_tree_cell_at(outline, key, width);
}

// Gives 0 for an unknown outline or key and for a cell that has no height recorded yet.
double Tree::tree_cell_height(RNode outline, list::CellKey key) const {
  auto state = tree_states_.find(outline);
  if (state == tree_states_.end()) return 0;
  auto cell = state->second.cells.find(key);
  if (cell == state->second.cells.end()) return 0;
  return cell->second.height.value_or(0);
}

// The binding stays in the map, so the host and its content can be reused for this key.
void Tree::tree_recycle_cell(RNode outline, list::CellKey key) {
  auto state = tree_states_.find(outline);
  if (state == tree_states_.end()) return;
  auto cell = state->second.cells.find(key);
  if (cell == state->second.cells.end()) return;
  clear_subtree_ids(cell->second.host);
}

void Tree::tree_reload(RNode outline) {
  send_tree_patch(outline, props::TreePatch::Reload{});
}

void Tree::tree_set_expanded(RNode outline, std::uint64_t item, bool expanded) {
  send_tree_patch(outline, props::TreePatch::SetExpanded{item, expanded});
}

void Tree::tree_reveal(RNode outline, std::uint64_t item) {
  send_tree_patch(outline, props::TreePatch::Reveal{item});
}

void Tree::tree_set_selected(RNode outline, std::vector<std::uint64_t> items) {
  send_tree_patch(outline, props::TreePatch::Select{std::move(items)});
}

}  // namespace vesk_core::tree
