// The runtime's way into the thread's element tree, which lives in a higher library: that
// library installs a hook that runs a callback with the tree taken exclusively (and does its
// catch-up afterwards). Bound properties apply their values through it.
#pragma once

#include <vesk_reactive/function_ref.hpp>

#include <cstdint>
#include <functional>

namespace vesk_reactive {

// The key of an element-tree node: a slot index and a version. The runtime only stores and
// passes it back; the null key (index all ones, version 1) names no node.
struct TreeNode {
  std::uint32_t index = 0xFFFFFFFFu;
  std::uint32_t version = 1;

  bool is_null() const { return index == 0xFFFFFFFFu && version == 1; }
  friend bool operator==(TreeNode a, TreeNode b) = default;
};

// The element tree as the runtime sees it: an opaque interface. The tree's own operations
// interface derives from it, and apply closures take that derived type.
class TreeAccess {
 public:
  virtual ~TreeAccess() = default;
};

// Runs the callback with the thread's tree taken exclusively; raises the tree's fatal error when
// no tree is installed or the tree is already taken.
using TreeHook = std::function<void(FunctionRef<void(TreeAccess&)>)>;

// Installs the calling thread's tree hook, replacing any earlier one; an empty hook uninstalls.
void install_tree_hook(TreeHook hook);
bool has_tree_hook();

// Runs `callback` with the thread's element tree. Without an installed hook it stops the program
// with "vesk: no tree installed on this thread".
void with_tree(FunctionRef<void(TreeAccess&)> callback);

}  // namespace vesk_reactive

template <>
struct std::hash<vesk_reactive::TreeNode> {
  std::size_t operator()(vesk_reactive::TreeNode node) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{node.version} << 32) | node.index);
  }
};
