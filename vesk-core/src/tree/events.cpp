// The event queue, the pump that routes each queued pair, delivery to node handlers, and the
// deferred queue of posted closures.
#include <vesk_core/gesture.hpp>
#include <vesk_core/logging.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/frame_timestamp.hpp>

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <utility>

namespace vesk_core::tree {

namespace {

using vesk_spec::Event;
using vesk_spec::NodeId;
using Pair = std::pair<NodeId, Event>;

// Positions of the event kinds the pump routes.
enum Position : std::size_t {
  // These values are compared with event.index(), so each must equal the place of its alternative
  // in Event. Adding, removing or moving an alternative there shifts the later ones, and the
  // numbers here must follow, or events are routed as another kind without any compile error.
  kActivated = 0,
  kFocus = 11,
  kTap = 12,
  kLink = 13,
  kLongPress = 15,
  kDoubleTap = 16,
  kPress = 17,
  kTouches = 18,
  kGestureReport = 19,
  kPointerKind = 20,
  kTwoPoint = 21,
  kDrag = 22,
  kPinch = 23,
  kRotate = 24,
  kPan = 25,
  kHover = 26,
  kBack = 33,
  kKeyDown = 35,
  kPresentation = 38,
  kImageDecoded = 39,
  kImageEncoded = 40,
  kBitmapRendered = 41,
  kPdfRendered = 42,
  kMenuAction = 44,
  kToolbarValue = 45,
  kLifecycle = 50,
};

constexpr std::string_view kContainedHandler =
    "a native event handler panicked and was contained — the app continues, but reactive/UI "
    "state may be inconsistent until the next interaction. Cause: {}";

// Returns a counted copy of the table, so a callback can run after the loan of ROUTES has ended
// and the table stays alive even if that callback installs new routes. The result may be null,
// hence the test before each use.
std::shared_ptr<const EventRoutes> routes() {
  return ROUTES.with_shared([](const std::shared_ptr<const EventRoutes>& r) { return r; });
}

void report_contained(std::string_view cause) {
  vesk_log::warn("vesk_core::tree", kContainedHandler, cause);
  vesk_reactive::recover_from_panic();
  notify_contained_panic();
}

// Runs one piece of routed work; a failure is reported and the pump goes on with the next.
template <typename F>
void contained(F&& work) {
  try {
    std::forward<F>(work)();
  } catch (abi::__forced_unwind&) {
    // A forced unwind, such as thread cancellation in glibc, must be allowed to go on; swallowing
    // it in the catch-all below would abort the process.
    throw;
  } catch (const std::exception& failure) {
    report_contained(failure.what());
  } catch (...) {
    report_contained("unknown panic");
  }
}

// Maps the position of an event to the gesture kind that nodes enable. Positions without a kind
// give nullopt, and dispatch_to_node then leaves the target as it is.
std::optional<vesk_spec::GestureKind> gesture_kind_of(std::size_t position) {
  using vesk_spec::GestureKind;
  switch (position) {
    case kTap:
      return GestureKind::Tap;
    case kLongPress:
      return GestureKind::LongPress;
    case kDoubleTap:
      return GestureKind::DoubleTap;
    case kPress:
      return GestureKind::Press;
    case kTouches:
      return GestureKind::Touches;
    case kDrag:
      return GestureKind::Drag;
    case kHover:
      return GestureKind::Hover;
    case kPinch:
      return GestureKind::Pinch;
    case kRotate:
      return GestureKind::Rotate;
    case kPan:
      return GestureKind::Pan;
    default:
      return std::nullopt;
  }
}

// Input that a disabled subtree swallows.
bool is_input(const Event& event) {
  switch (event.index()) {
    case kActivated:
    case kTap:
    case kLink:
    case kLongPress:
    case kDoubleTap:
    case kTouches:
    case kTwoPoint:
    case kDrag:
    case kPinch:
    case kRotate:
    case kPan:
    case kKeyDown:
      return true;
    case kPress:
      // Only the press going down is swallowed. The release still arrives, so a handler that saw
      // the press can finish when the subtree was disabled in between.
      return std::get<Event::Pointer>(event).down;
    case kHover:
      // The end of a hover passes for the same reason: a hover state set earlier can be cleared.
      return std::get<Event::Hover>(event).phase != vesk_spec::GesturePhase::Ended;
    default:
      return false;
  }
}

// The pair is moved out and the loan of EVENTS ends before the event is handled, so handlers are
// free to queue more.
std::optional<Pair> pop_front() {
  return EVENTS.with([](auto& queue) -> std::optional<Pair> {
    if (queue.empty()) return std::nullopt;
    Pair front = std::move(queue.front());
    queue.pop_front();
    return front;
  });
}

bool is_focus(const Event& event, bool gained) {
  const auto* focus = std::get_if<Event::FocusChanged>(&event);
  return focus != nullptr && focus->focused == gained;
}

void deliver(std::vector<Pair> pairs) {
  for (const auto& [id, event] : pairs) dispatch_to_node(id, event);
}

void node_event(NodeId id, const Event& event) {
  const RNode node = from_node_id(id);
  const bool addressed = id != NodeId::invalid();
  const std::size_t position = event.index();

  // When one node loses focus and a gain for another is already queued, the gain is handled first.
  // Say loss(A) was popped and the queue holds a key event and gain(B): B is taken out, FOCUSED
  // becomes B and B's handlers run; then loss(A) is handled and leaves FOCUSED alone, since it no
  // longer names A. Focus thus moves from A to B without an empty state in between.
  if (is_focus(event, false)) {
    std::optional<Pair> gained = EVENTS.with([&](auto& queue) -> std::optional<Pair> {
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (is_focus(it->second, true) && it->first != id) {
          Pair taken = std::move(*it);
          // Taking the gain out of the queue keeps it from being delivered a second time when the
          // pump reaches its old place.
          queue.erase(it);
          return taken;
        }
      }
      return std::nullopt;
    });
    if (gained) {
      const RNode other = from_node_id(gained->first);
      with_tree([&](TreeOps& tree) { tree.set_probe_focused(other, true); });
      dispatch_to_node(gained->first, gained->second);
    }
  }
  if (const auto* focus = std::get_if<Event::FocusChanged>(&event)) {
    // The probe is updated before any handler runs, so a handler that asks focused_node sees the
    // new state.
    with_tree([&](TreeOps& tree) { tree.set_probe_focused(node, focus->focused); });
  }
  // Reports go to the node that enabled the gesture through the route only; no node handler gets
  // them, and without an address they are dropped.
  if (position == kGestureReport) {
    if (!addressed) return;
    const vesk_spec::GestureKind kind = std::get<Event::Fling>(event).kind;
    const RNode target =
        with_tree([&](TreeOps& tree) { return tree.gesture_target(node, kind); }).value_or(node);
    const auto current = routes();
    if (current && current->gesture_report) current->gesture_report(target, event);
    return;
  }
  if (position == kPointerKind) {
    gesture::pointer_signal().set(std::get<Event::PointerKindChanged>(event).kind);
    return;
  }
  // This check comes after the focus handling, so focus changes are still recorded and delivered
  // in a disabled subtree.
  if (addressed && is_input(event)) {
    if (with_tree([&](TreeOps& tree) { return tree.subtree_disabled(node); })) return;
  }

