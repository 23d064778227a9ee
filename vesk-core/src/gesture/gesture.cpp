// The gesture module's per-thread state and its use by the event pump: node states created on
// first use, recognizer steps whose timers run as main-thread tasks, hand-over of unconsumed
// taps and drags to competing ancestors, and the pointer-kind signal.
#include <vesk_core/gesture.hpp>

#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_async/task.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/frame_timestamp.hpp>

#include <utility>

namespace vesk_core::gesture {

namespace {

using vesk_geometry::Point;
using vesk_spec::Event;
using vesk_spec::GestureKind;
using vesk_spec::NodeId;

// Runs `f` on the node's state, creating it; the cell is lent for `f` alone.
template <typename F>
decltype(auto) with_state(NodeId node, F&& f) {
  return NODES.with([&](auto& nodes) -> decltype(auto) { return std::forward<F>(f)(nodes[node]); });
}

enum class Timer : unsigned char { LongPress, Tap };

void arm(NodeId node, std::uint64_t sequence, Timer timer);

std::vector<Pair> realise(NodeId node, std::vector<Action> actions) {
  std::vector<Pair> pairs;
  for (Action& action : actions) {
    if (auto* emitted = std::get_if<action::Emit>(&action)) {
      pairs.emplace_back(node, std::move(emitted->event));
    } else if (const auto* long_press = std::get_if<action::ArmLongPress>(&action)) {
      arm(node, long_press->sequence, Timer::LongPress);
    } else {
      arm(node, std::get<action::ArmTap>(action).sequence, Timer::Tap);
    }
  }
  return pairs;
}

void deliver_each(std::vector<Pair> pairs) {
  for (const auto& [id, event] : pairs) {
    tree::dispatch_to_node(id, event);
    vesk_reactive::flush_sync();
  }
}

vesk_async::Task<void> fire_after(NodeId node, std::uint64_t sequence, Timer timer) {
  co_await present::sleep(timer == Timer::LongPress ? kLongPressDelayMs : kTapDelayMs);
  // The thread may be ending, or the tree gone, by the time the timer fires.
  if (!root_alive() || !tree::has_tree()) co_return;
  std::vector<Action> actions;
  const bool present = NODES.with([&](auto& nodes) {
    auto it = nodes.find(node);
    if (it == nodes.end()) return false;
    if (timer == Timer::LongPress) {
      it->second.recognizer.long_press_due(sequence, actions);
    } else {
      it->second.recognizer.tap_due(sequence, actions);
    }
    return true;
  });
  if (!present) co_return;
  deliver_each(realise(node, std::move(actions)));
}

void arm(NodeId node, std::uint64_t sequence, Timer timer) {
  // Refused once the executor has shut down; a timer that wakes for a stale sequence does
  // nothing, so timers are never cancelled.
  present::task(fire_after(node, sequence, timer));
}

Point moved(Point p, Point offset) {
  return {p.x + offset.x, p.y + offset.y};
}

// Whether the node keeps the events of the kind its recognizer produced.
bool keeps(NodeId node, GestureKind kind) {
  return NODES.with_shared([&](const auto& nodes) {
    auto it = nodes.find(node);
    if (it == nodes.end()) return true;
    const Recognizer& r = it->second.recognizer;
    if (kind == GestureKind::Drag) {
      return !(r.emulate_press || r.emulate_long_press || r.emulate_touches) || r.drag_enabled;
    }
    return !(r.emulate_press || r.emulate_long_press) || r.tap_enabled || r.double_tap_enabled;
  });
}

}  // namespace

vesk_reactive::Signal<vesk_spec::PointerKind> pointer_signal() {
  if (auto existing = POINTER.get()) return *existing;
  const vesk_spec::PointerKind initial = tree::try_with_tree([](tree::TreeOps& tree) {
                                           return tree.primary_pointer();
                                         }).value_or(vesk_spec::PointerKind::Mouse);
  auto signal = vesk_reactive::Signal<vesk_spec::PointerKind>::global(initial);
  POINTER.set(std::optional(signal));
  return signal;
}

vesk_spec::PointerKind primary_pointer() {
  return pointer_signal().get();
}

vesk_process::Support gesture_support(GestureKind kind) {
  const vesk_process::Support support =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.gesture_support(kind); });
  const bool synthesised = kind == GestureKind::LongPress || kind == GestureKind::DoubleTap ||
                           kind == GestureKind::Press || kind == GestureKind::Touches;
  if (support == vesk_process::Support::Unsupported && synthesised) {
    return vesk_process::Support::Emulated;
  }
  return support;
}

void note_enabled(NodeId node, GestureKind kind, bool emulated) {
  with_state(node, [&](NodeState& state) {
    Recognizer& r = state.recognizer;
    switch (kind) {
      case GestureKind::Tap:
        r.tap_enabled = true;
        break;
      case GestureKind::LongPress:
        r.emulate_long_press = emulated;
        break;
      case GestureKind::DoubleTap:
        r.double_tap_enabled = true;
        r.emulate_double_tap = emulated;
        break;
      case GestureKind::Press:
        r.emulate_press = emulated;
        break;
      case GestureKind::Touches:
        r.emulate_touches = emulated;
        break;
      case GestureKind::Drag:
        r.drag_enabled = true;
        break;
      default:
        break;
    }
  });
}

void set_axis(NodeId node, Axis axis) {
  with_state(node, [&](NodeState& state) { state.recognizer.axis = axis; });
}

