// What the element tree keeps for a native list: the list's driver (how many rows, their key
// tokens, how cells are sized), its display-row map when it has sections or supplementary rows,
// and one record per native cell it has bound, whose content lives under a detached host node.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/list_viewport.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vesk_core::list {

using RNode = tree::RNode;

// Identifies one native cell: the back end's handle of the cell view.
using CellKey = std::uintptr_t;

// The kind of a bound cell. 0 to 4 are the supplementary kinds.
enum class CellKind : std::uint8_t {
  TopInset = 0,
  Header = 1,
  Empty = 2,
  Footer = 3,
  BottomInset = 4,
  Item = 5,
  SectionHeader = 6,
};

inline bool is_supplement(CellKind kind) {
  return static_cast<std::uint8_t>(kind) <= 4;
}

// Whether a cell built for `bound` can be rebound to show `wanted`: item rows with item rows,
// section headers with section headers, a supplementary row only with the same kind.
inline bool same_kind_class(CellKind bound, CellKind wanted) {
  return bound == wanted;
}

// Points built cell content at another row (source row for items, first source row of the
// section for section headers).
using Rebind = std::shared_ptr<const std::function<void(std::uint64_t)>>;

// What a builder returns after building a cell's content under its host.
struct BuiltRow {
  vesk_reactive::Scope scope;
  Rebind rebind;

  // A fresh child scope of the current scope and a rebind that does nothing: the row of a
  // spacer, or of a kind whose builder is missing.
  static BuiltRow empty();
};

// Rows may be moved. `target` (from, proposed) answers where the moved row would land, none
// when the move is refused; `perform` (from, to) moves the row in the model. Source rows.
struct ListReorderDriver {
  std::function<std::optional<std::uint64_t>(std::uint64_t, std::uint64_t)> target;
  std::function<void(std::uint64_t, std::uint64_t)> perform;
};

// Rows may be deleted: `guard` says whether a source row may go, `perform` deletes it.
struct ListDeleteDriver {
  std::function<bool(std::uint64_t)> guard;
  std::function<void(std::uint64_t)> perform;
};

// Rows offer swipe actions: `actions` (row, edge) lists them, `press` (row, edge, index) runs
// one. The title of an action is its label.
struct ListSwipeDriver {
  std::function<std::vector<vesk_spec::ListSwipeAction>(std::uint64_t, vesk_spec::SwipeEdge)>
      actions;
  std::function<void(std::uint64_t, vesk_spec::SwipeEdge, std::uint64_t)> press;
};

struct ListSectionsDriver {
  std::function<std::uint64_t(std::uint64_t)> section_of;      // source row → section token
  std::function<BuiltRow(std::uint64_t, RNode)> build_header;  // first source row, cell node
};

struct ListSupplements {
  vesk_geometry::Insets insets;  // top and bottom become spacer rows
  std::function<BuiltRow(RNode)> header;
  std::function<BuiltRow(RNode)> footer;
  std::function<BuiltRow(RNode)> empty;
};

// The description of a driven list: the parts the element tree reads.
struct ListDriver {
  std::function<std::uint64_t()> count;                     // source rows now
  std::function<std::uint64_t(std::uint64_t)> key_at;       // source row → key token
  std::function<std::vector<std::uint64_t>()> keys;         // optional: every row's key_at
  std::function<BuiltRow(std::uint64_t, RNode)> build_row;  // source row, cell node
  std::optional<ListReorderDriver> reorder;
  std::optional<ListDeleteDriver> delete_rows;
  std::optional<ListSwipeDriver> swipe;
  std::optional<ListSectionsDriver> sections;
  ListSupplements supplements;
  bool report_viewport = false;  // the list node hears which source rows are visible
  bool reader_scroll = false;    // the list node hears when the reader leaves the list's end
  std::optional<double> fixed_row_height;  // none: rows are measured

  std::uint64_t row_count() const { return count ? count() : 0; }
  // The key token of a source row; 0 without a token callback.
  std::uint64_t token_at(std::uint64_t source_row) const { return key_at ? key_at(source_row) : 0; }
  // Whether the list shows more rows than its source rows (sections, a header, footer or empty
  // row, or spacer rows), so that it needs a display-row map.
  bool needs_section_map() const {
    return sections.has_value() || static_cast<bool>(supplements.header) ||
           static_cast<bool>(supplements.footer) || static_cast<bool>(supplements.empty) ||
           supplements.insets.top > 0 || supplements.insets.bottom > 0;
  }
};

// One row a native list shows.
struct DisplayRow {
  enum class Kind : std::uint8_t { SectionHeader, Item, Supplement };
  Kind kind = Kind::Item;
  std::uint64_t value = 0;  // first source row of the section, the source row, or the kind

  bool operator==(const DisplayRow&) const = default;
};

// The section around an item row: its first and last display rows, and how far display rows
// run ahead of source rows inside it.
struct RowSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t offset = 0;  // display row − source row

  bool operator==(const RowSpan&) const = default;
};

// The display-row map of a list with sections or supplementary rows (source rows interleaved
// with section headers and supplementary rows). Every query first brings the map up to date.
class SectionMap {
 public:
  virtual ~SectionMap() = default;
  virtual std::size_t len() = 0;
  virtual std::optional<std::size_t> display_of(std::uint64_t source_row) = 0;
  virtual std::optional<std::uint64_t> header_token_at(std::size_t display_row) = 0;
  virtual std::optional<DisplayRow> row(std::size_t display_row) = 0;
  virtual std::optional<std::size_t> supplement_row(CellKind kind) = 0;
  // The display row at which the first item stands, or would stand without rows.
  virtual std::size_t lead() = 0;
  // The section of an item row; none for any other row.
  virtual std::optional<RowSpan> span(std::size_t display_row) = 0;
  // The number of source rows whose display row lies below `display_row`.
  virtual std::uint64_t source_rows_before(std::size_t display_row) = 0;
  // Solves the rows again when marked stale or when the driver's row count changed.
  virtual void ensure() = 0;
  // The next query recomputes the rows.
  virtual void mark_stale() = 0;
};

// One native cell the list has bound.
struct BoundCell {
  std::optional<double> given_width;     // the width the back end last announced
  std::optional<double> laid_out_width;  // the width of the last layout
  std::optional<double> height;          // the height of the last layout
  RNode host;                            // the "vesk.list_cell" host node
  vesk_reactive::Scope scope;            // scope of the built content
  Rebind rebind;
  std::uint64_t token = 0;  // the row token the cell shows
  bool bound = true;        // on screen with current content
  bool pinned = false;      // its element ids stay withdrawn
  CellKind kind = CellKind::Item;
};

struct ListState {
  std::shared_ptr<const ListDriver> driver;
  std::unordered_map<CellKey, BoundCell> cells;
  std::shared_ptr<SectionMap> sections;
  bool showing_empty = true;  // the list had no rows at the last reload or splice
};

// The answer of `list_prepare_cell`: the cell's host node and, when the cell still holds content
// of the same kind class, that content's rebind callback (absent for a fresh host, whose content
// the caller builds and then stores with `list_store_cell`).
struct CellStep {
  RNode host;
  std::optional<Rebind> rebind;

  bool reused() const { return rebind.has_value(); }
};

// A bound cell as the list driver sees it when its rows change.
struct LiveCell {
  Rebind rebind;
  CellKey key = 0;
  std::uint64_t token = 0;
  CellKind kind = CellKind::Item;
};

}  // namespace vesk_core::list
