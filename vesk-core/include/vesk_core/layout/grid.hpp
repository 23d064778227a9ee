// The grid layout: rows of cells in shared columns, with column spans, growing columns and rows,
// and per-row and per-cell alignment. A child flagged as a grid row holds its cells; any other
// child is a whole-width row of one cell.
#pragma once

#include <vesk_core/layout.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk_core::layout {

struct GridCell {
  std::size_t column = 0;  // first column
  std::size_t span = 1;    // at least 1
  RNode node;
  LayoutFlex flex;
};

struct GridRowRef {
  std::vector<GridCell> cells;
  bool whole = false;  // one cell spanning all columns
  std::uint8_t row_align = 255;
};

// The computed geometry: columns and rows with their positions and extents, the measured size of
// every cell (by row, in cell order; spacers measure 0 × 0) and the grid's total size.
struct GridGeom {
  std::vector<GridRowRef> rows;
  std::size_t columns = 0;
  std::vector<double> column_x;
  std::vector<double> column_widths;
  std::vector<double> row_y;
  std::vector<double> row_heights;
  std::vector<std::vector<vesk_geometry::Size>> cell_sizes;
  double width = 0;
  double height = 0;
};

class GridLayout final : public Layout {
 public:
  GridLayout(double row_spacing, double column_spacing, std::uint8_t alignment)
      : row_spacing_(row_spacing), column_spacing_(column_spacing), alignment_(alignment) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

  // The cells of a row's children: transparent children dissolve, except an empty one that
  // keeps its cell.
  static std::vector<RNode> flatten_cells(LayoutOps& ops, std::span<const RNode> children);
  GridGeom geometry(LayoutOps& ops, std::span<const RNode> children,
                    const SizeProposal& proposal) const;

 private:
  double row_spacing_;
  double column_spacing_;
  std::uint8_t alignment_;
};

}  // namespace vesk_core::layout
