// The visible rows of a native list and the edge of a row's swipe actions: what a list's data
// source is told as the reader scrolls, and what swipe callbacks are asked about.
#pragma once

#include <cstdint>
#include <span>

namespace vesk_spec {

// The edge of a list row whose swipe actions are meant.
enum class SwipeEdge : std::uint8_t { Leading, Trailing };

// The visible rows of a native list: `first`, the first row whose bottom edge lies more than
// 0.001 point below the top of the visible area; `last`, the last row whose top edge lies more
// than 0.001 point above its bottom (never before `first`); `to_end`, how far the bottom edge of
// the list's last row lies below the bottom of the visible area, 0 when it is in view.
struct ListViewport {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  double to_end = 0;

  // The viewport of rows stacked from y = 0 with these heights, seen through a visible area
  // `visible_height` high whose top lies at `offset`. Rows that lie wholly above the area count
  // as before it; with no rows the viewport is all zero.
  static ListViewport measure(std::span<const double> row_heights, double offset,
                              double visible_height);

  bool operator==(const ListViewport&) const = default;
};

}  // namespace vesk_spec
