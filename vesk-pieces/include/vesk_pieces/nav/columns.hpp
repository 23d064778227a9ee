// The native navigation menu's columns as the selector computes them from the current items, the
// rows whose display values changed between two applications, and the progress entries a menu is
// sent. Plain values; no tree or reactive access.
#pragma once

#include <vesk_pieces/nav/drag.hpp>
#include <vesk_pieces/nav/items.hpp>

#include <vesk_spec/list_props.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// The menu's view of the items: ten parallel lists, one entry per row.
template <RouteKey K>
struct MenuColumns {
  std::vector<std::string> ids;  // route strings
  std::vector<K> keys;
  std::vector<std::string> titles;
  std::vector<std::optional<std::string>> icons;
  std::vector<std::optional<std::string>> badges;
  std::vector<std::optional<std::string>> section_titles;
  std::vector<std::optional<vesk_spec::ink::Ink>> icon_tints;
  std::vector<std::vector<vesk_spec::MenuItem>> menus;
  std::vector<std::optional<std::string>> trailing_icons;
  std::vector<std::optional<vesk_spec::ink::Ink>> trailing_icon_tints;

  bool operator==(const MenuColumns&) const = default;

  static MenuColumns from_rows(NavRows<K> rows) {
    MenuColumns columns;
    columns.ids.reserve(rows.keys.size());
    for (const K& key : rows.keys) columns.ids.push_back(route_key(key));
    columns.keys = std::move(rows.keys);
    columns.titles = std::move(rows.titles);
    columns.icons = std::move(rows.icons);
    columns.badges = std::move(rows.badges);
    columns.section_titles = std::move(rows.section_titles);
    columns.icon_tints = std::move(rows.icon_tints);
    columns.menus = std::move(rows.menus);
    columns.trailing_icons = std::move(rows.trailing_icons);
    columns.trailing_icon_tints = std::move(rows.trailing_icon_tints);
    return columns;
  }

  // The menu rows record: `ids` only when the host shows document tabs; `movable` and `sorted`
  // from the drag description's answers.
  vesk_spec::props::NavMenuRows menu_rows(bool with_ids,
                                          const std::optional<SidebarDrag<K>>& drag) const {
    vesk_spec::props::NavMenuRows rows;
    if (with_ids) rows.ids = ids;
    rows.titles = titles;
    rows.icons = icons;
    rows.badges = badges;
    rows.section_titles = section_titles;
    rows.icon_tints = icon_tints;
    rows.menus = menus;
    rows.trailing_icons = trailing_icons;
    rows.trailing_icon_tints = trailing_icon_tints;
    if (drag) {
      const bool regroup = drag->is_regroup();
      for (const K& key : keys) {
        const NavDrag answer = drag->drag(key);
        rows.movable.push_back(answer != NavDrag::Fixed);
        if (regroup) rows.sorted.push_back(answer == NavDrag::Sorted);
      }
    }
    return rows;
  }
};

// The rows whose title, icon, icon tint, badge, trailing icon or trailing icon tint differ, when
// ids, section titles and menus are all unchanged; none otherwise (the receiver then reloads).
template <RouteKey K>
std::optional<std::vector<std::uint64_t>> changed_menu_rows(const MenuColumns<K>& before,
                                                            const MenuColumns<K>& now) {
  if (before.ids != now.ids || before.section_titles != now.section_titles ||
      before.menus != now.menus) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> changed;
  for (std::size_t i = 0; i < now.ids.size(); ++i) {
    if (before.titles[i] != now.titles[i] || before.icons[i] != now.icons[i] ||
        before.icon_tints[i] != now.icon_tints[i] || before.badges[i] != now.badges[i] ||
        before.trailing_icons[i] != now.trailing_icons[i] ||
        before.trailing_icon_tints[i] != now.trailing_icon_tints[i]) {
      changed.push_back(i);
    }
  }
  return changed;
}

// The progress entries for the rows named by `ids`: an entry whose key names no row is dropped,
// a finite fraction is clamped into [0, 1], a fraction that is not finite counts as none.
template <RouteKey K>
std::vector<vesk_spec::props::NavMenuPatch::RowProgress> row_progress(
    const std::vector<std::string>& ids,
    const std::vector<std::pair<K, std::optional<double>>>& entries) {
  std::vector<vesk_spec::props::NavMenuPatch::RowProgress> rows;
  for (const auto& [key, fraction] : entries) {
    const std::string route = route_key(key);
    std::size_t row = 0;
    while (row < ids.size() && ids[row] != route) ++row;
    if (row == ids.size()) continue;
    std::optional<double> shown;
    if (fraction && std::isfinite(*fraction)) shown = std::min(std::max(*fraction, 0.0), 1.0);
    rows.push_back({static_cast<std::uint64_t>(row), shown});
  }
  return rows;
}

}  // namespace vesk_pieces::nav
