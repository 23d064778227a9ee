// Element ids of nodes as automation and accessibility read them without holding the tree, and
// the reset that lets a new tree be installed and the application built again. The tree's own
// id operations (set_id, find_by_id, mounted_id_families, a11y_nodes …) are on `TreeOps`.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vesk_core::tree {

// The node's element id; none without a tree, while the tree is in use, or for a node without
// one. Safe to call from code that may already be inside a tree access.
std::optional<std::string> id_of(RNode node);
// A readable label of the node: its non-empty accessibility label, else its non-empty probe
// text; none otherwise, without a tree or while the tree is in use.
std::optional<std::string> label_of(RNode node);
// Whether the node is a secure text field; false without a tree or while the tree is in use.
bool is_secure_text(RNode node);
// The text as a secure field shows it: one bullet per character.
std::string masked_text(std::string_view text);
// Resets the thread's element-tree state so that a new tree can be installed and the
// application built again: recovers the reactive runtime, removes the tree with what belongs to
// it, recovers again, and drops every lifecycle handler and menu action. Scopes, the deferred
// queue and the other module state are kept.
void prepare_remount();

}  // namespace vesk_core::tree
