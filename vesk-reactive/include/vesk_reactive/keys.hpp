// Versioned keys of the reactive runtime's node and scope tables, and the small enumerations that
// describe a node. A key of a removed entry never names a later occupant of the same slot.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>

namespace vesk_reactive {

// Names a signal, memo or effect node: a slot index and the slot's version when the node was
// inserted. Version 0 never names a node, so a default key names nothing. Eight-byte aligned, so
// that a key moves and compares as one word.
struct alignas(8) NodeKey {
  std::uint32_t index = 0;
  std::uint32_t version = 0;

  bool is_null() const { return version == 0; }
  friend bool operator==(NodeKey a, NodeKey b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }
};

// Names an ownership scope; same rules as NodeKey.
struct alignas(8) ScopeKey {
  std::uint32_t index = 0;
  std::uint32_t version = 0;

  bool is_null() const { return version == 0; }
  friend bool operator==(ScopeKey a, ScopeKey b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }
};

enum class NodeKind : std::uint8_t { Signal = 0, Memo = 1, Effect = 2 };

// Ordered: Clean < Check (a memo it depends on may have changed) < Dirty (a source changed).
enum class NodeState : std::uint8_t { Clean = 0, Check = 1, Dirty = 2 };

}  // namespace vesk_reactive

template <>
struct std::hash<vesk_reactive::NodeKey> {
  std::size_t operator()(vesk_reactive::NodeKey key) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{key.version} << 32) | key.index);
  }
};

template <>
struct std::hash<vesk_reactive::ScopeKey> {
  std::size_t operator()(vesk_reactive::ScopeKey key) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{key.version} << 32) | key.index);
  }
};
