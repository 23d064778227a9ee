// Element ids on the element's own node, subtree enabling, tweaks and the native node handle.
#include <vesk_pieces/decorators/identity.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/event.hpp>

#include <string>
#include <utility>

namespace vesk_pieces::decorators {

namespace {

using vesk_core::element_id::ElementId;
using vesk_core::tree::TreeOps;

// `node` may be a host that a wrap put around the element, so the id goes to the node that
// element_target resolves from it.
void set_id_on_target(TreeOps& tree, RNode node, const ElementId& id) {
  tree.set_id(tree.element_target(node), std::string(id.text()));
}

// Tells the subtree; disabling also lets hover trackers see the pointer leave.
void apply_enabled(TreeOps& tree, RNode node, bool enabled) {
  tree.set_subtree_enabled(node, enabled);
}

// Enqueues a Hover event in its Ended phase for `node`. The point is a fixed 0, 0 and not where
// the pointer was, so a handler should go by the phase.
void queue_hover_exit(RNode node) {
  vesk_core::tree::enqueue_event(
      vesk_core::tree::to_node_id(node),
      vesk_spec::Event(vesk_spec::Event::Hover{{0, 0}, vesk_spec::GesturePhase::Ended}));
}

}  // namespace

NodeOp op_id(ElementId id) {
  return [id = std::move(id)](RNode node) {
    vesk_core::tree::with_tree([&](TreeOps& tree) { set_id_on_target(tree, node, id); });
  };
}

// The op runs once, since `compute` is moved into the reaction. The binding is unseeded: its first
// run sets the id, and later runs replace it.
NodeOp op_id_of(std::function<ElementId()> compute) {
  return [compute = std::move(compute)](RNode node) mutable {
    vesk_reactive::bind(
        std::move(compute),
        [](TreeOps& tree, RNode target, const ElementId& id) {
          set_id_on_target(tree, target, id);
        },
        node);
  };
}

Wrap op_enabled(canvas::Reactive<bool> enabled) {
  return [enabled = std::move(enabled)](BuildStep inside) mutable -> BuildStep {
    return
        [enabled = std::move(enabled), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
          const RNode node = run_step(inside, cx);
          // Read untracked, so that building does not subscribe the surrounding computation to the
          // flag; the reaction below does the tracking.
          const bool start = enabled.get_untracked();
          // A flag that starts true writes nothing to the tree.
          if (!start) {
            vesk_core::tree::with_tree([&](TreeOps& tree) { apply_enabled(tree, node, false); });
            queue_hover_exit(node);
          }
          if (enabled.is_computed()) {
            // Seeded with what was applied just now, so a flag false at build is not applied (and
            // its hover exit not queued) a second time.
            vesk_reactive::bind_seeded(
                start, [enabled] { return enabled.get(); },
                [](TreeOps& tree, RNode target, const bool& next) {
                  apply_enabled(tree, target, next);
                  if (!next) queue_hover_exit(target);
                },
                node);
          }
          return node;
        };
  };
}

Wrap op_tweak(std::move_only_function<void(RNode)> tweak) {
  return [tweak = std::move(tweak)](BuildStep inside) mutable -> BuildStep {
    return [tweak = std::move(tweak), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode node = run_step(inside, cx);
      // The tweak is moved out of the step, which can therefore run once. It is called outside
      // with_tree, and the node is noted as tweaked after it returns.
      std::move_only_function<void(RNode)> taken = std::move(tweak);
      taken(node);
      vesk_core::tree::with_tree([&](TreeOps& tree) { tree.note_node_tweaked(node); });
      return node;
    };
  };
}

NativeRef::NativeRef() : cell_(std::make_shared<std::optional<RNode>>()) {}

std::optional<RNode> NativeRef::node() const {
  // Tracked before the early return, so that a reader who finds no node yet is run again when one
  // arrives.
  trigger_.track();
  if (!cell_->has_value()) return std::nullopt;
  const RNode node = **cell_;
  // The cell may still hold a node that has left the tree. A node without a kind, or a tree that
  // cannot be reached here, is answered as no node.
  const std::optional<bool> alive = vesk_core::tree::try_with_tree(
      [&](TreeOps& tree) { return tree.node_kind(node).has_value(); });
  if (alive.value_or(false)) return node;
  return std::nullopt;
}

// Stores the node before notifying, so that readers run again by the trigger find the new node in
// the cell.
void NativeRef::transition(RNode node) const {
  *cell_ = node;
  trigger_.notify();
}

}  // namespace vesk_pieces::decorators
