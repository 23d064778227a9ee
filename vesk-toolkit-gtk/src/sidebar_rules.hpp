#pragma once
// The sidebar's decisions that need no widgets: its rows, its size, where a dragged item may
// land, and the metrics of its cells.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_geometry/geometry.hpp"

namespace vesk_toolkit_gtk::sidebar {

// One row of the sidebar: a section header (no item, its label the section title) or an item
// row carrying the item index.
struct MenuRow {
  std::optional<std::size_t> item;
  std::string label;  // the section title of a header row; empty for item rows

  bool header() const { return !item.has_value(); }
  bool operator==(const MenuRow&) const = default;
};

// Rows for `count` items: an item whose section entry is present begins a header row with that
// title (also when it repeats the previous title); entries past `count` are ignored.
std::vector<MenuRow> menu_rows(std::size_t count,
                               const std::vector<std::optional<std::string>>& sections);

// The row that shows `item`, if any.
std::optional<std::size_t> row_of_item(const std::vector<MenuRow>& rows, std::size_t item);

// The height a sidebar asks for when none is proposed: taller than any window, so that a column
// holding it gives it all the height its other children leave. GTK draws the sidebar's background
// and takes its clicks only where the list view lies, and its rows (section headers among them)
// are taller than an item count can tell, so a sidebar sized to its items would end part way
// down its page with rows scrolled out of view.
inline constexpr double kMenuFillHeight = 100'000;

// The sidebar's size for a proposal: the proposed side where there is one, else 220 wide and
// `kMenuFillHeight` high.
vesk_geometry::Size menu_size(std::optional<double> width, std::optional<double> height);

// Per-item flags; a missing entry reads false.
bool flag_of(const std::vector<bool>& flags, std::size_t item);

// What a drag of `row` carries: its row index in decimal, or nothing when the row cannot be
// picked up (a header, an unmovable item, a row past the end).
std::optional<std::string> drag_payload(const std::vector<MenuRow>& rows,
                                        const std::vector<bool>& movable, std::size_t row);

// Reads a dragged row back: digits only, one leading "+" allowed, within 64 bits.
std::optional<std::uint64_t> parse_payload(std::string_view text);

// Where the toolkit proposes the drop: onto a row, or into the gap before a row (child index).
// A negative value stands for the end.
struct DropProposal {
  bool onto_row = false;
  std::int64_t value = 0;
  bool operator==(const DropProposal&) const = default;
};

struct DropDecision {
  enum class Kind { refuse, no_change, reorder, regroup };
  Kind kind = Kind::refuse;
  // reorder: `from` and `to` item indices; regroup: `from` the item, `to` the item beginning
  // the target section, `before` the item it lands before (absent at the section's end).
  std::size_t from = 0;
  std::size_t to = 0;
  std::optional<std::size_t> before;
  std::size_t gap = 0;    // the row gap the item drops into
  bool retarget = false;  // the gap differs from the proposal, or a row was proposed

  bool operator==(const DropDecision&) const = default;
};

struct DropContext {
  const std::vector<MenuRow>& rows;
  const std::vector<bool>& movable;
  const std::vector<bool>& keeps_order;
  bool regroup = false;
};

// Decides one proposed drop. `from_this_sidebar` is false for a drag that began anywhere else;
// `payload` is the dragged text, if any.
DropDecision decide_drop(const DropContext& menu, bool from_this_sidebar,
                         std::optional<std::string_view> payload, DropProposal proposal);

// Cell metrics.

// The badge's point size next to a title of `title_size` points: two less, at least 9.
double badge_point_size(double title_size);

// The side of an icon's box for a reference glyph of `reference` points and an artwork fill:
// reference / fill (fill kept within 0.25 … 1), rounded; none without a reference.
std::optional<double> icon_side(double reference, double fill);

// The icon's new frame for a wanted side: a centred square when the frame is wider or taller,
// none when it already fits (icons are never enlarged).
std::optional<vesk_geometry::Rect> fitted_icon_frame(const vesk_geometry::Rect& frame, double side);

// How much of the ring's arc is drawn: a quarter while spinning (no fraction), else the fraction
// kept within 0 … 1.
double ring_extent(std::optional<double> fraction);

// The side of the square bitmap an icon is drawn into to find its fill, and the least alpha of a
// pixel of its artwork.
inline constexpr int kFillSquare = 64;
inline constexpr std::uint8_t kOpaqueAlpha = 25;

// The fill of an icon from its pixels (RGBA rows, `stride` bytes apart, `width` × `height`
// pixels drawn into a square bitmap from an image of `points` size): the share of the box its
// opaque artwork spans, 0.25 … 1; 1 with no opaque pixel.
double icon_fill(const std::uint8_t* pixels, int width, int height, int stride,
                 vesk_geometry::Size points);

// The same from the box of the opaque pixels, columns [x0, x1) and rows [y0, y1) of the bitmap
// (1 for an empty box).
double box_fill(int x0, int y0, int x1, int y1, int width, int height,
                vesk_geometry::Size points);

}  // namespace vesk_toolkit_gtk::sidebar
