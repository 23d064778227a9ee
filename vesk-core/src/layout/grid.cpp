// The grid layout: rows and cells collected from the children, column widths from single- and
// multi-column cells, growing columns and rows, and cell placement with alignment.
#include <vesk_core/layout/grid.hpp>
#include <vesk_core/layout/stack.hpp>
#include <vesk_core/layout/wraps.hpp>

#include <algorithm>
#include <cmath>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

// Appends cells in child order, going down through transparent nodes. An empty transparent node
// with `keeps_empty_cell` becomes a cell itself and so holds its column; without the flag it adds
// nothing and the cells after it move one column forward.
void cells_into(LayoutOps& ops, std::span<const RNode> children, std::vector<RNode>& out) {
  for (const RNode child : children) {
    const LayoutFlex flex = ops.flex_of(child);
    if (!flex.transparent) {
      out.push_back(child);
      continue;
    }
    const std::vector<RNode> inner = ops.children_of(child);
    if (flex.keeps_empty_cell && inner.empty()) {
      out.push_back(child);
    } else {
      cells_into(ops, inner, out);
    }
  }
}

Size natural(LayoutOps& ops, RNode node) {
  return ops.measure_child(node, SizeProposal{});
}

// A row's own alignment of 0 to 3 wins; other values fall back to the vertical part of the grid's
// alignment.
double row_factor(std::uint8_t row_align, std::uint8_t grid_alignment) {
  switch (row_align) {
    case 0:
      return 0;
    case 1:
    case 3:
      return 0.5;
    case 2:
      return 1;
    default:
      return vertical_factor(grid_alignment);
  }
}

}  // namespace

std::vector<RNode> GridLayout::flatten_cells(LayoutOps& ops, std::span<const RNode> children) {
  std::vector<RNode> cells;
  cells_into(ops, children, cells);
  return cells;
}

