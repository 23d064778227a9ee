// The grid facts of a node as `TreeOps::set_grid_facts` merges them into the node's layout
// facts: a column span, a cell and a row alignment, and the grid-row flag.
#pragma once

#include <cstdint>

namespace vesk_core::tree {

// Each field says "leave as it is" with its default: a span of 0, an alignment of 255, a false
// row flag (the flag is only ever set through this record, never cleared).
struct GridFacts {
  std::uint16_t span = 0;
  std::uint8_t align = 255;
  std::uint8_t row_align = 255;
  bool row = false;

  bool operator==(const GridFacts&) const = default;
};

}  // namespace vesk_core::tree
