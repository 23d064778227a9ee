// The name of an element-tree node as the back end sees it: one unsigned word that the tree
// chooses and the back end hands back with every event it reports for the node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vesk_spec {

struct NodeId {
  std::uint64_t value = 0;

  constexpr NodeId() = default;
  constexpr explicit NodeId(std::uint64_t raw) : value(raw) {}

  // The id with all bits set, which names no node: events for no node carry it.
  static constexpr NodeId invalid() { return NodeId(~std::uint64_t{0}); }

  friend constexpr bool operator==(NodeId, NodeId) = default;
};

// The debug form: "NodeId(42)".
std::string to_string(NodeId id);

}  // namespace vesk_spec

template <>
struct std::hash<vesk_spec::NodeId> {
  std::size_t operator()(vesk_spec::NodeId id) const noexcept {
    return std::hash<std::uint64_t>()(id.value);
  }
};