// Works in a fixed order: rows and cells, column widths, then row heights, since a cell's height
// is measured at its final width. `rows`, `row_heights`, `cell_sizes` and `row_y` share one row
// index, which place relies on.
GridGeom GridLayout::geometry(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) const {
  GridGeom geom;
  const double cs = column_spacing_;
  const double rs = row_spacing_;

  // Rows and cells.
  std::size_t columns = 1;
  for (const RNode child : flatten_transparent(ops, children)) {
    const LayoutFlex flex = ops.flex_of(child);
    GridRowRef row;
    row.row_align = flex.grid_row_align;
    if (flex.grid_row) {
      std::size_t column = 0;
      for (const RNode cell : flatten_cells(ops, ops.children_of(child))) {
        const LayoutFlex cell_flex = ops.flex_of(cell);
        // A span of 0 counts as 1. Cells with spans 1, 2 and 1 start at columns 0, 1 and 3, and
        // the row needs 4 columns.
        const std::size_t span = std::max<std::size_t>(cell_flex.grid_span, 1);
        row.cells.push_back(GridCell{column, span, cell, cell_flex});
        column += span;
      }
      columns = std::max(columns, column);
    } else {
      row.whole = true;
      row.cells.push_back(GridCell{0, 1, child, flex});
    }
    geom.rows.push_back(std::move(row));
  }
  // Leaving here also keeps `rows.size() - 1` below from wrapping around.
  if (geom.rows.empty()) return geom;
  // Whole-width rows get their span in a second pass, because the column count isn't known until
  // the rows have all been read.
  for (GridRowRef& row : geom.rows) {
    if (row.whole) row.cells.front().span = columns;
  }
  geom.columns = columns;

  // Column widths.
  std::vector<double> widths(columns, 0.0);
  std::vector<double> growing_widths(columns, 0.0);
  std::vector<bool> growing(columns, false);
  // A spacer still takes up its columns in the row, but has no say in how wide they are.
  auto each_cell = [&](auto&& visit) {
    for (const GridRowRef& row : geom.rows) {
      if (row.whole) continue;
      for (const GridCell& cell : row.cells) {
        if (!cell.flex.spacer) visit(cell);
      }
    }
  };
  each_cell([&](const GridCell& cell) {
    if (cell.span != 1) return;
    if (cell.flex.grow_x) {
      growing[cell.column] = true;
      // With an offered width a growing column gets a share of it later, so the natural width
      // matters only when none is offered.
      if (!proposal.width) {
        growing_widths[cell.column] =
            std::max(growing_widths[cell.column], natural(ops, cell.node).width);
      }
    } else {
      widths[cell.column] = std::max(widths[cell.column], natural(ops, cell.node).width);
    }
  });
  // Has to finish before the next pass, which reads `growing` to decide where a wide cell's extra
  // width goes.
  each_cell([&](const GridCell& cell) {
    if (cell.span > 1 && cell.flex.grow_x) {
      for (std::size_t c = cell.column; c < cell.column + cell.span; ++c) growing[c] = true;
    }
  });
  each_cell([&](const GridCell& cell) {
    if (cell.span <= 1 || cell.flex.grow_x) return;
    double covered = cs * static_cast<double>(cell.span - 1);
    std::size_t growing_count = 0;
    for (std::size_t c = cell.column; c < cell.column + cell.span; ++c) {
      covered += widths[c];
      if (growing[c]) ++growing_count;
    }
    // Only the width its columns and inner gaps don't cover yet is added, to the growing columns
    // if the cell spans some and otherwise to all of them. With spacing 10, a cell 100 wide over
    // columns of 30 and 40 lacks 20: they become 40 and 50, or 30 and 60 if just the second grows.
    // Later cells see the widened columns.
    const double extra = natural(ops, cell.node).width - covered;
    if (!(extra > 0)) return;
    const std::size_t sharers = growing_count > 0 ? growing_count : cell.span;
    for (std::size_t c = cell.column; c < cell.column + cell.span; ++c) {
      if (growing_count == 0 || growing[c]) widths[c] += extra / static_cast<double>(sharers);
    }
  });

  // Whole-width rows.
  double whole_widest = 0;
  bool whole_grows = false;
  // Whole-width rows don't widen columns. They act on the grid's total width alone, so a wide one
  // can leave room after the last column.
  for (const GridRowRef& row : geom.rows) {
    if (!row.whole) continue;
    const GridCell& cell = row.cells.front();
    if (cell.flex.spacer) continue;
    if (cell.flex.grow_x) {
      whole_grows = true;
    } else {
      whole_widest = std::max(whole_widest, natural(ops, cell.node).width);
    }
  }

  // Final column widths and the total width.
  const std::size_t growing_count =
      static_cast<std::size_t>(std::count(growing.begin(), growing.end(), true));
  const double column_gaps = cs * static_cast<double>(columns - 1);
  if (growing_count > 0 && proposal.width) {
    double fixed_sum = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      if (!growing[c]) fixed_sum += widths[c];
    }
    // The growing columns split what is left equally, replacing widths found before. With 300
    // offered, fixed columns of 80 and two gaps of 10, two growing columns get 100 each; they get
    // 0 when the fixed columns already fill the width.
    const double each = std::max(*proposal.width - fixed_sum - column_gaps, 0.0) /
                        static_cast<double>(growing_count);
    for (std::size_t c = 0; c < columns; ++c) {
      if (growing[c]) widths[c] = each;
    }
  } else {
    for (std::size_t c = 0; c < columns; ++c) {
      // Without an offered width, the column takes the larger of its growing cells' natural width
      // and the width its other cells gave it.
      if (growing[c]) widths[c] = std::max(growing_widths[c], widths[c]);
    }
  }
  double width_sum = 0;
  for (const double width : widths) width_sum += width;
  if (proposal.width && (growing_count > 0 || whole_grows)) {
    geom.width = *proposal.width;
  } else {
    geom.width = std::max(column_gaps + width_sum, whole_widest);
  }
  geom.column_widths = widths;
  geom.column_x.resize(columns);
  double x = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    geom.column_x[c] = x;
    x += cs + widths[c];
  }

  // Row heights.
  auto span_width = [&](const GridRowRef& row, const GridCell& cell) {
    // A whole-width row may be wider than the columns together, so it uses the grid's width and
    // not their sum.
    if (row.whole) return geom.width;
    double width = cs * static_cast<double>(cell.span - 1);
    for (std::size_t c = cell.column; c < cell.column + cell.span && c < columns; ++c) {
      width += widths[c];
    }
    return width;
  };
  std::vector<bool> row_grows(geom.rows.size(), false);
  geom.row_heights.assign(geom.rows.size(), 0.0);
  geom.cell_sizes.resize(geom.rows.size());
  for (std::size_t r = 0; r < geom.rows.size(); ++r) {
    const GridRowRef& row = geom.rows[r];
    for (const GridCell& cell : row.cells) {
      Size size;
      if (!cell.flex.spacer) {
        size = ops.measure_child(cell.node, SizeProposal{span_width(row, cell), std::nullopt});
        geom.row_heights[r] = std::max(geom.row_heights[r], size.height);
        if (cell.flex.grow_y) row_grows[r] = true;
      }
      // Spacers get an entry too, so that `cell_sizes[r][i]` matches `row.cells[i]` when placing.
      geom.cell_sizes[r].push_back(size);
    }
  }
  const std::size_t growing_rows =
      static_cast<std::size_t>(std::count(row_grows.begin(), row_grows.end(), true));
  const double row_gaps = rs * static_cast<double>(geom.rows.size() - 1);
  if (proposal.height && growing_rows > 0) {
    double height_sum = 0;
    for (const double height : geom.row_heights) height_sum += height;
    // Unlike growing columns, growing rows keep their measured height and add to it. Rows of 40
    // and 60 with a gap of 10 in a height of 200 leave 90; if the second alone grows, it becomes
    // 150. When the rows are already too tall nothing is added, and none shrinks.
    const double extra = std::max(*proposal.height - (row_gaps + height_sum), 0.0) /
                         static_cast<double>(growing_rows);
    for (std::size_t r = 0; r < geom.rows.size(); ++r) {
      if (row_grows[r]) geom.row_heights[r] += extra;
    }
  }
  geom.height = row_gaps;
  geom.row_y.resize(geom.rows.size());
  double y = 0;
  for (std::size_t r = 0; r < geom.rows.size(); ++r) {
    geom.height += geom.row_heights[r];
    geom.row_y[r] = y;
    y += rs + geom.row_heights[r];
  }
  return geom;
}