  if (position == kDrag || position == kPan || position == kTap || position == kPress) {
    // The dereference relies on gesture_kind_of having a case for each of the four positions
    // tested above. A position added to that test needs a case there too.
    const vesk_spec::GestureKind kind = *gesture_kind_of(position);
    const RNode target =
        with_tree([&](TreeOps& tree) { return tree.gesture_target(node, kind); }).value_or(node);
    const NodeId target_id = to_node_id(target);
    const auto current = routes();
    std::optional<std::vector<Pair>> produced;
    if (current && current->gestures) {
      produced = current->gestures(target, event, vesk_spec::frame_timestamp());
    }
    // The gesture route may replace the raw event with its own pairs. An empty list means that
    // nothing is delivered now, while nullopt sends the raw event to the target. A pan is
    // delivered raw in either case, and the pairs made for it are not used.
    if (produced && position != kPan) {
      deliver(std::move(*produced));
    } else {
      dispatch_to_node(target_id, event);
    }
    return;
  }
  dispatch_to_node(id, event);
}

// Handles the kinds that belong to the application rather than to a node and returns; what is left
// goes to node_event. A back event belongs to both: without a node it is the system's, with one it
// goes to that node.
void route(NodeId id, const Event& event) {
  const auto current = routes();
  switch (event.index()) {
    case kPresentation:
      if (current && current->presentation) current->presentation(event);
      return;
    case kImageDecoded:
    case kImageEncoded:
    case kBitmapRendered:
    case kPdfRendered:
      if (current && current->image) current->image(event);
      return;
    case kMenuAction: {
      std::uint64_t action = std::get<Event::MenuAction>(event).action;
      // The action may be a slot number, so it is resolved before the dispatch; without a resolver
      // it is used as it came.
      if (current && current->resolve_slot) action = current->resolve_slot(action);
      menu::dispatch_menu_action(action);
      return;
    }
    case kToolbarValue:
      if (current && current->toolbar_value) current->toolbar_value(id, event);
      return;
    case kLifecycle:
      if (current && current->lifecycle) {
        current->lifecycle(std::get<Event::LifecycleChanged>(event).lifecycle);
      }
      return;
    case kBack:
      if (id == NodeId::invalid()) {
        if (current && current->system_back) current->system_back();
        return;
      }
      break;
    default:
      break;
  }
  node_event(id, event);
}

// Runs at the start of each pass of the pump, so one call of pump_events can raise the generation
// several times.
void start_pass() {
  const auto current = routes();
  if (current && current->flush_deferred_image_releases) current->flush_deferred_image_releases();
  PUMP_GEN.set(PUMP_GEN.get() + 1);
  if (current && current->route_change) current->route_change();
}

}  // namespace