void forget(NodeId node) {
  if (!root_alive()) return;
  NODES.with([&](auto& nodes) { nodes.erase(node); });
}

bool has_state(NodeId node) {
  return NODES.with_shared([&](const auto& nodes) { return nodes.contains(node); });
}

Point velocity(NodeId node, GestureKind kind) {
  return NODES.with_shared([&](const auto& nodes) -> Point {
    auto it = nodes.find(node);
    if (it == nodes.end()) return {};
    return kind == GestureKind::Pan ? it->second.scroll_velocity : it->second.drag_velocity;
  });
}

void drag_at(NodeId node, const Event::Drag& drag, double time, std::optional<Point> velocity) {
  with_state(
      node, [&](NodeState& state) { state.track_drag(drag.location, drag.phase, time, velocity); });
}

void scroll_at(NodeId node, const Event::Pan& pan, double time) {
  with_state(node, [&](NodeState& state) { state.track_scroll(pan.delta, pan.phase, time); });
}

std::vector<Pair> step(NodeId node, const Event& sample, double time) {
  std::vector<Action> actions;
  with_state(node, [&](NodeState& state) {
    Recognizer& r = state.recognizer;
    if (const auto* tap = std::get_if<Event::Tap>(&sample)) {
      r.tap(tap->point, time, actions);
    } else if (const auto* press = std::get_if<Event::Pointer>(&sample)) {
      r.press(press->point, press->down, time, actions);
    } else if (const auto* drag = std::get_if<Event::Drag>(&sample)) {
      r.drag(*drag, time, actions);
    }
  });
  return realise(node, std::move(actions));
}

std::vector<Pair> pass_on(NodeId node, GestureKind kind, std::vector<Pair> events, double now) {
  if (keeps(node, kind)) return events;
  const tree::RNode key = tree::from_node_id(node);
  const std::optional<tree::RNode> ancestor =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.gesture_ancestor(key, kind); });
  if (!ancestor) return events;
  const Point offset = tree::with_tree([&](tree::TreeOps& tree) {
                         return tree.offset_in(key, *ancestor);
                       }).value_or(Point{});
  const NodeId up = tree::to_node_id(*ancestor);

  std::vector<Pair> result;
  for (Pair& pair : events) {
    if (kind == GestureKind::Drag) {
      if (const auto* drag = std::get_if<Event::Drag>(&pair.second)) {
        Event::Drag shifted = *drag;
        shifted.location = moved(drag->location, offset);
        std::optional<Point> supplied;
        if (drag->phase == vesk_spec::GesturePhase::Ended) supplied = velocity(node, kind);
        drag_at(up, shifted, now, supplied);
        for (Pair& produced : pass_on(up, kind, step(up, Event(shifted), now), now)) {
          result.push_back(std::move(produced));
        }
        continue;
      }
    } else if (kind == GestureKind::Tap) {
      if (const auto* tap = std::get_if<Event::Tap>(&pair.second)) {
        const Event shifted(Event::Tap{moved(tap->point, offset)});
        if (!has_state(up)) {
          result.emplace_back(up, shifted);
          continue;
        }
        for (Pair& produced : pass_on(up, kind, step(up, shifted, now), now)) {
          result.push_back(std::move(produced));
        }
        continue;
      }
    }
    result.push_back(std::move(pair));
  }
  return result;
}

void cancel_disabled_presses() {
  const std::vector<NodeId> pressed = NODES.with_shared([](const auto& nodes) {
    std::vector<NodeId> held;
    for (const auto& [id, state] : nodes) {
      if (state.recognizer.press_point) held.push_back(id);
    }
    return held;
  });
  const double now = vesk_spec::frame_timestamp();
  for (const NodeId id : pressed) {
    const bool disabled = tree::with_tree(
        [&](tree::TreeOps& tree) { return tree.subtree_disabled(tree::from_node_id(id)); });
    if (!disabled) continue;
    std::vector<Action> actions;
    with_state(id, [&](NodeState& state) { state.recognizer.cancel(now, actions); });
    deliver_each(realise(id, std::move(actions)));
  }
}

std::optional<std::vector<Pair>> feed(tree::RNode target, const Event& event, double time) {
  const NodeId id = tree::to_node_id(target);
  if (const auto* drag = std::get_if<Event::Drag>(&event)) {
    drag_at(id, *drag, time);
    return pass_on(id, GestureKind::Drag, step(id, event, time), time);
  }
  if (const auto* pan = std::get_if<Event::Pan>(&event)) {
    scroll_at(id, *pan, time);
    return std::nullopt;
  }
  if (std::holds_alternative<Event::Tap>(event)) {
    if (!has_state(id)) return std::nullopt;
    return pass_on(id, GestureKind::Tap, step(id, event, time), time);
  }
  if (std::holds_alternative<Event::Pointer>(event)) return step(id, event, time);
  return std::nullopt;
}

void report(tree::RNode target, const Event& report) {
  const auto* fling = std::get_if<Event::Fling>(&report);
  if (fling == nullptr) return;
  with_state(tree::to_node_id(target), [&](NodeState& state) {
    if (fling->kind == GestureKind::Pan) {
      state.scroll_velocity_given = fling->velocity;
    } else {
      state.drag_velocity_given = fling->velocity;
    }
  });
}

void plug_into(tree::EventRoutes& routes) {
  routes.gestures = [](tree::RNode target, const Event& event, double time) {
    return feed(target, event, time);
  };
  routes.gesture_report = [](tree::RNode target, const Event& event) { report(target, event); };
}

}  // namespace vesk_core::gesture
