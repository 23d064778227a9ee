// The event queue and its pump: every (node id, event) pair that reaches the framework is queued
// and one pump, never nested and never run while the tree is in use, routes each pair to the
// module that owns its kind or to the handlers registered on its node. Closures posted to the
// main thread run at once when the tree is free and otherwise wait in the deferred queue.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <vesk_spec/lifecycle.hpp>
#include <vesk_spec/node_id.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk_spec {
struct Event;
}

namespace vesk_core::tree {

using EventObserver =
    std::shared_ptr<const std::function<void(vesk_spec::NodeId, const vesk_spec::Event&)>>;

// Node events a gesture module answers for a target: none when the target has no recognizer
// state (the event is then delivered to the target as it is).
using GestureFeed =
    std::function<std::optional<std::vector<std::pair<vesk_spec::NodeId, vesk_spec::Event>>>(
        RNode target, const vesk_spec::Event& event, double sample_time)>;

// Where the pump hands the event kinds that belong to other modules. A module installs its
// route when it starts on the thread; an event whose route is empty is dropped.
struct EventRoutes {
  std::function<void(const vesk_spec::Event&)> presentation;  // presentation answers
  std::function<void(const vesk_spec::Event&)> image;         // decode, encode, render results
  std::function<void(vesk_spec::NodeId, const vesk_spec::Event&)> toolbar_value;
  std::function<std::uint64_t(std::uint64_t)> resolve_slot;  // toolbar slot → action id
  std::function<void()> system_back;                         // back command to no node
  std::function<void(vesk_spec::Lifecycle)> lifecycle;
  std::function<void()> flush_deferred_image_releases;  // at the start of each pass
  std::function<void()> route_change;                   // notice a route change
  std::function<void()> sync_system_back;
  // Row events of native lists with sections: the translated event, or none to drop it.
  std::function<std::optional<vesk_spec::Event>(vesk_spec::NodeId, const vesk_spec::Event&)>
      translate_native_event;
  std::function<void(RNode target, const vesk_spec::Event& report)> gesture_report;
  GestureFeed gestures;
};

// Replaces the thread's routes.
void set_event_routes(EventRoutes routes);

// Queues one pair (showing it to the event observer first) and pumps at once when the tree is
// free; otherwise marks the pump pending.
void enqueue_event(vesk_spec::NodeId node, const vesk_spec::Event& event);
void enqueue_events(std::span<const std::pair<vesk_spec::NodeId, vesk_spec::Event>> pairs);
// The event sink start-up gives the back end: translates list row events, then enqueues.
void enqueue_native_event(vesk_spec::NodeId node, const vesk_spec::Event& event);
// Drains the queue until it stays empty. Returns at once when a pump is already running.
void pump_events();
// The number of pump passes made on this thread.
std::uint64_t pump_generation();
// Installs (or, with null, removes) the observer that sees every queued pair first.
void set_event_observer(EventObserver observer);
// The node that last reported keyboard focus.
std::optional<RNode> focused_node();
// Delivers one event to its target's handlers inside one reactive batch.
void dispatch_to_node(vesk_spec::NodeId node, const vesk_spec::Event& event);
// dispatch_to_node, then a reactive flush.
void dispatch_routed(vesk_spec::NodeId node, const vesk_spec::Event& event);
// Runs the deferred queue until it stays empty, each callback under posted-task containment.
void run_deferred();
// Runs a posted callback now (contained) when the tree is free, else defers it; drops it when
// the thread is ending.
void run_posted_or_defer(std::move_only_function<void()> callback);

}  // namespace vesk_core::tree
