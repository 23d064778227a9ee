#pragma once
// The geometry of the navigation containers that needs no widgets: page frames under the
// header, tab insets, the size a page reports and the first placement of the dividers.

#include <cstdint>
#include <optional>

#include "vesk_geometry/geometry.hpp"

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

// The dividers of a column host, placed once.
struct DividerPlacement {
  bool placed = false;       // divider 0 (sidebar) placed
  bool list_placed = false;  // divider 1 (list) placed

  struct Moves {
    std::optional<double> sidebar;  // divider 0
    std::optional<double> list;     // divider 1
  };

  // The first placement of a host: divider 0 at 240, and divider 1 at list width + 240 when the
  // list is shown and has a width. Only the column presentation (code 0) places.
  Moves first_placement(std::uint8_t presentation, bool list_shown,
                        std::optional<double> list_width);
  // The list column shown or hidden: the first showing with a width places divider 1.
  std::optional<double> list_shown(bool shown, std::optional<double> list_width);
};

}  // namespace vesk_toolkit_gtk::navigation
