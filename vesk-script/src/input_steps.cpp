// Pointer, touch, key and gesture steps: each becomes the input events the back end would send
// for the same native input, delivered through the element tree's event queue.
#include "operations.hpp"

#include "vesk_script/executor.hpp"
#include "vesk_script/input.hpp"

#include <vesk_core/automation_input.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/keys.hpp>
#include <vesk_spec/transfer.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>

namespace vesk_script {

// Combines modifier names into one bit set, ignoring ASCII case. Several names share a bit, so
// Shift with cmd and ctrl gives only the shift and primary bits. Unknown names add nothing and
// raise no error.
vesk_spec::Modifiers parse_modifiers(const std::vector<std::string>& names) {
  std::uint8_t bits = 0;
  // The name is copied on purpose, since it is lowered in place and the caller's list is const.
  for (std::string name : names) {
    std::ranges::transform(name, name.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (name == "shift") {
      bits |= vesk_spec::Modifiers::kShift;
    } else if (name == "cmd" || name == "ctrl" || name == "meta" || name == "primary") {
      bits |= vesk_spec::Modifiers::kPrimary;
    } else if (name == "alt" || name == "option") {
      bits |= vesk_spec::Modifiers::kAlternate;
    }
  }
  return vesk_spec::Modifiers(bits);
}

namespace {

// The slash is let through with the unreserved characters so that path separators survive the
// encoding. Letters outside ASCII fail the test and are encoded byte by byte.
bool is_unreserved_or_slash(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

// One "file://" line per path; bytes outside the unreserved set and "/" are percent-encoded, so
// that a line end or a blank inside a path cannot change the list.
std::string uri_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    out += "file://";
    for (const char c : path) {
      // A plain char may be signed, and a byte above 127 would then be formatted as a negative
      // number. Through the unsigned type the UTF-8 letter é becomes %C3%A9.
      const auto byte = static_cast<unsigned char>(c);
      if (is_unreserved_or_slash(byte)) {
        out += c;
      } else {
        out += fmt::format("%{:02X}", byte);
      }
    }
    out += "\r\n";
  }
  return out;
}

namespace detail {

namespace {

namespace protocol = vesk_script_protocol;
using protocol::Reply;
using protocol::Step;
using vesk_core::tree::TreeOps;
using vesk_geometry::Point;
using vesk_spec::Event;
using vesk_spec::GesturePhase;

// Names that stand for keys and not for text. A key step with one of them is never sent as typed
// text, even to an element that takes text. The comparison is exact, so Enter matches and enter
// does not.
constexpr std::array<std::string_view, 26> kNamedKeys = {
    "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Enter",  "Tab",      "Escape",
    "Backspace", "Delete",     "Home",    "End",       "PageUp", "PageDown", "Insert",
    "F1",        "F2",         "F3",      "F4",        "F5",     "F6",       "F7",
    "F8",        "F9",         "F10",     "F11",       "F12"};

// Queues without flushing, for callers that want several events handled in one flush.
void deliver(RNode node, const Event& event) {
  vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(node), event);
}

// Used when each event must take effect before the next is sent, as with the phases of a gesture.
void deliver_and_flush(RNode node, const Event& event) {
  deliver(node, event);
  vesk_reactive::flush_sync();
}

// "Steps" of a gesture: the given count (at least 1), else 4.
std::uint32_t step_count(std::optional<std::uint32_t> steps) {
  // A given 0 is raised to 1 because the gestures divide by this count, and at least one change
  // event has to carry the movement.
  return steps ? std::max<std::uint32_t>(*steps, 1) : 4;
}

// The final failure for a count above the per-step bound, or none.
std::optional<Reply> over_limit(std::string_view op, std::string_view field,
                                std::optional<std::uint32_t> count) {
  // Checked by the callers before they send the first event, so a refused step leaves no
  // half-finished gesture. A count equal to the limit is accepted, and a missing count passes.
  if (!count || *count <= kMaxEventsPerStep) return std::nullopt;
  return Reply::fail(fmt::format("{}: {} {} is above the limit of {} events per step", op, field,
                                 *count, kMaxEventsPerStep),
                     false);
}

// Holds the scripted modifiers for the length of a step.
class ModifierOverride {
 public:
  // An empty list leaves any override untouched, both here and in the destructor. Names that are
  // all unknown still set an override, with no bits in it.
  explicit ModifierOverride(const std::vector<std::string>& names) : active_(!names.empty()) {
    if (active_) vesk_core::set_modifier_override(parse_modifiers(names));
  }
  ~ModifierOverride() {
    // The override is cleared, not set back to an earlier value, so nesting two of these would
    // drop the outer one's modifiers too early.
    if (active_) vesk_core::set_modifier_override(std::nullopt);
  }
  // A copy would clear the override a second time when it is destroyed, possibly while another
  // step holds it.
  ModifierOverride(const ModifierOverride&) = delete;
  ModifierOverride& operator=(const ModifierOverride&) = delete;

 private:
  bool active_;
};

Point minus(Point a, Point b) {
  return Point{a.x - b.x, a.y - b.y};
}

// Taps only when the window has settled and the element has a visible frame and is enabled. Each
// of these can change with time, so their failures may be retried.
Reply tap(const Step::Tap& op) {
  // The flush and settling test run for every tap, not only for optional ones, since a tap during
  // a transition could hit an element that is moving or leaving.
  vesk_reactive::flush_sync();
  if (!vesk_core::tree::with_tree([](TreeOps& tree) { return tree.ui_idle(); })) {
    return Reply::fail("ui transitions still settling", true);
  }
  // Only absence is forgiven. An element that exists but has no visible frame or is disabled still
  // fails below.
  if (op.if_present &&
      !vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.find_by_id(op.id); })) {
    return success();
  }
  if (auto shown = visible(op.id); !shown) return shown.error();
  const auto record = probe(op.id);
  if (!record) return record.error();
  if (!record->enabled) return Reply::fail(fmt::format("{} is disabled", quoted_text(op.id)), true);
  const auto node = find(op.id);
  if (!node) return node.error();
  if (auto refused = over_limit("tap", "repeat", op.repeat)) return *refused;
  const Point point = point_in(*node, op.at);
  // A repeat of 0 is treated as 1, so a tap step that gets this far sends at least one tap.
  const std::uint32_t taps = op.repeat ? std::max<std::uint32_t>(*op.repeat, 1) : 1;
  {
    // The inner block sets how long the modifiers are held: they must still be set during the
    // flush below and are cleared right after it.
    ModifierOverride held(op.modifiers);
    for (std::uint32_t i = 0; i < taps; ++i) {
      // Each repetition queues both events, activation first, so an element may respond to either.
      // A repeat of 3 queues six events, and all of them go out in the single flush after the
      // loop.
      deliver(*node, Event::Activated{});
      deliver(*node, Event::Tap{point});
    }
    vesk_reactive::flush_sync();
  }
  return success();
}

bool is_named_key(std::string_view key) {
  return std::ranges::find(kNamedKeys, key) != kNamedKeys.end();
}

// Compares without regard to ASCII case. Equal length is required first, which keeps the index
// inside the shorter constant and keeps ctrl from matching.
bool is_control_name(std::string_view name) {
  constexpr std::string_view kControl = "control";
  if (name.size() != kControl.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kControl[i]) return false;
  }
  return true;
}

