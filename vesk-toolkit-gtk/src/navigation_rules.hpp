#pragma once
// The geometry of the navigation containers that needs no widgets: page frames under the
// header, tab insets, the size a page reports and the column widths that fit a host's width.

#include <cstdint>
#include <optional>

#include "vesk_geometry/geometry.hpp"
#include "vesk_process/support.hpp"
#include "vesk_spec/cap.hpp"

namespace vesk_toolkit_gtk::navigation {

// The height of the header bar over stacked pages.
inline constexpr double kHeaderHeight = 34;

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
// keeps of it when it gives way to the content.
inline constexpr double kSidebarLeast = 160;
double list_least(double list_width);
// What the content column keeps, where the leading columns can give it up.
inline constexpr double kContentWish = 320;

// The thickness of the leading columns of a column host `width` wide whose dividers are
// `handle` thick: the wanted thickness of each shown column, the list given up first (down to
// `list_least`) and then the sidebar (down to 160) while the content column would be narrower
// than `kContentWish`.
struct ColumnFit {
  double sidebar = 0;          // 0 when the sidebar is not shown
  std::optional<double> list;  // none when there is no list column shown
};
ColumnFit fit_columns(double width, double handle, std::optional<double> sidebar,
                      std::optional<double> list, double list_width);

}  // namespace vesk_toolkit_gtk::navigation
