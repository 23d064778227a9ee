// Gestures, hit areas, drag sources, drop targets, window drag regions and cursors of nodes:
// the tree records what input routing needs, tells the back end so that native input reaches
// the right view, and answers the routing questions (competing ancestors, offsets).
#include "tree_internal.hpp"

#include <vesk_core/gesture.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/log.hpp>
#include <vesk_spec/edges.hpp>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace vesk_core::tree {

namespace {

using vesk_spec::GestureKind;

// The debug form of an optional text: Some("text") or None.
std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(\"" + *text + "\")" : std::string("None");
}

// The kinds that compete with a gesture of `kind` for the same input.
bool competes(GestureKind kind, GestureKind enabled) {
  // The relation is not symmetric: a tap competes with an enabled press, but a press competes only
  // with another press. Keep the order of the arguments: `kind` is the gesture that happens,
  // `enabled` the one an ancestor has.
  auto any_of = [&](std::initializer_list<GestureKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), enabled) != kinds.end();
  };
  switch (kind) {
    case GestureKind::Tap:
      return any_of(
          {GestureKind::Tap, GestureKind::LongPress, GestureKind::DoubleTap, GestureKind::Press});
    case GestureKind::Drag:
      return any_of(
          {GestureKind::LongPress, GestureKind::Press, GestureKind::Touches, GestureKind::Drag});
    default:
      return enabled == kind;
  }
}

}  // namespace

// Records the gesture for routing, then asks the back end for it on the native view that stands
// for the node. A second call with the same kind adds no second entry, but it does reach the back
// end again.
void Tree::enable_gesture(RNode node, GestureKind kind) {
  if (node_data(node) == nullptr) return;
  // The entry is made before the host lookup, so gesture_target and gesture_ancestor know the
  // gesture even when the back end cannot deliver it.
  std::vector<GestureKind>& kinds = gestures_[node];
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  gesture::note_enabled(to_node_id(node), kind, kind == GestureKind::Touches);
  const std::optional<RNode> host = native_view_of(node);
  if (!host) {
    vesk_log::warn(detail::kTarget,
                   "enable_gesture({}) found no native view under the target node — the gesture "
                   "will not fire natively (attach it to a piece with a native handle)",
                   vesk_spec::to_string(kind));
    return;
  }
  const NodeData& host_data = live(*host);
  // This only warns; the gesture is still enabled on the button below.
  if (kind == GestureKind::Tap && host_data.kind == "vesk.button") {
    vesk_log::warn(detail::kTarget,
                   "tap gesture attached to native button {} (id: {}): use .action(...) instead of "
                   ".on_tap(...) or .on_tap_at(...). A separate gesture recognizer can delay "
                   "pressed feedback and bypass native keyboard, accessibility, and disabled "
                   "behavior",
                   vesk_spec::to_string(to_node_id(*host)), debug_optional(host_data.element_id));
  }
  const vesk_spec::View view = host_data.view;
  // The view is the host's but the id is the node's, so the back end is told which node the
  // gesture belongs to. Touches is asked for as a drag, while gestures_ keeps the kind as Touches,
  // and gesture::note_enabled above was told about it.
  toolkit_->enable_gesture(view, to_node_id(node),
                           kind == GestureKind::Touches ? GestureKind::Drag : kind);
}

// Walks up from the parent, so the node's own gestures do not count, and returns the nearest
// ancestor with a competing kind. For a drag, with a parent that enabled only Tap and a
// grandparent that enabled LongPress, the grandparent is returned.
std::optional<RNode> Tree::gesture_ancestor(RNode node, GestureKind kind) const {
  std::optional<RNode> current = parent_of(node);
  while (current) {
    if (auto it = gestures_.find(*current); it != gestures_.end()) {
      for (const GestureKind enabled : it->second) {
        if (competes(kind, enabled)) return current;
      }
    }
    current = parent_of(*current);
  }
  return std::nullopt;
}

void Tree::set_hit_slop(RNode node, const vesk_geometry::Insets& insets) {
  if (node_data(node) == nullptr) return;
  // Stored before the host lookup, so hit_slop answers for this node even if no native view was
  // found. A later call replaces the insets.
  hit_slops_[node] = insets;
  const std::optional<RNode> host = native_view_of(node);
  if (!host) {
    vesk_log::warn(detail::kTarget,
                   "hit_slop found no native view under the target node — the piece keeps its "
                   "own bounds as its input area");
    return;
  }
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_hit_slop(view, insets);
}

