#pragma once
// The geometry of the navigation containers that needs no widgets: page frames under the
// header, tab insets, the size a page reports and the column widths that fit a host's width.

#include <cstdint>
#include <optional>

#include "vesk_geometry/geometry.hpp"
#include "vesk_process/support.hpp"
#include "vesk_spec/cap.hpp"

namespace vesk_toolkit_gtk::navigation {

// The height of the header bar over stacked pages, at the usual text size.
inline constexpr double kHeaderHeight = 34;
// The header's title: 13 points (bold) and 18 high at the usual text size.
inline constexpr double kHeaderTitleSize = 13;
inline constexpr double kHeaderTitleHeight = 18;
// The header bar's height with text `text_scale` times its usual size: it grows with its title.
double header_height(double text_scale);

// A page's frame in its host: below the header when it is shown, else the whole host.
vesk_geometry::Rect page_frame(vesk_geometry::Size host, bool header_shown);

// The tab area's frame: the whole host for document tabs, else inset 12 at the sides and the
// bottom and 8 at the top.
vesk_geometry::Rect tabs_frame(vesk_geometry::Size host, bool document_tabs);

// The size a page reports: its height less the top inset, never below 0.
vesk_geometry::Size reported_page_size(vesk_geometry::Size page, double top_inset);

// Whether a host of this presentation code toggles its sidebar (stacks and tabs do not).
bool toggles_sidebar(std::uint8_t presentation);

// The thickness the sidebar column takes when nothing else asks.
inline constexpr double kSidebarWidth = 240;

// The least thickness of the sidebar column, and what a list column that wants `list_width`
// keeps of it when it gives way to the content (both at the usual text size).
inline constexpr double kSidebarLeast = 160;
double list_least(double list_width);
// What the content column keeps, where the leading columns can give it up (at the usual text
// size).
inline constexpr double kContentWish = 320;

// The thickness of the leading columns of a column host `width` wide whose dividers are
// `handle` thick, with text `text_scale` times its usual size: the wanted thickness of each shown
// column (`sidebar`, `list`, given at the usual text size), the list given up first (down to
// `list_least`) and then the sidebar (down to `kSidebarLeast`) while the content column would be
// narrower than `kContentWish`. The columns' wishes and least thicknesses grow with the text, so
// the host shares its width as a host as much narrower as the text is larger would; the answer is
// in the host's own units.
struct ColumnFit {
  double sidebar = 0;          // 0 when the sidebar is not shown
  std::optional<double> list;  // none when there is no list column shown
};
ColumnFit fit_columns(double width, double handle, std::optional<double> sidebar,
                      std::optional<double> list, double list_width, double text_scale = 1);

}  // namespace vesk_toolkit_gtk::navigation