// Sends one key event for one phase, so a full press takes a down step and an up step. The
// modifiers travel in the event itself, not in an override.
Reply key(const Step::Key& op) {
  std::optional<RNode> target;
  if (op.id) {
    const auto node = find(*op.id);
    if (!node) return node.error();
    target = *node;
  } else {
    // Without an id the key goes to the focused element. Having none is retryable, since focus may
    // still arrive.
    target = vesk_core::tree::focused_node();
    if (!target) {
      return Reply::fail("nothing has focus \u2014 name an `id`, or `focus:` a piece first", true);
    }
  }
  vesk_spec::KeyPhase phase = vesk_spec::KeyPhase::Down;
  if (op.phase) {
    if (*op.phase == "down") {
      phase = vesk_spec::KeyPhase::Down;
    } else if (*op.phase == "repeat") {
      phase = vesk_spec::KeyPhase::Repeat;
    } else if (*op.phase == "up") {
      phase = vesk_spec::KeyPhase::Up;
    } else {
      // Refused before anything is delivered, and for good, because another attempt would read the
      // same word.
      return Reply::fail(
          fmt::format("unknown key phase {} (down, repeat or up)", quoted_text(*op.phase)), false);
    }
  }
  // The word control has its own bit and is added here because parse_modifiers does not know it.
  // The short form ctrl means the primary modifier instead, so the two are not interchangeable.
  const bool control = std::ranges::any_of(op.modifiers, is_control_name);
  std::uint8_t bits = parse_modifiers(op.modifiers).bits();
  if (control) bits |= vesk_spec::Modifiers::kControl;
  const vesk_spec::Modifiers modifiers(bits);
  // Typed text needs an element for which keys::text holds, a key outside the named list, and none
  // of primary, alternate or control. Shift alone still types, while a with cmd goes out as a
  // named key so that it can act as a shortcut.
  const bool typed = !modifiers.primary() && !modifiers.alternate() && !control &&
                     vesk_spec::keys::text(vesk_core::tree::to_node_id(*target)) &&
                     !is_named_key(op.key);
  vesk_spec::KeyEvent event = typed ? vesk_spec::KeyEvent::typed_text(op.key, modifiers)
                                    : vesk_spec::KeyEvent::named(op.key, modifiers);
  // The phase is set after the event is built, so typed and named events both get it.
  event = std::move(event).with_phase(phase);
  deliver_and_flush(*target, Event::Key{std::move(event)});
  return success();
}

