// What the element tree keeps for a native outline: its driver and one record per native cell
// it has bound, whose content lives under a detached host node.
#pragma once

#include <vesk_core/list/list_state.hpp>

#include <memory>
#include <optional>
#include <unordered_map>

namespace vesk_core::tree_driver {

using list::CellKey;

// The description of a driven outline: the parts the element tree reads.
struct TreeDriver {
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

}  // namespace vesk_core::tree_driver
