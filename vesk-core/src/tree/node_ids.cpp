// Element ids on nodes: setting them (as the accessibility identifier too), finding nodes by
// them, setting a recycled cell's ids aside and back, the spans of elements over wrapper and
// target nodes, and the accessibility listing automation reads.
#include "tree_internal.hpp"

#include <vesk_core/element_id.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/node_ids.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/flush.hpp>

#include <utility>

namespace vesk_core::tree {

// Keeps element ids on nodes and finds nodes by them, by walking the slots and climbing parents.
// set_id writes an id to the node, its accessibility properties and its view. Clearing a subtree
// moves the ids to a saved field, which hides them from find_by_id and a11y_nodes until they are
// restored. Two maps connect the outer and target nodes of an element, and the free functions near
// the end read node data through tree access.
void Tree::note_id_family(std::string_view id) {
  mounted_families_.emplace(element_id::family_of(id));
}

void Tree::set_id(RNode node, std::string id) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  note_id_family(id);
  vesk_spec::A11yProps identified;
  identified.identifier = id;
  // The id is moved from here, so the family and the accessibility identifier have to be taken
  // from it first.
  data->element_id = std::move(id);
  data->edit_a11y().merge(identified);
  if (!data->has_view()) return;
  const vesk_spec::View view = data->view;
  const vesk_spec::A11yProps props = data->a11y();
  toolkit_->set_a11y(view, props);
  // The node is looked up again in case the toolkit call removed it. A tooltip that was set is
  // sent once more, as an empty string if the probe holds none.
  if (const NodeData* after = node_data(node); after != nullptr && after->tooltip_set) {
    const std::string tooltip = after->probe().tooltip.value_or(std::string());
    toolkit_->set_tooltip(view, tooltip);
  }
}

std::optional<std::string> Tree::node_id(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr) return std::nullopt;
  return data->element_id;
}

std::vector<std::string> Tree::mounted_id_families() const {
  return {mounted_families_.begin(), mounted_families_.end()};
}

// Prefers a match under the focused window, or under the first window if none has focus, and
// otherwise returns the first match in slot order, even a detached one. With the id in slots 3 and
// 8 and only 8 under the focused window, 8 is returned. Fails if there are no windows.
std::optional<RNode> Tree::find_by_id(std::string_view id) const {
  if (windows_.empty()) detail::fail_no_window();
  const std::optional<windows::WindowHandle> focused = windows::focused_window();
  const RNode target_root = focused ? focused->node() : windows_.front().root;
  // The window root a node lies under, climbing from hosted list and outline cells to the list
  // or outline that hosts them; none for detached subtrees.
  auto climb = [&](RNode from) -> std::optional<RNode> {
    RNode current = from;
    while (true) {
      const NodeData* data = node_data(current);
      if (data == nullptr) return std::nullopt;
      // Tested before the parent is followed, so a popover's root ends the climb at itself and not
      // at the window its anchor lies in.
      for (const WindowEntry& entry : windows_) {
        if (entry.root == current) return current;
      }
      if (data->kind == detail::kListCellKind && data->parent.is_null()) {
        auto host = cell_host(current);
        if (!host) return std::nullopt;
        current = *host;
        continue;
      }
      if (data->parent.is_null()) return std::nullopt;
      current = data->parent;
    }
  };
  std::optional<RNode> first;
  for (std::uint32_t index = 0; index < slots_.size(); ++index) {
    const Slot& slot = slots_[index];
    if (!slot.holds() || slot.data.element_id != id) continue;
    const RNode node{index, slot.version};
    if (!first) first = node;
    if (climb(node) == target_root) return node;
  }
  return first;
}

// A node without an id keeps what was saved before, so clearing twice in a row loses nothing. The
// accessibility identifier is not changed.
void Tree::clear_subtree_ids(RNode root) {
  std::vector<RNode> stack{root};
  while (!stack.empty()) {
    const RNode current = stack.back();
    stack.pop_back();
    NodeData* data = node_data(current);
    if (data == nullptr) continue;
    if (data->element_id) data->saved_element_id = std::exchange(data->element_id, std::nullopt);
    for (const RNode child : data->children) stack.push_back(child);
  }
}

