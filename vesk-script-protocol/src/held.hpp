// Values held while a step is read from JSON text: every member of a step object (or element of
// a step array) is kept as read, members in text order and repeated keys kept twice, until the
// op is known and the fields can be decoded. Nodes live in one flat arena, so dropping a deeply
// nested value never recurses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_script_protocol {

enum class HeldKind : std::uint8_t {
  Null,
  Boolean,
  Unsigned,
  Signed,
  Float,
  String,
  Array,
  Object
};

struct HeldNode {
  HeldKind kind = HeldKind::Null;
  bool boolean = false;
  std::uint32_t count = 0;  // children of an array or object
  std::uint32_t first_child = kNone;
  std::uint32_t last_child = kNone;
  std::uint32_t next_sibling = kNone;
  union {
    std::uint64_t unsigned_value;
    std::int64_t signed_value;
    double float_value = 0;
  };
  std::string text;  // string value
  std::string key;   // member key, for a child of an object

  static constexpr std::uint32_t kNone = UINT32_MAX;
};

struct HeldArena {
  std::vector<HeldNode> nodes;

  void clear() { nodes.clear(); }
  std::uint32_t add(HeldKind kind) {
    nodes.emplace_back();
    nodes.back().kind = kind;
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  void append_child(std::uint32_t parent, std::uint32_t child) {
    HeldNode& p = nodes[parent];
    if (p.last_child == HeldNode::kNone) {
      p.first_child = child;
    } else {
      nodes[p.last_child].next_sibling = child;
    }
    p.last_child = child;
    ++p.count;
  }
};

}  // namespace vesk_script_protocol
