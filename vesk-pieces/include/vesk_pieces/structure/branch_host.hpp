// The host that keyed and conditional pieces swap their branch in: a view-less node whose
// children stand in its place in a parent stack or grid, the scope the piece was built in, and
// the scope of the branch shown now. Rebuilding throws the whole branch away and builds a new one.
#pragma once

#include <vesk_core/build.hpp>

#include <vesk_reactive/function_ref.hpp>
#include <vesk_reactive/scope.hpp>

#include <memory>
#include <optional>

namespace vesk_pieces::structure {

// The layout facts of the hosts of keyed, conditional and repeating pieces: the defaults with
// `transparent` set, so that their children are laid out as the enclosing stack's own.
vesk_core::layout::LayoutFlex transparent_host_facts();

// Creates a transparent pass-through host under the context's parent and answers it.
vesk_core::build::RNode make_transparent_host(vesk_core::build::BuildCx& cx);

namespace detail {

class BranchHost {
 public:
  // Creates the host under the context's parent; the current scope becomes the owner scope.
  explicit BranchHost(vesk_core::build::BuildCx& cx);
  BranchHost(const BranchHost&) = delete;
  BranchHost& operator=(const BranchHost&) = delete;

  vesk_core::build::RNode host() const { return host_; }

  // Nothing when the host has left the tree. Otherwise disposes the branch shown (while its
  // nodes are still in the tree), then removes every child of the host, then, with `make`,
  // calls it in a new child scope of the owner scope and builds its piece under the host.
  // When that fails the new scope is disposed, what it had attached is removed and the failure
  // goes on: the host is left empty.
  void rebuild(const vesk_reactive::FunctionRef<vesk_core::build::AnyPiece()>* make);

 private:
  void clear_children();

  vesk_core::build::RNode host_;
  vesk_reactive::Scope owner_;
  std::optional<vesk_reactive::Scope> branch_;
};

}  // namespace detail

}  // namespace vesk_pieces::structure
