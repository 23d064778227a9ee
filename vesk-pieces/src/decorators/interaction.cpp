// Taps, located taps, selection, cursors and drags on the node built inside the wrap; the
// interaction signals; scope-bound drag sources and drop targets.
#include <vesk_pieces/decorators/interaction.hpp>

#include <vesk_pieces/shapes/shape.hpp>

#include <vesk_core/gesture.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/event.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vesk_pieces::decorators {

namespace {

using vesk_core::tree::TreeOps;

// A node wrap: runs the inside, then `act(cx, node)`, and answers the same node.
template <typename Act>
Wrap node_wrap(Act act) {
  // `act` and the inside are moved along from the wrap to its step, so one wrap serves one build.
  // No host is added: the node passed outwards is the one the inside built, and these wraps can be
  // stacked without changing the layout.
  return [act = std::move(act)](BuildStep inside) mutable -> BuildStep {
    return [act = std::move(act), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode node = run_step(inside, cx);
      act(cx, node);
      return node;
    };
  };
}

void enable(RNode node, vesk_spec::GestureKind kind) {
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.enable_gesture(node, kind); });
}

}  // namespace

// Works in two parts: the tap gesture is enabled on the node, then a handler is attached. The
// handler can receive other events of the same node, such as hover, so it tests for Tap before it
// calls the action.
Wrap op_on_tap(std::function<void()> action) {
  return node_wrap([action = std::move(action)](BuildCx& cx, RNode node) mutable {
    enable(node, vesk_spec::GestureKind::Tap);
    cx.on(node, [action = std::move(action)](const vesk_spec::Event& event) {
      if (std::holds_alternative<vesk_spec::Event::Tap>(event)) action();
    });
  });
}

// Same path as op_on_tap, but the action is given the point carried by the event.
Wrap op_on_tap_at(std::function<void(vesk_geometry::Point)> action) {
  return node_wrap([action = std::move(action)](BuildCx& cx, RNode node) mutable {
    enable(node, vesk_spec::GestureKind::Tap);
    cx.on(node, [action = std::move(action)](const vesk_spec::Event& event) {
      if (const auto* tap = std::get_if<vesk_spec::Event::Tap>(&event)) action(tap->point);
    });
  });
}

Wrap op_selectable() {
  return node_wrap([](BuildCx&, RNode node) {
    vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_node_selectable(node, true); });
  });
}

Wrap op_cursor(canvas::Reactive<vesk_spec::Cursor> cursor) {
  return node_wrap([cursor = std::move(cursor)](BuildCx&, RNode node) mutable {
    // The first cursor is written during the build; a constant one is done after that and gets no
    // reaction.
    const vesk_spec::Cursor first = cursor.get_untracked();
    vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_node_cursor(node, first); });
    if (!cursor.is_computed()) return;
    // Unseeded: its first run sets the cursor once more, then only changes go out.
    vesk_reactive::bind([cursor] { return cursor.get(); },
                        [](TreeOps& tree, RNode target, const vesk_spec::Cursor& next) {
                          tree.set_node_cursor(target, next);
                        },
                        node);
  });
}

Wrap op_on_drag(std::function<void(const shapes::Drag&)> action,
                std::optional<vesk_core::gesture::Axis> axis) {
  return node_wrap([action = std::move(action), axis](BuildCx& cx, RNode node) mutable {
    vesk_core::tree::with_tree([&](TreeOps& tree) {
      tree.enable_gesture(node, vesk_spec::GestureKind::Drag);
      // Without an axis the drag axis of the node is left as it is.
      if (axis) tree.set_drag_axis(node, *axis);
    });
    cx.on(node, [action = std::move(action), node](const vesk_spec::Event& event) {
      const auto* drag = std::get_if<vesk_spec::Event::Drag>(&event);
      if (drag == nullptr) return;
      // The event carries location and translation but no velocity, which is looked up by node id
      // and gesture kind while the event is handled. That is why the handler captures `node`.
      const shapes::Drag step{drag->location, drag->translation,
                              vesk_core::gesture::velocity(vesk_core::tree::to_node_id(node),
                                                           vesk_spec::GestureKind::Drag),
                              static_cast<std::uint8_t>(drag->phase)};
      action(step);
    });
  });
}

InteractionState::InteractionState() : hovered_(false), pressed_(false), focused_(false) {}

namespace {

// True until the scope current at making is disposed.
std::shared_ptr<bool> liveness_of(const vesk_reactive::Scope& scope) {
  // The flag is shared with the cleanup and may outlive the scope: callbacks held elsewhere can
  // still read it after the scope is gone.
  auto alive = std::make_shared<bool>(true);
  scope.on_cleanup([alive] { *alive = false; });
  return alive;
}

}  // namespace

// Must be called while the scope that owns the source is current, since that scope is captured
// here. After its disposal the returned callback answers nullopt without running `payload`; before
// that, `payload` runs inside the scope.
DragPayload scoped_drag_source(DragPayload payload) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  std::shared_ptr<bool> alive = liveness_of(scope);
  return [alive = std::move(alive), scope, payload = std::move(payload)](
             vesk_geometry::Point at) -> std::optional<vesk_spec::transfer::Offer> {
    if (!*alive) return std::nullopt;
    return scope.enter([&] { return payload(at); });
  };
}

// Works on a copy, so the caller's target keeps its own callbacks. As with scoped_drag_source, the
// scope current at this call is the one that governs the result.
vesk_spec::transfer::Target scoped_drop_target(const vesk_spec::transfer::Target& target) {
  using vesk_spec::transfer::Location;
  using vesk_spec::transfer::Operation;
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  std::shared_ptr<bool> alive = liveness_of(scope);
  vesk_spec::transfer::Target source = target;
  // Has to come before guarded() below, which wraps the callbacks present at that time. A `decide`
  // given by the caller is kept.
  if (!source.decide) {
    // The accepted-types rule as a callback of its own, so that it is guarded too: a target
    // whose scope is gone must not propose a drop it will then refuse.
    source.decide = [accepts = source.accepts](const Location& location) {
      // One matching type is enough: with text/plain and image/png accepted, a location that has
      // just image/png gives Copy. An empty list matches nothing and gives None.
      const bool accepted = std::any_of(accepts.begin(), accepts.end(),
                                        [&](const std::string& m) { return location.has(m); });
      return accepted ? Operation::Copy : Operation::None;
    };
  }
  return source.guarded([alive = std::move(alive), scope](const std::function<void()>& call) {
    // Once the scope is disposed the call is dropped; until then it runs with the scope entered.
    if (*alive) scope.enter(call);
  });
}

}  // namespace vesk_pieces::decorators
