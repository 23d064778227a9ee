// The rebuild procedure that keyed and conditional pieces share.
#include <vesk_pieces/structure/branch_host.hpp>

#include <vesk_core/tree/access.hpp>

#include <utility>

namespace vesk_pieces::structure {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;
namespace tree = vesk_core::tree;

vesk_core::layout::LayoutFlex transparent_host_facts() {
  vesk_core::layout::LayoutFlex facts;
  facts.transparent = true;
  return facts;
}

RNode make_transparent_host(BuildCx& cx) {
  return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(),
                        transparent_host_facts(), false);
}

namespace detail {

BranchHost::BranchHost(BuildCx& cx)
    : host_(make_transparent_host(cx)), owner_(vesk_reactive::Scope::current()) {}

void BranchHost::clear_children() {
  // One access per step, as the tree catches up on queued work after each.
  while (tree::with_tree([&](tree::TreeOps& ops) { return ops.child_count(host_); }) != 0) {
    const std::optional<RNode> first =
        tree::with_tree([&](tree::TreeOps& ops) { return ops.first_child(host_); });
    if (!first) return;
    tree::with_tree([&](tree::TreeOps& ops) { ops.remove_subtree(*first); });
  }
}

void BranchHost::rebuild(const vesk_reactive::FunctionRef<AnyPiece()>* make) {
  if (!tree::with_tree([&](tree::TreeOps& ops) { return ops.node_exists(host_); })) return;
  if (std::optional<vesk_reactive::Scope> old = std::exchange(branch_, std::nullopt)) {
    old->dispose();
  }
  // Every child goes, also what a failed build left behind.
  clear_children();
  if (make == nullptr) return;
  const vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(owner_);
  try {
    scope.enter([&] {
      AnyPiece piece = (*make)();
      BuildCx inner{host_};
      std::move(piece).build(inner);
    });
  } catch (...) {
    // A half-built branch is not shown: its reactions end and its nodes go.
    scope.dispose();
    if (tree::with_tree([&](tree::TreeOps& ops) { return ops.node_exists(host_); })) {
      clear_children();
    }
    throw;
  }
  branch_ = scope;
}

}  // namespace detail

}  // namespace vesk_pieces::structure
