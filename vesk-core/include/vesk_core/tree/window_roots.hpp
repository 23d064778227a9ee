// Window roots of the element tree: the answer of opening a window root, and the free size
// invalidation. The operations that open, adopt, size and remove window roots and that reach the
// native windows behind them are `TreeOps` operations (tree_ops.hpp).
#pragma once

#include <vesk_core/tree/node.hpp>

#include <variant>

namespace vesk_core::tree {

namespace window_root_reply {
// The toolkit opened a native window; its content view is the root's native view and the root
// has a window entry.
struct Opened {
  RNode root;
  bool operator==(const Opened&) const = default;
};
// The toolkit accepted the window but gave no content view: the root stays in the tree without
// a native view and without a window entry.
struct Deferred {
  RNode root;
  bool operator==(const Deferred&) const = default;
};
// The toolkit has no separate windows; the root node was removed again.
struct Unsupported {
  bool operator==(const Unsupported&) const = default;
};
}  // namespace window_root_reply

// The answer of `TreeOps::open_window_root`.
struct WindowRootReply : std::variant<window_root_reply::Opened, window_root_reply::Deferred,
                                      window_root_reply::Unsupported> {
  using Opened = window_root_reply::Opened;
  using Deferred = window_root_reply::Deferred;
  using Unsupported = window_root_reply::Unsupported;
  using variant::variant;

  bool operator==(const WindowRootReply& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

// Marks the node and its ancestors for measurement and the tree for layout, as one tree access
// (fatal without a tree or while it is in use); then catches up like every tree access.
void invalidate_size(RNode node);

}  // namespace vesk_core::tree
