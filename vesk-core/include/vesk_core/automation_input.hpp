// Input that automation makes as if the user made it: the modifier keys held, and text typed
// into a node. Main thread only.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <vesk_spec/key.hpp>

#include <optional>
#include <string_view>

namespace vesk_core {

// The modifier keys held now: the override when one is set, else the tree's answer (fatal
// without a tree or while it is in use). Not a signal.
vesk_spec::Modifiers modifiers();
// Sets the override; none clears it.
void set_modifier_override(std::optional<vesk_spec::Modifiers> modifiers);
// Types the text into the node: a text area or text field gets it as a patch of its text,
// another node as the custom event "vesk:synthesized-text"; then the node gets the text-change
// event carrying the text. Fatal without a tree or while it is in use.
void synthesize_text(tree::RNode node, std::string_view text);

}  // namespace vesk_core
