// Model nodes and paths, per thread. A path names a value by a key inside a model node; a node
// stands for the path it was interned for, so chains of paths spell out key sequences from the
// root: the store's key, a row's key under the store's node, a field's key under the row's node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vesk_model {

// A node of the thread's node interner: a slot index and the slot's generation. The root
// (index 0, generation 0) stands for the empty path. A freed slot's generation moves on, so an
// old id stops being current.
struct NodeId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  static constexpr NodeId root() { return NodeId{}; }
  bool is_root() const { return index == 0 && generation == 0; }
  friend bool operator==(NodeId, NodeId) = default;
};

// The value named `key` inside the model node `node`. The zero path (root, 0) is what lookups of
// stale nodes give.
struct Path {
  NodeId node;
  std::uint64_t key = 0;

  // The path followed by the paths of its ancestors, deepest first; it ends with the path whose
  // node is the root, or earlier at a stale node.
  std::vector<Path> chain() const;
  // The keys of the chain, root first.
  std::vector<std::uint64_t> components() const;

  friend bool operator==(const Path&, const Path&) = default;
};

// The node for `path`, creating it when needed (a stale parent is not counted as a parent).
NodeId intern(Path path);
inline NodeId intern(NodeId node, std::uint64_t key) {
  return intern(Path{node, key});
}
// The node interned for `path`, if there is one and it is current; creates nothing.
std::optional<NodeId> lookup(Path path);

// True for the root and for ids that name a live slot of the same generation.
bool is_current(NodeId id);
// The path a current node stands for; the zero path for a stale id.
Path path_of(NodeId id);
// Marks the node's slot as never to be freed; an index beyond the slots is ignored.
void pin(NodeId id);
// The number of live nodes other than the root.
std::size_t interned_nodes();

}  // namespace vesk_model

template <>
struct std::hash<vesk_model::NodeId> {
  std::size_t operator()(vesk_model::NodeId id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.generation} << 32) | id.index);
  }
};

template <>
struct std::hash<vesk_model::Path> {
  std::size_t operator()(const vesk_model::Path& path) const noexcept {
    std::uint64_t x = path.key ^ ((std::uint64_t{path.node.generation} << 32 | path.node.index) *
                                  0x9e3779b97f4a7c15ull);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
  }
};
