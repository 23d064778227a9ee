// Node keys of the element tree and the small values that travel with them: the node id the back
// end sees, the automation mirror of a node's state (probe), window entries and scroll targets.
#pragma once

#include <vesk_reactive/tree_hook.hpp>
#include <vesk_spec/boxed.hpp>
#include <vesk_spec/node_id.hpp>
#include <vesk_spec/props.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core::tree {

// The key of a node: a 32-bit slot index and a 32-bit version, odd while the slot holds the node.
// A key kept after the node's removal is stale. The null key (index all ones, version 1) names
// no node.
using RNode = vesk_reactive::TreeNode;

inline constexpr RNode kNullNode{};

// The node's identity as the back end sees it: version in the high half, index in the low half.
constexpr vesk_spec::NodeId to_node_id(RNode node) {
  return vesk_spec::NodeId((std::uint64_t{node.version} << 32) | node.index);
}
// The key of a node id: the index from the low half, the version from the high half with its
// lowest bit set.
constexpr RNode from_node_id(vesk_spec::NodeId id) {
  return RNode{static_cast<std::uint32_t>(id.value & 0xFFFFFFFFu),
               static_cast<std::uint32_t>(id.value >> 32) | 1u};
}

// The automation mirror of a node's state.
struct NodeProbe {
  std::optional<vesk_spec::props::LabelParagraph> style;  // a label's text settings
  std::string text;  // label text, button title, field or area text, selected picker option
  std::vector<std::string> options;  // a picker's option titles
  // Few nodes have a tooltip: on the heap, a pointer's size while unset (a document of labels
  // keeps one probe per label).
  vesk_spec::Boxed<std::string> tooltip;
  double value = 0;           // slider, progress, or selected index as a number (-1 for none)
  std::int64_t selected = 0;  // selected index of a picker or navigation menu, -1 for none
  bool on_state = false;      // toggle on, button selected, or indeterminate progress
  bool enabled = true;
  bool focused = false;

  bool operator==(const NodeProbe&) const = default;
};

// A node's probe as its record keeps it, in one word: none (the default probe), a label's probe
// (its paragraph settings and text, every other field at its default) in one block, or a whole
// probe. A document's worth of labels keeps one probe each.
class StoredProbe {
 public:
  StoredProbe() = default;
  StoredProbe(const StoredProbe& other);
  StoredProbe(StoredProbe&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  StoredProbe& operator=(const StoredProbe& other);
  StoredProbe& operator=(StoredProbe&& other) noexcept;
  ~StoredProbe() { clear(); }

  // A copy of the probe.
  NodeProbe read() const;
  // The whole probe to change, made on first use.
  NodeProbe& edit();
  // Keeps the probe in the smallest form that holds it.
  void assign(NodeProbe probe);
  bool enabled() const;
  bool focused() const;

 private:
  struct LabelBlock;
  static constexpr std::uintptr_t kLabel = 1;
  bool holds_label() const { return (bits_ & kLabel) != 0; }
  const LabelBlock* label() const;
  NodeProbe* whole() const;
  void clear();

  std::uintptr_t bits_ = 0;
};

// One window root, popover content root or extra layout root of the tree, with its size.
struct WindowEntry {
  RNode root;
  std::optional<RNode> anchor;  // the popover's anchor when the root is a popover's content
  double width = 0;
  double height = 0;

  bool operator==(const WindowEntry&) const = default;
};

// Where to scroll a scroll container or list.
namespace scroll_target {
struct Id {
  std::string id;  // the element id of a node to bring into view
  bool operator==(const Id&) const = default;
};
struct Top {
  bool operator==(const Top&) const = default;
};
struct Bottom {
  bool operator==(const Bottom&) const = default;
};
struct Leading {
  bool operator==(const Leading&) const = default;
};
struct Trailing {
  bool operator==(const Trailing&) const = default;
};
struct Offset {
  double x = 0;
  double y = 0;
  bool operator==(const Offset&) const = default;
};
}  // namespace scroll_target

struct ScrollTarget
    : std::variant<scroll_target::Id, scroll_target::Top, scroll_target::Bottom,
                   scroll_target::Leading, scroll_target::Trailing, scroll_target::Offset> {
  using Id = scroll_target::Id;
  using Top = scroll_target::Top;
  using Bottom = scroll_target::Bottom;
  using Leading = scroll_target::Leading;
  using Trailing = scroll_target::Trailing;
  using Offset = scroll_target::Offset;
  using variant::variant;

  bool operator==(const ScrollTarget& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

}  // namespace vesk_core::tree