void Tree::restore_subtree_ids(RNode root) {
  std::vector<RNode> stack{root};
  while (!stack.empty()) {
    const RNode current = stack.back();
    stack.pop_back();
    NodeData* data = node_data(current);
    if (data == nullptr) continue;
    if (data->saved_element_id) {
      std::optional<std::string> saved = std::exchange(data->saved_element_id, std::nullopt);
      // An id set in the meantime wins: if "row-1" was saved and "row-2" was set since, "row-2"
      // stays and the saved id is dropped.
      if (!data->element_id) data->element_id = std::move(saved);
    }
    for (const RNode child : data->children) stack.push_back(child);
  }
}

void Tree::set_element_outer(RNode node, RNode outer) {
  if (node == outer) return;
  element_outer_[node] = outer;
}

// Records the link in both directions, so either node leads to the other. A node that is its own
// target needs no entry, because element_target falls back to the node it was given.
void Tree::set_element_target(RNode outer, RNode target) {
  if (outer == target) return;
  element_target_[outer] = target;
  element_outer_[target] = outer;
}

RNode Tree::element_target(RNode node) const {
  if (auto it = element_target_.find(node);
      it != element_target_.end() && node_exists(it->second)) {
    return it->second;
  }
  return node;
}

std::optional<vesk_spec::A11yProps> Tree::node_a11y(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr) return std::nullopt;
  return data->a11y();
}

std::vector<A11yNode> Tree::a11y_nodes() {
  std::vector<std::pair<RNode, A11yNode>> found;
  for (std::uint32_t index = 0; index < slots_.size(); ++index) {
    const Slot& slot = slots_[index];
    if (!slot.holds() || !slot.data.element_id || !slot.data.has_view()) continue;
    found.emplace_back(RNode{index, slot.version},
                       A11yNode{*slot.data.element_id, slot.data.kind, slot.data.a11y(), {}});
  }
  // The back end is asked only after the walk: its answers cannot disturb the store mid-walk.
  std::vector<A11yNode> nodes;
  nodes.reserve(found.size());
  for (auto& [node, entry] : found) {
    const NodeData* data = node_data(node);
    // Checked before each read, so a node lost during an earlier read is left out of the listing.
    if (data == nullptr || !data->has_view()) continue;
    const vesk_spec::View view = data->view;
    entry.native = toolkit_->read_native(view);
    nodes.push_back(std::move(entry));
  }
  return nodes;
}

std::optional<std::string> id_of(RNode node) {
  // Flattens the nested optional: a tree that cannot be reached and a node without an id give the
  // same empty answer.
  return try_with_tree([&](TreeOps& tree) { return tree.node_id(node); }).value_or(std::nullopt);
}

// A label that is not empty comes before the probe's text, and an empty label counts as none.
std::optional<std::string> label_of(RNode node) {
  return try_with_tree([&](TreeOps& tree) -> std::optional<std::string> {
           if (auto props = tree.node_a11y(node); props && props->label && !props->label->empty()) {
             return props->label;
           }
           if (auto probe = tree.node_probe(node); probe && !probe->text.empty()) {
             return probe->text;
           }
           return std::nullopt;
         })
      .value_or(std::nullopt);
}

bool is_secure_text(RNode node) {
  return try_with_tree([&](TreeOps& tree) { return tree.node_secure_text(node); }).value_or(false);
}

std::string masked_text(std::string_view text) {
  return detail::masked(text);
}

// Clears what the last mount left behind. The tree is uninstalled before the resets, so handlers,
// menu actions and status are still in place while it is taken down.
void prepare_remount() {
  vesk_reactive::recover_from_panic();
  uninstall_tree();
  vesk_reactive::recover_from_panic();
  lifecycle::reset_handlers();
  menu::reset_menus();
  status::reset_status();
}

}  // namespace vesk_core::tree
