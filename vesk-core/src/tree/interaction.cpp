// The node relations that event routing relies on: wrapper chains and native hosts, focus in the
// probe, gesture targets, disabled subtrees and layout directions.
#include "tree_internal.hpp"

#include <vesk_core/direction.hpp>
#include <vesk_core/tree/cells.hpp>
#include <vesk_core/tree/patches.hpp>
#include <vesk_core/tree/tree.hpp>

#include <algorithm>

namespace vesk_core::tree {

namespace {
// Bounds the walks along single-child chains. wrappers_above returns at most 16 wrappers;
// native_view_of looks at 16 nodes, the given one included, so a view 15 levels below is found and
// one 16 levels below is not.
constexpr std::size_t kChainLimit = 16;
}  // namespace

// Collects the parents that only wrap this node, nearest first: no native view and exactly one
// child. The first parent that has a view or a second child ends the chain and is not part of it.
std::vector<RNode> Tree::wrappers_above(RNode node) const {
  std::vector<RNode> wrappers;
  RNode current = node;
  while (true) {
    const NodeData* data = node_data(current);
    if (data == nullptr || data->parent.is_null()) break;
    const RNode parent = data->parent;
    if (parent == current) break;
    const NodeData* parent_data = node_data(parent);
    if (parent_data == nullptr || parent_data->has_view() || parent_data->children.size() != 1) {
      break;
    }
    wrappers.push_back(parent);
    if (wrappers.size() == kChainLimit) break;
    current = parent;
  }
  return wrappers;
}

// The downward counterpart of wrappers_above: follows single children until a node has a view. A
// node without a view that has two children gives nullopt even if one of them has a view, since
// neither child stands for the whole.
std::optional<RNode> Tree::native_view_of(RNode node) const {
  RNode current = node;
  for (std::size_t looked = 0; looked < kChainLimit; ++looked) {
    const NodeData* data = node_data(current);
    if (data == nullptr) return std::nullopt;
    if (data->has_view()) return current;
    if (data->children.size() != 1) return std::nullopt;
    current = data->children.front();
  }
  return std::nullopt;
}

// Sets the focus flag on the node, on the wrappers above it and on the single-child chain below
// it, so the probe shows the same state whichever of these nodes is read.
void Tree::set_probe_focused(RNode node, bool focused) {
  NodeData* data = node_data(node);
  if (data != nullptr && data->probe_focused() != focused) data->edit_probe().focused = focused;
  for (const RNode wrapper : wrappers_above(node)) {
    NodeData* wrapper_data = node_data(wrapper);
    if (wrapper_data != nullptr && wrapper_data->probe_focused() != focused) {
      wrapper_data->edit_probe().focused = focused;
    }
  }
  RNode current = node;
  for (std::size_t round = 0; round < kChainLimit; ++round) {
    const NodeData* here = node_data(current);
    if (here == nullptr) break;
    // A view on the node itself does not stop the walk down. A view reached below does, but only
    // after it was marked in the previous round.
    if (current != node && here->has_view()) break;
    if (here->children.size() != 1) break;
    current = here->children.front();
    NodeData* child = node_data(current);
    if (child == nullptr) break;
    if (child->probe_focused() != focused) child->edit_probe().focused = focused;
  }
  if (focused) {
    FOCUSED.set(std::optional<RNode>(node));
  } else if (FOCUSED.get() == std::optional<RNode>(node)) {
    FOCUSED.set(std::optional<RNode>());
  }
}

// Finds the node that enabled exactly this kind: first the node itself, then the ancestors up to
// the outer node of its element, then the wrappers above that point.
std::optional<RNode> Tree::gesture_target(RNode node, vesk_spec::GestureKind kind) const {
  auto enabled = [&](RNode candidate) {
    auto it = gestures_.find(candidate);
    return it != gestures_.end() &&
           std::find(it->second.begin(), it->second.end(), kind) != it->second.end();
  };
  if (enabled(node)) return node;
  RNode stop = node;
  if (auto outer = element_outer_.find(node); outer != element_outer_.end()) {
    RNode goal = outer->second;
    RNode current = node;
    while (true) {
      const NodeData* data = node_data(current);
      if (data == nullptr || data->parent.is_null() || data->parent == current) break;
      current = data->parent;
      if (enabled(current)) return current;
      // An outer node can itself have an outer node, and the climb then goes on to that one. With
      // parents n, a, b, c, d from the inside out and entries n to b and b to d, the nodes a, b, c
      // and d are tested in turn, and the wrappers above d follow. Nodes with views or several
      // children count here, unlike in wrappers_above.
      if (current == goal) {
        auto next = element_outer_.find(goal);
        if (next == element_outer_.end()) break;
        goal = next->second;
      }
    }
    stop = current;
  }
  for (const RNode wrapper : wrappers_above(stop)) {
    if (enabled(wrapper)) return wrapper;
  }
  return std::nullopt;
}

// True if the node or any ancestor is marked as disabled. The empty test spares the climb in the
// common case, as this is asked for each addressed input event.
bool Tree::subtree_disabled(RNode node) const {
  if (disabled_subtrees_.empty()) return false;
  for (RNode current = node;;) {
    if (disabled_subtrees_.contains(current)) return true;
    const NodeData* data = node_data(current);
    if (data == nullptr || data->parent.is_null() || data->parent == current) return false;
    current = data->parent;
  }
}

void Tree::sync_enabled_controls(RNode node) {
  std::vector<RNode> work{node};
  while (!work.empty()) {
    const RNode current = work.back();
    work.pop_back();
    const NodeData* data = node_data(current);
    if (data == nullptr) continue;
    // Children are queued before the view test, so controls below a node without a view are
    // reached too.
    for (const RNode child : data->children) work.push_back(child);
    if (!data->has_view()) continue;
    // Both the control's own flag and its ancestors count: lifting one disabled subtree does not
    // enable a control that is disabled itself or still lies in another.
    const bool effective = data->probe_enabled() && !subtree_disabled(current);
    if (auto patch = enabled_patch(data->kind, effective)) {
      const vesk_spec::View view = data->view;
      const std::string_view kind = data->kind;
      toolkit_->update(view, kind, *patch, std::nullopt);
    }
  }
}

// Finds the list or outline whose cell has this node as its host, by going through all cells of
// all of them. The cost grows with the number of cells, so avoid calling it at each step of a
// walk.
std::optional<RNode> Tree::cell_host(RNode node) const {
  for (const auto& [list, state] : list_states_) {
    for (const auto& [key, cell] : state.cells) {
      if (cell.host == node) return list;
    }
  }
  for (const auto& [outline, state] : tree_states_) {
    for (const auto& [key, cell] : state.cells) {
      if (cell.host == node) return outline;
    }
  }
  return std::nullopt;
}

// The nearest direction set on the node or above it wins; the global one is used if there is none.
vesk_geometry::LayoutDirection Tree::direction_of(RNode node) const {
  const vesk_geometry::LayoutDirection global = layout_direction();
  if (directions_.empty()) return global;
  RNode current = node;
  while (const NodeData* data = node_data(current)) {
    if (auto it = directions_.find(current); it != directions_.end()) return it->second;
    if (!data->parent.is_null() && data->parent != current) {
      current = data->parent;
    } else if (auto host = cell_host(current)) {
      current = *host;
    } else {
      break;
    }
  }
  return global;
}

}  // namespace vesk_core::tree
