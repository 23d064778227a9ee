// What the element tree keeps for a native outline: its driver (the items, how a cell is built
// and sized) and one record per native cell it has bound, whose content lives under a detached
// host node.
#pragma once

#include <vesk_core/list/list_state.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk_core::tree_driver {

using list::CellKey;

// Items may be moved. Both take the item, its proposed new parent (none: the root) and the
// proposed index among that parent's children (none: onto the parent).
struct TreeMovesDriver {
  std::function<bool(std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>)>
      refuse;  // true when the move is not allowed
  std::function<void(std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>)>
      perform;
};

// The description of a driven outline. Items are 64-bit key tokens; an absent parent is the
// invisible root. Missing callbacks answer 0, false or an empty text.
struct TreeDriver {
  std::function<std::uint64_t(std::optional<std::uint64_t>)> child_count;  // parent → children
  std::function<std::uint64_t(std::optional<std::uint64_t>, std::uint64_t)> child_at;  // → key
  std::function<bool(std::uint64_t)> is_expandable;  // the item has or may have children
  std::function<bool(std::uint64_t)> is_group;       // a group row, never selected
  std::function<bool(std::uint64_t)> is_expanded;    // expanded in the piece's state
  // Builds the item's content under the cell's host node; the rebind takes an item key.
  std::function<list::BuiltRow(std::uint64_t, tree::RNode)> build_cell;
  std::function<std::string(std::uint64_t)> type_select_text;
  // The item whose row carries this element id (automation finds rows by id).
  std::function<std::optional<std::uint64_t>(const std::string&)> key_for_id;
  std::function<std::vector<vesk_spec::MenuItem>(std::uint64_t)> context_menu;  // optional
  std::optional<TreeMovesDriver> moves;
  std::optional<double> fixed_row_height;  // none: rows are measured
};

struct TreeBoundCell {
  std::optional<double> given_width;     // the width the back end last announced
  std::optional<double> given_height;    // the height the back end imposed
  std::optional<double> laid_out_width;  // the width of the last layout
  std::optional<double> height;          // the height of the last layout
  tree::RNode host;
  vesk_reactive::Scope scope;
  list::Rebind rebind;
};

struct TreeState {
  std::shared_ptr<const TreeDriver> driver;
  std::unordered_map<CellKey, TreeBoundCell> cells;
};

// The answer of `tree_prepare_cell`: the host and, for a reused binding, its rebind callback.
using TreeCellStep = list::CellStep;

}  // namespace vesk_core::tree_driver