void set_event_routes(EventRoutes routes) {
  auto fresh = std::make_shared<const EventRoutes>(std::move(routes));
  // The swap puts the previous table into fresh, which is released after the loan of ROUTES ends,
  // so destructors of its callbacks do not run inside it.
  ROUTES.with([&](std::shared_ptr<const EventRoutes>& slot) { slot.swap(fresh); });
}

void enqueue_events(std::span<const Pair> pairs) {
  // The observer is copied out first and sees the whole group before any of it is queued. It may
  // therefore replace itself or queue events while it runs; events it queues land ahead of this
  // group.
  const EventObserver observer =
      EVENT_OBSERVER.with_shared([](const EventObserver& current) { return current; });
  if (observer) {
    for (const auto& [id, event] : pairs) (*observer)(id, event);
  }
  EVENTS.with([&](auto& queue) {
    for (const Pair& pair : pairs) queue.push_back(pair);
  });
  // The pump needs the tree, so while the tree is lent only the flag is set. When the call comes
  // from a handler inside the pump, pump_events returns at once and the running loop picks up the
  // new pairs.
  if (!TREE.is_lent()) {
    pump_events();
  } else {
    PUMP_PENDING.set(true);
  }
}

void enqueue_event(NodeId node, const Event& event) {
  const Pair pair{node, event};
  enqueue_events(std::span<const Pair>(&pair, 1));
}

void enqueue_native_event(NodeId node, const Event& event) {
  const auto current = routes();
  if (current && current->translate_native_event) {
    std::optional<Event> translated = current->translate_native_event(node, event);
    // A translator that returns nothing drops the event; without a translator it is queued
    // unchanged.
    if (!translated) return;
    enqueue_event(node, *translated);
    return;
  }
  enqueue_event(node, event);
}