Size GridLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                         const SizeProposal& proposal) {
  const GridGeom geom = geometry(ops, children, proposal);
  return Size{geom.width, geom.height};
}

void GridLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  // The final height is passed along with the width, so growing rows stretch to the bounds here
  // even if measuring had no height to offer.
  const GridGeom geom =
      geometry(ops, children, SizeProposal{bounds.size.width, bounds.size.height});
  const double cs = column_spacing_;
  for (std::size_t r = 0; r < geom.rows.size(); ++r) {
    const GridRowRef& row = geom.rows[r];
    const double row_height = geom.row_heights[r];
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      const GridCell& cell = row.cells[i];
      if (cell.flex.spacer) continue;
      double span_x = 0;
      double span_width = geom.width;
      if (!row.whole) {
        span_x = geom.column_x[cell.column];
        span_width = cs * static_cast<double>(cell.span - 1);
        for (std::size_t c = cell.column; c < cell.column + cell.span && c < geom.columns; ++c) {
          span_width += geom.column_widths[c];
        }
      }
      const Size measured = geom.cell_sizes[r][i];
      // A growing cell fills its span or row; another keeps its measured size, cut down to the
      // space it has.
      const double width = cell.flex.grow_x ? span_width : std::min(measured.width, span_width);
      const double height = cell.flex.grow_y ? row_height : std::min(measured.height, row_height);
      double horizontal = horizontal_factor(alignment_);
      double vertical = row_factor(row.row_align, alignment_);
      // A cell alignment of 0 to 8 replaces both factors, including the row's; larger values leave
      // them alone.
      if (cell.flex.grid_align <= 8) {
        horizontal = horizontal_factor(cell.flex.grid_align);
        vertical = vertical_factor(cell.flex.grid_align);
      }
      // The factor says how much of the unused space comes before the cell: 60 wide in a span of
      // 100 that starts at 50, with factor 0.5, it lands at 70.
      ops.place_child(cell.node, Rect{{span_x + (span_width - width) * horizontal,
                                       geom.row_y[r] + (row_height - height) * vertical},
                                      {width, height}});
    }
  }
}

}  // namespace vesk_core::layout
