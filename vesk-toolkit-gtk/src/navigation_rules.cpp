/*
 * Works out rectangles, sizes and column widths from plain numbers, keeping no state between
 * calls. Sizes that would go below 0 are held at 0, and a text scale that is not finite counts as
 * 1. The column fit takes from the list before the sidebar and asks list_least how far the list
 * may go.
 */
#include "navigation_rules.hpp"

#include <algorithm>
#include <cmath>

namespace vesk_toolkit_gtk::navigation {

double header_height(double text_scale) {
  // Text below its usual size leaves the bar at 34; at 1.5 it is 34 + 18 * 0.5 = 43.
  const double scale = std::isfinite(text_scale) && text_scale > 1 ? text_scale : 1.0;
  return kHeaderHeight + kHeaderTitleHeight * (scale - 1);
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

double list_least(double list_width) {
  return std::min(list_width, 230.0);
}

ColumnFit fit_columns(double width, double handle, std::optional<double> sidebar,
                      std::optional<double> list, double list_width, double text_scale) {
  const double scale = std::isfinite(text_scale) && text_scale > 0 ? text_scale : 1.0;
  ColumnFit fit;
  fit.sidebar = sidebar.value_or(0) * scale;
  if (list) fit.list = *list * scale;
  const double columns = (sidebar ? 1 : 0) + (list ? 1 : 0);
  // Width 700, handle 1, sidebar 240, list 300 and scale 1 give 860 - 698 = 162 too much: the list
  // drops to 230, the sidebar to 160.
  double excess =
      fit.sidebar + fit.list.value_or(0) + kContentWish * scale - (width - columns * handle);
  if (excess > 0 && fit.list) {
    const double cut = std::clamp(*fit.list - list_least(list_width) * scale, 0.0, excess);
    *fit.list -= cut;
    excess -= cut;
  }
  if (excess > 0 && sidebar) {
    const double cut = std::clamp(fit.sidebar - kSidebarLeast * scale, 0.0, excess);
    fit.sidebar -= cut;
  }
  return fit;
}

}  // namespace vesk_toolkit_gtk::navigation
