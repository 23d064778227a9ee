// Key routing marks: per-thread sets through which pieces tell the back end which nodes take key
// events and which of those also consume typed text. A back end asks `handled` for a node that
// receives a key press (false: the key travels up the native responder chain) and then `text`
// (true: typed text and editing commands become key events too; false: only named keys do).
#pragma once

#include <string_view>

#include "vesk_spec/key.hpp"
#include "vesk_spec/node_id.hpp"

namespace vesk_spec::keys {

// Puts the node into the calling thread's handled set.
void mark(NodeId node);
// Puts the node into the calling thread's text set.
void mark_text(NodeId node);
// The node is in the handled set.
bool handled(NodeId node);
// The node is in the text set and in the handled set.
bool text(NodeId node);
// Removes the node from both sets; the element tree calls it for every node it releases.
void forget(NodeId node);
// True only when no modifier is held, the key name is exactly "Escape", "ArrowUp" or "ArrowDown",
// and the node is handled: the node's key handling claims the key from its text field.
bool field_claims(NodeId node, std::string_view key_name, Modifiers modifiers);

}  // namespace vesk_spec::keys
