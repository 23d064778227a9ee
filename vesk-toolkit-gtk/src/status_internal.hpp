// Status items and the launcher entry over D-Bus (main thread only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/status_item.hpp"

namespace vesk_toolkit_gtk {

// The image as ARGB32 rows in network byte order; none unless it holds exactly 4 × width ×
// height bytes.
std::optional<std::vector<std::uint8_t>> status_pixmap(const vesk_spec::StatusImage& image);
// The object paths of the shown status items, in order.
std::vector<std::string> status_item_paths();
// The object path of a status item's menu ("" when not shown).
std::string status_menu_path(std::string_view id);
// The object path of the Dock menu ("" without one).
std::string quicklist_path();

}  // namespace vesk_toolkit_gtk
