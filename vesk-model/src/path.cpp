// The per-thread node interner: interning, lookups, chains and the freeing cascade.
#include "tls.hpp"

#include <algorithm>

namespace vesk_model {

using detail::Interner;
using detail::Slot;
using detail::tls;

// Gives each path, a parent node plus a key, a small id made of a slot index and a generation.
// intern takes a slot from the free list or grows the table, and free_nodes hands slots back once
// a node has no children, no observed paths and no pin. Freeing raises the generation, which is
// how ids held from before are recognised as stale. chain and resolve translate between nested
// nodes and flat component lists.
NodeId intern(Path path) {
  auto nodes = tls().nodes.write();
  Interner& in = *nodes;
  if (const auto it = in.map.find(path); it != in.map.end()) return it->second;
  std::uint32_t index;
  if (!in.free.empty()) {
    // The reused slot keeps its raised generation: after {4, 0} is freed, the next id is {4, 1}
    // and the old one fails is_current.
    index = in.free.back();
    in.free.pop_back();
  } else {
    index = static_cast<std::uint32_t>(in.slots.size());
    in.slots.emplace_back();
  }
  Slot& slot = in.slots[index];
  slot.path = path;
  slot.live = true;
  slot.children = 0;
  slot.observed = 0;
  const NodeId id{index, slot.generation};
  in.map.emplace(path, id);
  // The child count keeps the parent's slot from being freed while this node lives.
  if (!path.node.is_root() && in.is_current(path.node)) ++in.slots[path.node.index].children;
  return id;
}

std::optional<NodeId> lookup(Path path) {
  auto nodes = tls().nodes.read();
  const auto it = nodes->map.find(path);
  if (it == nodes->map.end() || !nodes->is_current(it->second)) return std::nullopt;
  return it->second;
}

bool is_current(NodeId id) {
  return tls().nodes.read()->is_current(id);
}

Path path_of(NodeId id) {
  auto nodes = tls().nodes.read();
  if (id.is_root() || !nodes->is_current(id)) return Path{};
  return nodes->slots[id.index].path;
}

void pin(NodeId id) {
  auto nodes = tls().nodes.write();
  if (id.index < nodes->slots.size()) nodes->slots[id.index].fixed = true;
}

std::size_t interned_nodes() {
  auto nodes = tls().nodes.read();
  return nodes->map.size();
}

// Runs from the path itself outwards: with n interned for (root, 5), the path (n, 7) gives (n, 7),
// (root, 5). A stale node ends the walk early.
std::vector<Path> Path::chain() const {
  std::vector<Path> out{*this};
  auto nodes = tls().nodes.read();
  NodeId node = this->node;
  while (!node.is_root() && nodes->is_current(node)) {
    const Path parent = nodes->slots[node.index].path;
    out.push_back(parent);
    node = parent.node;
  }
  return out;
}

std::vector<std::uint64_t> Path::components() const {
  const std::vector<Path> paths = chain();
  std::vector<std::uint64_t> out;
  out.reserve(paths.size());
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) out.push_back(it->key);
  return out;
}

namespace detail {

// Takes the interner instead of borrowing it, since callers such as release already hold the write
// borrow.
void free_nodes(Interner& in, NodeId id) {
  for (;;) {
    if (id.index >= in.slots.size()) return;
    Slot& slot = in.slots[id.index];
    if (!slot.live || slot.generation != id.generation || slot.fixed || slot.children != 0 ||
        slot.observed != 0) {
      return;
    }
    in.map.erase(slot.path);
    slot.live = false;
    ++slot.generation;
    in.free.push_back(id.index);
    // The slot's path stays readable after the map entry is erased, and it names the parent to try
    // next.
    const NodeId parent = slot.path.node;
    if (parent.is_root() || !in.is_current(parent)) return;
    Slot& up = in.slots[parent.index];
    if (up.children == 0) return;
    --up.children;
    id = parent;
  }
}

Path resolve(const Interner& in, std::span<const std::uint64_t> components) {
  NodeId node = NodeId::root();
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const auto it = in.map.find(Path{node, components[i]});
    if (it == in.map.end() || !in.is_current(it->second)) return Path{node, components[i]};
    node = it->second;
  }
  return Path{node, components.back()};
}

SlotView slot_view(NodeId id) {
  auto nodes = tls().nodes.read();
  if (id.index >= nodes->slots.size()) return {};
  const Slot& slot = nodes->slots[id.index];
  return SlotView{slot.live, slot.fixed, slot.generation, slot.children, slot.observed};
}

}  // namespace detail

}  // namespace vesk_model
