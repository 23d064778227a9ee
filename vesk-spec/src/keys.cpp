/*
 * Keeps two sets of marked nodes per thread, so a mark made on one thread is not seen on another.
 * Marks stay until forget() drops the node from both sets.
 */
#include "vesk_spec/keys.hpp"

#include <unordered_set>

namespace vesk_spec::keys {

namespace {

struct Marks {
  std::unordered_set<NodeId> handled;
  std::unordered_set<NodeId> text;
};

Marks& marks() {
  thread_local Marks thread_marks;
  return thread_marks;
}

}  // namespace

void mark(NodeId node) {
  marks().handled.insert(node);
}

void mark_text(NodeId node) {
  marks().text.insert(node);
}

bool handled(NodeId node) {
  return marks().handled.contains(node);
}

bool text(NodeId node) {
  // A text mark counts only while the node is also marked handled.
  return marks().text.contains(node) && handled(node);
}

void forget(NodeId node) {
  marks().handled.erase(node);
  marks().text.erase(node);
}

bool field_claims(NodeId node, std::string_view key_name, Modifiers modifiers) {
  if (!modifiers.empty()) return false;
  if (key_name != "Escape" && key_name != "ArrowUp" && key_name != "ArrowDown") return false;
  return handled(node);
}

}  // namespace vesk_spec::keys
