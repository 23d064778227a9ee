// How nodes' native views look and behave without a rebuild: implicit animations, opacity and
// transforms, selectable text, layout directions, disabled subtrees, grid facts and whole-row
// flags.
#include "tree_internal.hpp"

#include <vesk_core/direction.hpp>
#include <vesk_core/gesture.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/log.hpp>

#include <utility>
#include <vector>

namespace vesk_core::tree {

namespace {
constexpr std::size_t kHostSearchLimit = 16;
}  // namespace

std::optional<std::pair<vesk_spec::View, RNode>> Tree::native_under(RNode node) const {
  RNode current = node;
  for (std::size_t looked = 0; looked < kHostSearchLimit; ++looked) {
    const NodeData* data = node_data(current);
    if (data == nullptr) return std::nullopt;
    if (data->has_view()) return std::pair{data->view, current};
    if (data->children.size() != 1) return std::nullopt;
    current = data->children.front();
  }
  return std::nullopt;
}

// ---- Animation, opacity and transform ----

void Tree::set_implicit_anim(RNode node, std::optional<vesk_spec::AnimSpec> anim) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  const bool had = data->implicit_anim.has_value();
  data->implicit_anim = std::move(anim);
  const bool has = data->implicit_anim.has_value();
  if (!had && has) ++implicit_anims_;
  if (had && !has && implicit_anims_ > 0) --implicit_anims_;
}

void Tree::set_node_opacity(RNode node, double opacity) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->set_opacity(view, resolve_anim(node), opacity);
}

void Tree::set_node_transform(RNode node, const vesk_geometry::Transform& transform) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  const double width = data->frame ? data->frame->size.width : 0;
  const double height = data->frame ? data->frame->size.height : 0;
  toolkit_->set_transform(view, transform, resolve_anim(node), width, height);
}

// ---- Selectable text ----

void Tree::set_node_selectable(RNode node, bool selectable) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  std::optional<vesk_spec::View> replacement = toolkit_->set_selectable(view, selectable);
  if (!replacement) return;
  // The back end may have called back into the framework; read the record afresh.
  NodeData* after = node_data(node);
  if (after == nullptr) return;
  if (after->tweaked) {
    vesk_log::warn(detail::kTarget,
                   "`.selectable()` rebuilt this widget as a different native class, discarding "
                   "an earlier tweak's changes — apply `.selectable()` BEFORE the tweak so it runs "
                   "against the widget that ships (docs/tweaks.md).");
  }
  if (after->tooltip_set) {
    const std::string tooltip = after->probe().tooltip.value_or(std::string());
    toolkit_->set_tooltip(*replacement, tooltip);
  }
  // The back end put the replacement in the old view's place and carried its state over; the
  // old view is only let go here, since releasing it through the back end would also sweep the
  // state the replacement shares with it under the node's id.
  if (node_data(node) != nullptr) set_view(node, std::move(*replacement));
}

// ---- Layout directions ----

void Tree::tell_direction(RNode node, vesk_geometry::LayoutDirection direction) {
  // A removed node keeps no entry (its key never comes back).
  if (node_data(node) == nullptr) return;
  const vesk_geometry::LayoutDirection global = layout_direction();
  const auto told = told_directions_.find(node);
  if (told != told_directions_.end() ? told->second == direction : direction == global) return;
  if (direction == global) {
    told_directions_.erase(node);
  } else {
    told_directions_[node] = direction;
  }
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  const std::string_view kind = data->kind;
  toolkit_->set_layout_direction(view, kind, direction);
}

vesk_geometry::LayoutDirection Tree::sync_direction(RNode node) {
  if (directions_.empty() && told_directions_.empty()) return layout_direction();
  const vesk_geometry::LayoutDirection direction = direction_of(node);
  tell_direction(node, direction);
  return direction;
}

void Tree::set_node_direction(RNode node, std::optional<vesk_geometry::LayoutDirection> direction) {
  if (node_data(node) == nullptr) return;
  if (!direction) {
    if (directions_.erase(node) == 0) return;
  } else {
    auto [it, inserted] = directions_.try_emplace(node, *direction);
    if (!inserted) {
      if (it->second == *direction) return;
      it->second = *direction;
    }
  }
  std::vector<RNode> work{node};
  while (!work.empty()) {
    const RNode current = work.back();
    work.pop_back();
    tell_direction(current, direction_of(current));
    NodeData* data = node_data(current);
    if (data == nullptr) continue;
    // Every node below places its children mirrored or not: each is placed again.
    data->needs_layout = true;
    work.insert(work.end(), data->children.begin(), data->children.end());
    if (auto list = list_states_.find(current); list != list_states_.end()) {
      for (const auto& [key, cell] : list->second.cells) work.push_back(cell.host);
    }
    if (auto outline = tree_states_.find(current); outline != tree_states_.end()) {
      for (const auto& [key, cell] : outline->second.cells) work.push_back(cell.host);
    }
  }
  mark_needs_measure(node);
}

// ---- Disabled subtrees ----

namespace {

// Tells the native views at the top of the subtree (not entered) the enabled state.
void tell_subtree_enabled(Tree& tree, RNode node, bool enabled) {
  std::vector<RNode> work{node};
  while (!work.empty()) {
    const RNode current = work.back();
    work.pop_back();
    const NodeData* data = tree.node_data(current);
    if (data == nullptr) continue;
    if (data->has_view()) {
      const vesk_spec::View view = data->view;
      tree.toolkit().set_subtree_enabled(view, enabled);
      continue;
    }
    work.insert(work.end(), data->children.begin(), data->children.end());
  }
}

// Whether `node` lies strictly below `ancestor`.
bool strictly_below(const Tree& tree, RNode node, RNode ancestor) {
  for (RNode current = node;;) {
    const NodeData* data = tree.node_data(current);
    if (data == nullptr || data->parent.is_null() || data->parent == current) return false;
    current = data->parent;
    if (current == ancestor) return true;
  }
}

}  // namespace

void Tree::set_subtree_enabled(RNode node, bool enabled) {
  if (node_data(node) == nullptr) return;
  if (enabled) {
    if (disabled_subtrees_.erase(node) == 0) return;
  } else if (!disabled_subtrees_.insert(node).second) {
    return;
  }
  // Native views stay disabled while a disabled root remains above the node, and the views of a
  // disabled root nested inside stay disabled when the outer root is enabled again.
  if (!enabled || !subtree_disabled(node)) {
    tell_subtree_enabled(*this, node, enabled);
    if (enabled) {
      std::vector<RNode> nested;
      for (const RNode root : disabled_subtrees_) {
        if (strictly_below(*this, root, node)) nested.push_back(root);
      }
      for (const RNode root : nested) tell_subtree_enabled(*this, root, false);
    }
  }
  sync_enabled_controls(node);
  // A press held inside the subtree must not end in a tap: the gesture module cancels it once
  // the tree is free again.
  if (!enabled) run_posted_or_defer([] { gesture::cancel_disabled_presses(); });
}

// ---- Grid facts and whole rows ----

void Tree::set_grid_facts(RNode node, const GridFacts& facts) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  if (facts.span != 0) data->facts.grid_span = facts.span;
  if (facts.align != 255) data->facts.grid_align = facts.align;
  if (facts.row_align != 255) data->facts.grid_row_align = facts.row_align;
  if (facts.row) data->facts.grid_row = true;
}

void Tree::forward_whole_row(RNode node, RNode source) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  const NodeData* from = node_data(source);
  data->facts.whole_row = from != nullptr && from->facts.whole_row;
}

}  // namespace vesk_core::tree