// A node without an entry gets default insets, so callers need no separate case for it.
vesk_geometry::Insets Tree::hit_slop(RNode node) const {
  auto it = hit_slops_.find(node);
  return it != hit_slops_.end() ? it->second : vesk_geometry::Insets{};
}

void Tree::set_drag_axis(RNode node, gesture::Axis axis) {
  if (node_data(node) == nullptr) return;
  // The axis is kept by the gesture module under the node's id; the back end is not told.
  gesture::set_axis(to_node_id(node), axis);
}

// Gives the node's position relative to a proper ancestor by taking the difference of two absolute
// positions. With origins (5, 6) for the node, (10, 20) for its parent and (100, 50) for the
// ancestor, all with native views, p is (115, 76) and q is (100, 50), so the result is (15, 26).
std::optional<vesk_geometry::Point> Tree::offset_in(RNode node, RNode ancestor) const {
  // The node's frame origin plus the origins of every proper ancestor with a native view and a
  // frame: its position in the coordinates of the outermost native view.
  auto position = [&](RNode from) -> std::optional<vesk_geometry::Point> {
    const NodeData* data = node_data(from);
    // A node that has not been given a frame yet has no position, so the whole question is
    // answered with nullopt rather than with zero.
    if (data == nullptr || !data->frame) return std::nullopt;
    vesk_geometry::Point point = data->frame->origin;
    for (std::optional<RNode> up = parent_of(from); up; up = parent_of(*up)) {
      const NodeData* above = node_data(*up);
      // Frames of ancestors without a native view are left out of the sum.
      if (above->has_view() && above->frame) {
        point.x += above->frame->origin.x;
        point.y += above->frame->origin.y;
      }
    }
    return point;
  };
  const std::optional<vesk_geometry::Point> p = position(node);
  if (!p) return std::nullopt;
  // The walk starts at the parent, so asking for a node's offset in itself gives nullopt, as does
  // an ancestor from another branch. Without this test the difference of two unrelated positions
  // would be returned.
  bool above = false;
  for (std::optional<RNode> up = parent_of(node); up && !above; up = parent_of(*up)) {
    above = *up == ancestor;
  }
  if (!above) return std::nullopt;
  const std::optional<vesk_geometry::Point> q = position(ancestor);
  if (!q) return std::nullopt;
  return vesk_geometry::Point{p->x - q->x, p->y - q->y};
}

// Needs a view on the node itself and does not look for one below it. The tree keeps no record, so
// a call on a node without a view has no effect.
void Tree::set_drag_source(RNode node, DragSourceFn source) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->set_drag_source(view, std::move(source));
}

void Tree::set_drop_target(RNode node, const vesk_spec::transfer::Target& target) {
  const NodeData* data = node_data(node);
  if (data == nullptr) return;
  // Recorded even without a view, so that drop_target can answer for the node; only the call to
  // the back end depends on the view. A second target replaces the first.
  drop_targets_.insert_or_assign(node, target);
  if (!data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->set_drop_target(view, target);
}

std::optional<vesk_spec::transfer::Target> Tree::drop_target(RNode node) const {
  auto it = drop_targets_.find(node);
  if (it == drop_targets_.end()) return std::nullopt;
  return it->second;
}

void Tree::set_node_drag_region(RNode node, bool enabled) {
  const std::optional<RNode> host = native_view_of(node);
  if (!host) {
    // A missing host has two causes. A stale node is ignored silently, and the warning is kept for
    // a live node that has no native view to drag by.
    if (node_data(node) != nullptr) {
      vesk_log::warn(detail::kTarget,
                     "window_drag_region found no native view under the target node; give the "
                     "region a piece with a native view (a background, a row)");
    }
    return;
  }
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_drag_region(view, enabled);
}

// A node that leads to no native view is left alone without a warning, and the cursor is not
// recorded for later.
void Tree::set_node_cursor(RNode node, const vesk_spec::Cursor& cursor) {
  const std::optional<RNode> host = native_view_of(node);
  if (!host) return;
  const vesk_spec::View view = live(*host).view;
  toolkit_->set_cursor(view, cursor);
}

}  // namespace vesk_core::tree
