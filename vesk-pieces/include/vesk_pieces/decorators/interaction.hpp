// Modifiers that make a piece answer the pointer: taps (plain and located), text selection, the
// pointer cursor, drags; the record of interaction signals; and drag sources and drop targets
// whose callbacks act only while the scope that made them lives. None of them adds a node: each
// works on the node built inside it and answers that node.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/operations.hpp>

#include <vesk_core/gesture/recognizer.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/cursor.hpp>
#include <vesk_spec/transfer.hpp>

#include <functional>
#include <optional>

namespace vesk_pieces::shapes {
struct Drag;
}

namespace vesk_pieces::canvas {
// A cursor shape is a cursor.
template <>
struct ValueInto<vesk_spec::CursorShape, vesk_spec::Cursor> {
  static vesk_spec::Cursor convert(vesk_spec::CursorShape shape) {
    return vesk_spec::Cursor(shape);
  }
};
}  // namespace vesk_pieces::canvas

namespace vesk_pieces::decorators {

// Recognises taps on the node and runs `action` for each, inside the scope of the build (not
// once that scope is disposed).
Wrap op_on_tap(std::function<void()> action);
// The same, handing the action the tap's location in the recognising view's coordinates.
Wrap op_on_tap_at(std::function<void(vesk_geometry::Point)> action);
// Lets the node's text be selected.
Wrap op_selectable();
// Shows the cursor over the node; a computed cursor is set again only when its shape changes.
Wrap op_cursor(canvas::Reactive<vesk_spec::Cursor> cursor);
// Recognises drags on the node (only along `axis` when given) and runs `action` for every step,
// with the velocity gesture recognition reports for the node.
Wrap op_on_drag(std::function<void(const shapes::Drag&)> action,
                std::optional<vesk_core::gesture::Axis> axis = std::nullopt);

// Three boolean signals, false at first, owned by the scope current when made; copies name the
// same signals. No modifier writes them.
class InteractionState {
 public:
  InteractionState();

  // Tracked reads.
  bool hovered() const { return hovered_.get(); }
  bool pressed() const { return pressed_.get(); }
  bool focused() const { return focused_.get(); }

  const vesk_reactive::Signal<bool>& hovered_signal() const { return hovered_; }
  const vesk_reactive::Signal<bool>& pressed_signal() const { return pressed_; }
  const vesk_reactive::Signal<bool>& focused_signal() const { return focused_; }

 private:
  vesk_reactive::Signal<bool> hovered_;
  vesk_reactive::Signal<bool> pressed_;
  vesk_reactive::Signal<bool> focused_;
};

// What a drag source offers when a drag starts at a point of its node; none starts no drag.
using DragPayload = std::function<std::optional<vesk_spec::transfer::Offer>(vesk_geometry::Point)>;

// The payload run inside the current scope, and answering no offer once that scope is disposed.
DragPayload scoped_drag_source(DragPayload payload);
// The target whose callbacks run inside the current scope, and not at all once it is disposed:
// then it proposes no operation, its enter and leave callbacks stay silent and it refuses drops.
vesk_spec::transfer::Target scoped_drop_target(const vesk_spec::transfer::Target& target);

}  // namespace vesk_pieces::decorators