// Shared by the steps that send a single event at one point. The make callback receives the
// resolved point, the given one or the element's centre, and returns the event to deliver.
template <typename Make>
Reply point_event(const std::string& id, std::optional<protocol::Point> at, Make make) {
  const auto node = find(id);
  if (!node) return node.error();
  deliver_and_flush(*node, make(point_in(*node, at)));
  return success();
}

// Sends all points in one event, and they share one phase. A sequence such as began, moved, ended
// is therefore written as several steps.
Reply touches(const Step::Touches& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  // Touch phase values: began 0, moved 1, ended 3, cancelled 4.
  std::uint8_t phase = 0;
  if (op.phase) {
    if (*op.phase == "began") {
      phase = 0;
    } else if (*op.phase == "moved") {
      phase = 1;
    } else if (*op.phase == "ended") {
      phase = 3;
    } else if (*op.phase == "cancelled") {
      phase = 4;
    } else {
      return Reply::fail(fmt::format("unknown touch phase {} (began, moved, ended or cancelled)",
                                     quoted_text(*op.phase)),
                         false);
    }
  }
  Event::Touches event;
  for (std::size_t i = 0; i < op.points.size(); ++i) {
    vesk_spec::Touch touch;
    touch.position = Point{op.points[i].x, op.points[i].y};
    // The touch id is the position in the list, so a later step must list its points in the same
    // order for each finger to keep its id.
    touch.id = i;
    touch.pressure = 1.0;
    touch.phase = phase;
    event.touches.push_back(touch);
  }
  deliver_and_flush(*node, event);
  return success();
}

// Changes the current pointer kind and touches no element. A name that is not recognised is a
// final failure.
Reply pointer(const Step::Pointer& op) {
  const auto kind = vesk_spec::PointerKind::from_name(op.kind);
  if (!kind) {
    return Reply::fail(
        fmt::format("unknown pointer kind {} (touch, mouse or stylus)", quoted_text(op.kind)),
        false);
  }
  // The event concerns the window's input and not one element, so it is addressed to the invalid
  // node id.
  vesk_core::tree::enqueue_event(vesk_spec::NodeId::invalid(), Event::PointerKindChanged{*kind});
  vesk_reactive::flush_sync();
  return success();
}

}  // namespace

