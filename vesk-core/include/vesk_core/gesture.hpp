// Gesture recognition on the main thread: one recognizer state per node that asked for gestures,
// fed by the event pump with the taps, presses, drags and scrolls the back end reports. It
// synthesises what the back end cannot recognise (press, long press, double tap, touches), holds
// drags back until they leave the axis lock's dead zone, tracks drag and scroll velocities, hands
// what a node does not consume to the nearest ancestor that wants it, and keeps the pointer kind
// as a reactive signal.
#pragma once

#include <vesk_core/gesture/recognizer.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_process/support.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/node_id.hpp>
#include <vesk_spec/pointer.hpp>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::tree {
struct EventRoutes;
}

namespace vesk_core::gesture {

struct TlsGroupSlots {
  PlainCell<std::optional<vesk_reactive::Signal<vesk_spec::PointerKind>>> pointer;
  LoanedCell<std::unordered_map<vesk_spec::NodeId, NodeState>> nodes;
};

}  // namespace vesk_core::gesture

VESK_CORE_ROOT_GROUP(vesk_core::gesture::TlsGroupSlots)

namespace vesk_core::gesture {

// The pointer-kind signal, created on first use (plain cell; none before).
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pointer> POINTER{};
// The gesture state of every node that has one, by node id.
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::nodes> NODES{};

using Pair = std::pair<vesk_spec::NodeId, vesk_spec::Event>;

// The pointer-kind signal, created the first time with the tree's primary pointer (or with the
// mouse when no tree is installed or the tree is in use). Main thread.
vesk_reactive::Signal<vesk_spec::PointerKind> pointer_signal();
// The current pointer kind, read tracked.
vesk_spec::PointerKind primary_pointer();
// The back end's support for the kind, except that kinds this module synthesises (long press,
// double tap, press, touches) count as emulated where the back end has none.
vesk_process::Support gesture_support(vesk_spec::GestureKind kind);

// Records that the node asked for the kind; `emulated` is true when the back end cannot
// recognise the kind itself. Creates the node's state; flags are never cleared.
void note_enabled(vesk_spec::NodeId node, vesk_spec::GestureKind kind, bool emulated);
// Sets the node's drag axis lock.
void set_axis(vesk_spec::NodeId node, Axis axis);
// Removes the node's state (the tree calls it for every node it releases).
void forget(vesk_spec::NodeId node);
bool has_state(vesk_spec::NodeId node);
// The node's scroll velocity for `Pan`, else its drag velocity; (0, 0) without state.
vesk_geometry::Point velocity(vesk_spec::NodeId node, vesk_spec::GestureKind kind);

// Drag tracking of one drag sample on the node; `velocity` is one the caller supplies.
void drag_at(vesk_spec::NodeId node, const vesk_spec::Event::Drag& drag, double time,
             std::optional<vesk_geometry::Point> velocity = std::nullopt);
// Scroll tracking of one scroll (pan) sample on the node.
void scroll_at(vesk_spec::NodeId node, const vesk_spec::Event::Pan& pan, double time);
// Runs the node's recognizer on one tap, press or drag sample (other events change nothing) and
// answers the events to deliver; timers it asks for are started as main-thread tasks.
std::vector<Pair> step(vesk_spec::NodeId node, const vesk_spec::Event& sample, double time);
// Hands the taps or drags (`kind` Tap or Drag) that the node's recognizer produced and does not
// consume itself on to the nearest competing ancestor, moved into its coordinates; other events
// stay with the node. Answers the events to deliver.
std::vector<Pair> pass_on(vesk_spec::NodeId node, vesk_spec::GestureKind kind,
                          std::vector<Pair> events, double now);
// Ends, with a press-up event delivered to each, the presses held by nodes that now lie in a
// disabled subtree; to be called after a subtree was disabled.
void cancel_disabled_presses();

// The event pump's gesture feed for a target: drags, taps with recognizer state, and presses
// answer the events to deliver; a pan is only tracked and other events answer none (the pump
// then delivers the event itself).
std::optional<std::vector<Pair>> feed(tree::RNode target, const vesk_spec::Event& event,
                                      double time);
// The pump's handling of a native gesture report for a target: the reported velocity is kept
// as the platform's velocity of the target's drag (or scroll, for `Pan`).
void report(tree::RNode target, const vesk_spec::Event& report);
// Puts `feed` and `report` into the pump's routes.
void plug_into(tree::EventRoutes& routes);

}  // namespace vesk_core::gesture