void pump_events() {
  // Nested calls return here, which keeps events in queue order instead of handling a new one in
  // the middle of another.
  if (PUMP_ACTIVE.get()) return;
  PUMP_ACTIVE.set(true);
  // Clears the flag on every way out, including a forced unwind that contained lets through;
  // otherwise no later call could pump.
  struct Inactive {
    ~Inactive() { PUMP_ACTIVE.set(false); }
  } inactive;
  while (true) {
    contained([] { start_pass(); });
    while (std::optional<Pair> pair = pop_front()) {
      // A failure is contained for this event alone: the events queued after it are
      // unrelated (answers, results, lifecycle) and are still delivered.
      contained([&] { route(pair->first, pair->second); });
    }
    // The flush waits until the queue is empty, so effects see the result of all events of the
    // pass. Effects may queue new events, and the test at the end of the loop then starts another
    // pass.
    contained([] { vesk_reactive::flush_sync(); });
    contained([] {
      const auto current = routes();
      if (current && current->route_change) current->route_change();
      if (current && current->sync_system_back) current->sync_system_back();
    });
    if (EVENTS.with_shared([](const auto& queue) { return queue.empty(); })) return;
  }
}

std::uint64_t pump_generation() {
  return PUMP_GEN.get();
}

void set_event_observer(EventObserver observer) {
  EVENT_OBSERVER.with([&](EventObserver& slot) { slot.swap(observer); });
  // The previous observer is destroyed here, after the loan ended.
}

std::optional<RNode> focused_node() {
  return FOCUSED.get();
}

// Finds the target and runs its handlers. An invalid id stands for the root, and for a gesture
// event the node that enabled the kind takes the place of the addressed one.
void dispatch_to_node(NodeId id, const Event& event) {
  RNode target = id == NodeId::invalid() ? with_tree([](TreeOps& tree) { return tree.root_node(); })
                                         : from_node_id(id);
  if (const auto kind = gesture_kind_of(event.index())) {
    if (auto named = with_tree([&](TreeOps& tree) { return tree.gesture_target(target, *kind); })) {
      target = *named;
    }
  }
  // Handlers are collected while the tree is borrowed and run after the loan has ended, so they
  // can change the tree or remove their own node.
  std::vector<Handler> handlers =
      with_tree([&](TreeOps& tree) { return tree.handlers_for(target); });
  // Key and focus events also reach the wrappers around the target: first the target's handlers,
  // then those of each wrapper from the inside out.
  if (event.index() == kKeyDown || event.index() == kFocus) {
    with_tree([&](TreeOps& tree) {
      for (const RNode wrapper : tree.wrappers_above(target)) {
        for (Handler& handler : tree.handlers_for(wrapper)) handlers.push_back(std::move(handler));
      }
    });
  }
  if (handlers.empty()) return;
  vesk_reactive::batch([&] {
    for (const Handler& handler : handlers) (*handler)(event);
  });
}

// Delivers at once without the queue or the pump. A handler's exception reaches the caller and
// skips the flush.
void dispatch_routed(NodeId id, const Event& event) {
  dispatch_to_node(id, event);
  vesk_reactive::flush_sync();
}

void run_deferred() {
  while (true) {
    // The whole list is taken out before the first callback runs, so callbacks can defer more
    // without changing the list being walked. The outer loop then runs the new ones, until a round
    // finds none.
    std::vector<std::move_only_function<void()>> callbacks =
        DEFERRED.with([](auto& deferred) { return std::exchange(deferred, {}); });
    if (callbacks.empty()) return;
    for (auto& callback : callbacks) contain_posted_panic(std::move(callback));
  }
}

void run_posted_or_defer(std::move_only_function<void()> callback) {
  // After the root is torn down the closure is dropped without being run.
  if (root_torn_down()) return;
  if (TREE.is_lent()) {
    DEFERRED.with([&](auto& deferred) { deferred.push_back(std::move(callback)); });
    return;
  }
  contain_posted_panic(std::move(callback));
}

}  // namespace vesk_core::tree
