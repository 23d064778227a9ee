// Keyboard focus, the focus order, tooltips, accessibility properties and announcements: the
// tree finds the native view that stands for a node, keeps what automation reads in the probe
// and hands the rest to the back end.
#include "tree_internal.hpp"

#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/announce.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/log.hpp>

#include <string>

namespace vesk_core::tree {

void Tree::focus_node(RNode node, bool focused) {
  const std::optional<RNode> host = native_view_of(node);
  if (!host) return;
  const vesk_spec::View view = live(*host).view;
  toolkit_->focus(view, to_node_id(node), focused);
}

void Tree::set_focusable(RNode node, bool focusable) {
  if (node_data(node) == nullptr) return;
  const std::optional<RNode> host = native_view_of(node);
  if (!host) {
    vesk_log::warn(detail::kTarget,
                   "set_focusable found no native view under the target node — the piece will "
                   "not join the focus order");
    return;
  }
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_focusable(view, to_node_id(node), focusable);
}

void Tree::set_tooltip(RNode node, std::string_view text) {
  const std::optional<RNode> host = native_view_of(node);
  if (!host) return;
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_tooltip(view, text);
  // The host must have outlived the back end's call; a stale key here is the store's fatal error.
  NodeData& data = live(*host);
  data.tooltip_set = true;
  data.edit_probe().tooltip = text.empty() ? std::nullopt : std::optional<std::string>(text);
}

void Tree::set_a11y(RNode node, const vesk_spec::A11yProps& props) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  vesk_spec::A11yProps& held = data->edit_a11y();
  held.merge(props);
  if (data->kind == "vesk.canvas") {
    if (held.value) {
      data->edit_probe().text = *held.value;
    } else if (held.label) {
      data->edit_probe().text = *held.label;
    }
  }
  if (!data->has_view()) return;
  const vesk_spec::View view = data->view;
  const vesk_spec::A11yProps merged = data->a11y();
  toolkit_->set_a11y(view, merged);
}

void announce(std::string_view text) {
  conformance::note_announcement(text);
  with_tree([&](TreeOps& tree) { tree.announce(text, false); });
}

void announce_urgent(std::string_view text) {
  conformance::note_announcement(text);
  with_tree([&](TreeOps& tree) { tree.announce(text, true); });
}

}  // namespace vesk_core::tree
