// The tree steps of keyed repetition.
#include <vesk_pieces/structure/each.hpp>

#include <vesk_core/tree/access.hpp>

#include <vesk_log/fatal.hpp>

namespace vesk_pieces::structure::detail {

namespace tree = vesk_core::tree;
using vesk_core::build::RNode;

bool host_exists(RNode host) {
  return tree::with_tree([&](tree::TreeOps& ops) { return ops.node_exists(host); });
}

void remove_row_node(RNode node) {
  tree::with_tree([&](tree::TreeOps& ops) { ops.remove_subtree(node); });
}

void reorder_rows(RNode host, std::vector<RNode> nodes) {
  tree::with_tree([&](tree::TreeOps& ops) { ops.reorder_children(host, std::move(nodes)); });
}

void catch_up() {
  // An access that does nothing still ends with a pending pump and the deferred work.
  tree::with_tree([](tree::TreeOps&) {});
}

void discard_rows(RNode host, const std::vector<vesk_reactive::Scope>& scopes) {
  for (const vesk_reactive::Scope& scope : scopes) {
    try {
      scope.dispose();
    } catch (...) {
      // The update's own failure is the one reported.
    }
  }
  if (!host_exists(host)) return;
  while (tree::with_tree([&](tree::TreeOps& ops) { return ops.child_count(host); }) != 0) {
    const std::optional<RNode> first =
        tree::with_tree([&](tree::TreeOps& ops) { return ops.first_child(host); });
    if (!first) return;
    remove_row_node(*first);
  }
}

void fail_each_reentered() {
  vesk::fatal("vesk-pieces: a repetition was updated while its update was running");
}

}  // namespace vesk_pieces::structure::detail