namespace {

// Plays one phase of a drag and drop over an element, with the step's files and text as the
// offered data. The phase defaults to drop, and a drop can be run without an enter step before it.
Reply drop(const Step::Drop& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  std::optional<vesk_spec::transfer::Target> target;
  // Climbs from the named element through its parents until one has a drop target, so naming a
  // child inside a drop area is enough. The loop ends without a target once there is no parent
  // left, and that failure may be retried.
  for (std::optional<RNode> at = *node; at && !target;) {
    target = vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.drop_target(*at); });
    if (!target)
      at = vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.parent_of(*at); });
  }
  if (!target) return Reply::fail(fmt::format("{} has no drop target", quoted_text(op.id)), true);

  vesk_spec::transfer::Item item;
  // Files and text become two representations of the same item, files first, not two items. The
  // target can then take whichever type it understands.
  if (!op.files.empty()) {
    item.representations.emplace_back(std::string(vesk_spec::transfer::kUriListMime),
                                      std::string_view(uri_list(op.files)));
  }
  if (op.text) item.representations.emplace_back("text/plain", std::string_view(*op.text));
  vesk_spec::transfer::Offer offer;
  offer.items.push_back(std::move(item));

  using vesk_spec::transfer::Operation;
  vesk_spec::transfer::Location location;
  // The types must be read before the items are moved into deliver below.
  location.types = offer.types();
  location.allowed = {Operation::Copy, Operation::Move, Operation::Link};
  location.at = point_in(*node, op.at);
  location.internal = false;

  const std::string phase = op.phase.value_or("drop");
  if (phase == "drop") {
    // The proposal is asked first, and deliver is not called if it is None, so data never reaches
    // a target that declines it. Both kinds of refusal give the same final failure.
    if (target->proposal(location) == Operation::None ||
        !target->deliver(location, std::move(offer.items))) {
      return Reply::fail(fmt::format("{} refused the drop", quoted_text(op.id)), false);
    }
  } else if (phase == "enter") {
    // Enter only asks for the proposal and hands over no data. A refusal fails the step, so a
    // script can check that a drag is accepted.
    if (target->proposal(location) == Operation::None) {
      return Reply::fail(fmt::format("{} refuses this drag", quoted_text(op.id)), false);
    }
  } else if (phase == "leave") {
    target->leave();
  } else {
    return Reply::fail(
        fmt::format("unknown drop phase {} (enter, leave or drop)", quoted_text(phase)), false);
  }
  vesk_reactive::flush_sync();
  return success();
}

// Sends one Began, the steps as Changed, and one Ended, flushing at each so that the element can
// react between moves. The limit is checked before Began, so a refused drag starts nothing.
Reply drag(const Step::Drag& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  if (auto refused = over_limit("drag", "steps", op.steps)) return *refused;
  const Point from{op.from.x, op.from.y};
  const Point to{op.to.x, op.to.y};
  const std::uint32_t steps = step_count(op.steps);
  // Held until the function returns, so all phases including Ended see the same modifiers.
  ModifierOverride held(op.modifiers);
  deliver_and_flush(*node, Event::Drag{from, Point{0, 0}, GesturePhase::Began});
  for (std::uint32_t i = 1; i <= steps; ++i) {
    // Positions are computed from the start each time instead of being added up, so rounding does
    // not build up and the last one reaches the end point. From x 10 to x 30 in 4 steps they are
    // 15, 20, 25 and 30.
    const Point position{from.x + (to.x - from.x) * i / steps,
                         from.y + (to.y - from.y) * i / steps};
    // The second value is the total movement since the start, not the movement since the last
    // event.
    deliver_and_flush(*node, Event::Drag{position, minus(position, from), GesturePhase::Changed});
  }
  // The fling is queued without a flush, just ahead of Ended, so both are handled in the same
  // flush and the velocity is known when the drag ends.
  if (op.velocity) {
    deliver(*node,
            Event::Fling{Point{op.velocity->x, op.velocity->y}, vesk_spec::GestureKind::Drag});
  }
  deliver_and_flush(*node, Event::Drag{to, minus(to, from), GesturePhase::Ended});
  return success();
}

// The element and its centre, the point of the two-finger gestures.
std::expected<std::pair<RNode, Point>, Reply> centre_of(const std::string& id) {
  const auto node = find(id);
  if (!node) return std::unexpected(node.error());
  return std::pair{*node, point_in(*node, std::nullopt)};
}

