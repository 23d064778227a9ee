// The tree's way to the back end's menus, toolbars and application chrome: context and button
// menus kept per node, the application and Dock menus, window toolbars, status items, badge,
// progress and the undo and edit state of the menus.
#include "tree_internal.hpp"

#include <vesk_core/element_id.hpp>
#include <vesk_core/tree/menus.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/log.hpp>
#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/edit_op.hpp>
#include <vesk_spec/status_item.hpp>
#include <vesk_spec/toolbar.hpp>

#include <utility>
#include <variant>
#include <vector>

namespace vesk_core::tree {

// Recurses through submenus to any depth and adds the family of each item id to the set, which
// keeps one copy of a repeated family. Families already in the set stay, so the tree can call it
// again and again with mounted_families_. Entries that are neither a submenu nor an item add
// nothing.
void collect_menu_families(std::span<const vesk_spec::MenuItem> items,
                           std::set<std::string>& families) {
  for (const vesk_spec::MenuItem& item : items) {
    if (const auto* submenu = std::get_if<vesk_spec::MenuItem::Submenu>(&item)) {
      collect_menu_families(submenu->items, families);
    } else if (const auto* entry = std::get_if<vesk_spec::MenuItem::Item>(&item)) {
      // An item may have no id or an empty one, and neither has a family to record.
      if (entry->id && !entry->id->empty()) families.emplace(element_id::family_of(*entry->id));
    }
  }
}

namespace {

// The first node with a native view in a depth-first walk below the node (children in order, a
// node with a view not entered); stale children are skipped.
std::optional<RNode> first_native_descendant(const Tree& tree, RNode node) {
  const NodeData* data = tree.node_data(node);
  if (data == nullptr) return std::nullopt;
  // Children go on the stack in reverse so that the first child is popped first. With children A
  // (no view, one child A1 with a view) and B (with a view), the stack is B, A; popping A pushes
  // A1, and A1 is returned before B is looked at.
  std::vector<RNode> work(data->children.rbegin(), data->children.rend());
  while (!work.empty()) {
    const RNode current = work.back();
    work.pop_back();
    const NodeData* here = tree.node_data(current);
    if (here == nullptr) continue;
    if (here->has_view()) return current;
    work.insert(work.end(), here->children.rbegin(), here->children.rend());
  }
  return std::nullopt;
}

// The node that shows a context menu for the node: itself with a view, else its first native
// descendant.
std::optional<RNode> context_menu_host(const Tree& tree, RNode node) {
  const NodeData* data = tree.node_data(node);
  if (data == nullptr) return std::nullopt;
  if (data->has_view()) return node;
  return first_native_descendant(tree, node);
}

}  // namespace

// ---- Context and button menus ----

void Tree::set_context_menu(RNode node, std::vector<vesk_spec::MenuItem> items) {
  if (node_data(node) == nullptr) return;
  // Unlike native_view_of, this search also goes through nodes with several children, so a menu on
  // a row without a view of its own lands on the first native view inside it.
  const std::optional<RNode> host = context_menu_host(*this, node);
  if (!host) {
    vesk_log::warn(detail::kTarget, "context_menu on a subtree with no native view — menu dropped");
    return;
  }
  collect_menu_families(items, mounted_families_);
  // The model is kept under both nodes: context_menu_of then finds it when its upward walk starts
  // at the host or passes the node. When the node has a view itself, both keys are the same and
  // the second write changes nothing.
  context_menus_[node] = ContextMenuModel(items);
  context_menus_[*host] = ContextMenuModel(items);
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_context_menu(view, to_node_id(*host), items);
}

// Works like set_context_menu with a menu built on demand. No id families are collected here,
// because the items are not known until the function runs.
void Tree::set_context_menu_fn(RNode node, MenuFn menu) {
  if (node_data(node) == nullptr) return;
  const std::optional<RNode> host = context_menu_host(*this, node);
  if (!host) {
    vesk_log::warn(detail::kTarget,
                   "context_menu_fn on a subtree with no native view — menu dropped");
    return;
  }
  context_menus_[node] = ContextMenuModel(menu);
  context_menus_[*host] = ContextMenuModel(menu);
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_context_menu_fn(view, to_node_id(*host), std::move(menu));
}

void Tree::set_button_menu(RNode node, MenuFn menu) {
  const NodeData* data = node_data(node);
  if (data == nullptr) return;
  // The menu is recorded before the view check, so context_menu_of can answer for a node without a
  // view even though the back end is not told. The function is copied here because the call below
  // moves it away.
  button_menus_[node] = menu;
  if (!data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->set_button_menu(view, to_node_id(node), std::move(menu));
}

// Climbs from the node to the nearest ancestor, itself included, that has a menu. A stale node on
// the way ends the search with no menu.
std::optional<MenuFn> Tree::context_menu_of(RNode node) const {
  for (RNode current = node;;) {
    const NodeData* data = node_data(current);
    if (data == nullptr) return std::nullopt;
    // On one node the button menu wins over a context menu, but a context menu on a nearer node
    // wins over a button menu further up.
    if (auto button = button_menus_.find(current); button != button_menus_.end()) {
      return button->second;
    }
    if (auto model = context_menus_.find(current); model != context_menus_.end()) {
      if (const auto* menu = std::get_if<MenuFn>(&model->second)) return *menu;
      std::vector<vesk_spec::MenuItem> items =
          std::get<std::vector<vesk_spec::MenuItem>>(model->second);
      // A fixed item list is wrapped in a function so that callers handle one form only. The
      // function owns its copy of the list and ignores the point, so it stays valid after the
      // node's model is replaced or removed.
      return MenuFn([items = std::move(items)](vesk_geometry::Point) { return items; });
    }
    // A root may have a null parent or name itself as parent; both must stop the climb, or the
    // loop would not end.
    if (data->parent.is_null() || data->parent == current) return std::nullopt;
    current = data->parent;
  }
}

// ---- Application and Dock menus ----

void Tree::set_app_menu(std::span<const vesk_spec::MenuItem> items) {
  collect_menu_families(items, mounted_families_);
  toolkit_->set_app_menu(items);
}

void Tree::set_dock_menu(std::span<const vesk_spec::MenuItem> items) {
  toolkit_->set_dock_menu(items);
}

// ---- Window toolbars ----

bool Tree::edit_window_toolbar(RNode root, std::span<const vesk_spec::ToolbarOp> ops) {
  const std::optional<vesk_spec::View> view = window_view(root);
  if (!view) return false;
  // Only inserts bring new item ids into the tree, so the other operations are passed on without
  // noting a family.
  for (const vesk_spec::ToolbarOp& op : ops) {
    const auto* insert = std::get_if<vesk_spec::ToolbarOp::Insert>(&op);
    if (insert != nullptr && !insert->item.id.empty()) note_id_family(insert->item.id);
  }
  return toolkit_->edit_toolbar(*view, ops);
}

// The result tells only whether the root has a window view, not whether the patch changed
// anything.
bool Tree::patch_window_toolbar(RNode root, const vesk_spec::ToolbarPatch& patch) {
  const std::optional<vesk_spec::View> view = window_view(root);
  if (!view) return false;
  toolkit_->update_toolbar(*view, patch);
  return true;
}

// ---- Status items, Dock tile and menu state ----

void Tree::set_status_items(std::span<const vesk_spec::StatusItemSpec> items) {
  toolkit_->set_status_items(items);
}

void Tree::set_app_badge(const vesk_spec::AppBadge& badge) {
  toolkit_->set_app_badge(badge);
}

void Tree::set_app_progress(std::optional<double> fraction) {
  toolkit_->set_app_progress(fraction);
}

void Tree::set_dock_visible(bool visible) {
  toolkit_->set_dock_visible(visible);
}

void Tree::set_keep_running(bool keep_running) {
  toolkit_->set_keep_running(keep_running);
}

void Tree::set_launcher_shortcuts(std::span<const vesk_spec::LauncherShortcut> shortcuts) {
  toolkit_->set_launcher_shortcuts(shortcuts);
}

void Tree::set_undo_state(const vesk_spec::UndoState& state) {
  toolkit_->set_undo_state(state);
}

void Tree::set_edit_state(vesk_spec::EditState state) {
  toolkit_->set_edit_state(state);
}

}  // namespace vesk_core::tree
