#include "navigation_rules.hpp"

#include <algorithm>

namespace vesk_toolkit_gtk::navigation {

namespace {
constexpr double kSidebarWidth = 240;
}

vesk_geometry::Rect page_frame(vesk_geometry::Size host, bool header_shown) {
  const double top = header_shown ? kHeaderHeight : 0;
  return {{0, top}, {host.width, std::max(host.height - top, 0.0)}};
}

vesk_geometry::Rect tabs_frame(vesk_geometry::Size host, bool document_tabs) {
  if (document_tabs) return {{0, 0}, host};
  return {{12, 8}, {std::max(host.width - 24, 0.0), std::max(host.height - 20, 0.0)}};
}

vesk_geometry::Size reported_page_size(vesk_geometry::Size page, double top_inset) {
  return {page.width, std::max(page.height - top_inset, 0.0)};
}

bool toggles_sidebar(std::uint8_t presentation) {
  return presentation != 1 && presentation != 2;
}

DividerPlacement::Moves DividerPlacement::first_placement(std::uint8_t presentation,
                                                          bool list_shown,
                                                          std::optional<double> list_width) {
  Moves moves;
  if (presentation != 0) return moves;
  if (!placed) {
    placed = true;
    moves.sidebar = kSidebarWidth;
  }
  if (list_shown && !list_placed) {
    list_placed = true;
    if (list_width) moves.list = *list_width + kSidebarWidth;
  }
  return moves;
}

std::optional<double> DividerPlacement::list_shown(bool shown, std::optional<double> list_width) {
  if (!shown || list_placed) return std::nullopt;
  list_placed = true;
  if (!list_width) return std::nullopt;
  return *list_width + kSidebarWidth;
}

}  // namespace vesk_toolkit_gtk::navigation