// Unlike a drag, the centre stays fixed and each Changed event carries only its own share of the
// movement. Moving by 40 in 4 steps sends 10 four times, and receivers have to add the shares up.
Reply pan(const Step::Pan& op) {
  const auto target = centre_of(op.id);
  if (!target) return target.error();
  if (auto refused = over_limit("pan", "steps", op.steps)) return *refused;
  const auto [node, c] = *target;
  const std::uint32_t steps = step_count(op.steps);
  const Point delta{op.by.x / steps, op.by.y / steps};
  deliver_and_flush(node, Event::Pan{Point{0, 0}, c, GesturePhase::Began});
  for (std::uint32_t i = 0; i < steps; ++i) {
    deliver_and_flush(node, Event::Pan{delta, c, GesturePhase::Changed});
  }
  deliver_and_flush(node, Event::Pan{Point{0, 0}, c, GesturePhase::Ended});
  return success();
}

// Common course of pinch and rotate. The value goes from rest, where nothing has changed yet, to
// last, and each event carries the total so far and not an increment.
template <typename Gesture>
Reply two_finger(std::string_view op_name, const std::string& id,
                 std::optional<std::uint32_t> given_steps, double rest, double last) {
  const auto target = centre_of(id);
  if (!target) return target.error();
  if (auto refused = over_limit(op_name, "steps", given_steps)) return *refused;
  const auto [node, c] = *target;
  const std::uint32_t steps = step_count(given_steps);
  deliver_and_flush(node, Gesture{rest, c, GesturePhase::Began});
  for (std::uint32_t i = 1; i <= steps; ++i) {
    // A pinch to scale 2 in 4 steps sends 1.25, 1.5, 1.75 and 2 here, after Began with 1. Ended
    // then repeats the final value.
    deliver_and_flush(node, Gesture{rest + (last - rest) * i / steps, c, GesturePhase::Changed});
  }
  deliver_and_flush(node, Gesture{last, c, GesturePhase::Ended});
  return success();
}

}  // namespace

// Returns an empty optional for steps that are not input, which the executor takes as a sign to
// try the next runner.
std::optional<Reply> run_input_step(const Step& step) {
  return std::visit(
      [](const auto& op) -> std::optional<Reply> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::Tap>) {
          return tap(op);
        } else if constexpr (std::is_same_v<T, Step::Key>) {
          return key(op);
        } else if constexpr (std::is_same_v<T, Step::Press>) {
          // One step is either the press or the release, chosen by the release flag, so a full
          // click needs two steps.
          return point_event(op.id, op.at, [&](Point p) {
            return Event(Event::Pointer{p, !op.release});
          });
        } else if constexpr (std::is_same_v<T, Step::LongPress>) {
          return point_event(op.id, op.at, [](Point p) { return Event(Event::LongPress{p}); });
        } else if constexpr (std::is_same_v<T, Step::DoubleTap>) {
          return point_event(op.id, op.at, [](Point p) { return Event(Event::DoubleTap{p}); });
        } else if constexpr (std::is_same_v<T, Step::Touches>) {
          return touches(op);
        } else if constexpr (std::is_same_v<T, Step::Pointer>) {
          return pointer(op);
        } else if constexpr (std::is_same_v<T, Step::Drop>) {
          return drop(op);
        } else if constexpr (std::is_same_v<T, Step::Drag>) {
          return drag(op);
        } else if constexpr (std::is_same_v<T, Step::Hover>) {
          // Leaving is sent as the Ended phase and entering as Began, at the same kind of point.
          return point_event(op.id, op.at, [&](Point p) {
            return Event(Event::Hover{p, op.leave ? GesturePhase::Ended : GesturePhase::Began});
          });
        } else if constexpr (std::is_same_v<T, Step::Pan>) {
          return pan(op);
        } else if constexpr (std::is_same_v<T, Step::Pinch>) {
          // A pinch starts from 1.0, the scale that changes nothing, while the rotation below
          // starts from 0.0. Swapping them would make the gesture begin with a jump.
          return two_finger<Event::Pinch>("pinch", op.id, op.steps, 1.0, op.scale);
        } else if constexpr (std::is_same_v<T, Step::Rotate>) {
          return two_finger<Event::Rotate>("rotate", op.id, op.steps, 0.0, op.rotation);
        } else {
          return std::nullopt;
        }
      },
      step.value);
}

}  // namespace detail
}  // namespace vesk_script
