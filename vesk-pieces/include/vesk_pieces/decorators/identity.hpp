// Modifiers that act on an element's node instead of wrapping it: fixed and computed element
// ids, enabling and disabling a subtree, one-time raw access to the node, and a reactive handle
// that holds a node once someone records it.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/operations.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_reactive/trigger.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace vesk_pieces::decorators {

// Sets the id on the node's element target.
NodeOp op_id(vesk_core::element_id::ElementId id);
// Keeps the node's id equal to what `compute` answers; an equal id is not sent again.
NodeOp op_id_of(std::function<vesk_core::element_id::ElementId()> compute);
// Enables or disables the subtree of the node inside the wrap; disabling queues a hover exit at
// (0, 0) for the node.
Wrap op_enabled(canvas::Reactive<bool> enabled);
// Hands the node inside the wrap to `tweak` once, then marks it tweaked.
Wrap op_tweak(std::move_only_function<void(RNode)> tweak);

// A node recorded by `transition`, read reactively. Main thread only; copies share the cell.
class NativeRef {
 public:
  // An empty handle with a new trigger in the current scope.
  NativeRef();

  // The recorded node while it still exists (asked of the tree without waiting: none while the
  // tree is in use or absent). Subscribes the running reaction to later transitions.
  std::optional<RNode> node() const;
  // Records the node and re-runs every reaction that read the handle.
  void transition(RNode node) const;

 private:
  std::shared_ptr<std::optional<RNode>> cell_;
  vesk_reactive::Trigger trigger_;
};

}  // namespace vesk_pieces::decorators
