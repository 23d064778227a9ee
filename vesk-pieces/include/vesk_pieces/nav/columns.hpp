// The native navigation menu's columns as the selector computes them from the current items, the
// rows whose display values changed between two applications, and the progress entries a menu is
// sent. Plain values; no tree or reactive access.
#pragma once

#include <vesk_pieces/nav/drag.hpp>
#include <vesk_pieces/nav/items.hpp>

#include <vesk_spec/list_props.hpp>
#include <vesk_spec/shared_column.hpp>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// The menu's view of the items: ten parallel lists, one entry per row. Copies share the lists, so
// the applied columns, the row keys and titles the host keeps and the patch a menu is sent hold
// one storage.
template <RouteKey K>
struct MenuColumns {
  template <typename T>
  using Column = vesk_spec::SharedColumn<T>;

  Column<std::string> ids;  // route strings
  Column<K> keys;
  Column<std::string> titles;
  Column<std::optional<std::string>> icons;
  Column<std::optional<std::string>> badges;
  Column<std::optional<std::string>> section_titles;
  Column<std::optional<vesk_spec::ink::Ink>> icon_tints;
  Column<std::vector<vesk_spec::MenuItem>> menus;
  Column<std::optional<std::string>> trailing_icons;
  Column<std::optional<vesk_spec::ink::Ink>> trailing_icon_tints;

  bool operator==(const MenuColumns&) const = default;

  static MenuColumns from_rows(NavRows<K> rows) {
    MenuColumns columns;
    if constexpr (std::same_as<K, std::string>) {
      // A string key is its own route string: the ids are the key list itself.
      columns.keys = std::move(rows.keys);
      columns.ids = columns.keys;
    } else {
      std::vector<std::string> ids;
      ids.reserve(rows.keys.size());
      for (const K& key : rows.keys) ids.push_back(route_key(key));
      columns.ids = std::move(ids);
      columns.keys = std::move(rows.keys);
    }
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

  // The menu rows record, sharing these lists: `ids` only when the host shows document tabs;
  // `movable` and `sorted` from the drag description's answers.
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
      std::vector<bool> movable;
      std::vector<bool> sorted;
      movable.reserve(keys.size());
      for (const K& key : keys) {
        const NavDrag answer = drag->drag(key);
        movable.push_back(answer != NavDrag::Fixed);
        if (regroup) sorted.push_back(answer == NavDrag::Sorted);
      }
      rows.movable = std::move(movable);
      rows.sorted = std::move(sorted);
    }
    return rows;
  }
};

// How new columns differ from applied ones: whether all ten lists are equal, and the changed rows
// as the menu patch names them.
struct ColumnsChange {
  bool same = false;
  // The rows whose title, icon, icon tint, badge, trailing icon or trailing icon tint differ,
  // ascending, when ids, section titles and menus are all unchanged; none otherwise (the
  // receiver then reloads).
  std::optional<std::vector<std::uint64_t>> changed_rows;
};

// Compares new columns with applied ones in one pass over the rows.
template <RouteKey K>
ColumnsChange compare_columns(const MenuColumns<K>& before, const MenuColumns<K>& now) {
  ColumnsChange change;
  if (before.ids != now.ids || before.section_titles != now.section_titles ||
      before.menus != now.menus) {
    return change;
  }
  const auto& titles_before = before.titles.values();
  const auto& titles_now = now.titles.values();
  const auto& icons_before = before.icons.values();
  const auto& icons_now = now.icons.values();
  const auto& tints_before = before.icon_tints.values();
  const auto& tints_now = now.icon_tints.values();
  const auto& badges_before = before.badges.values();
  const auto& badges_now = now.badges.values();
  const auto& trailing_before = before.trailing_icons.values();
  const auto& trailing_now = now.trailing_icons.values();
  const auto& trailing_tints_before = before.trailing_icon_tints.values();
  const auto& trailing_tints_now = now.trailing_icon_tints.values();
  std::vector<std::uint64_t> changed;
  for (std::size_t i = 0; i < now.ids.size(); ++i) {
    if (titles_before[i] != titles_now[i] || icons_before[i] != icons_now[i] ||
        tints_before[i] != tints_now[i] || badges_before[i] != badges_now[i] ||
        trailing_before[i] != trailing_now[i] ||
        trailing_tints_before[i] != trailing_tints_now[i]) {
      changed.push_back(i);
    }
  }
  if constexpr (std::same_as<K, std::string>) {
    // The ids were the keys and compared equal.
    change.same =
        changed.empty() &&
        ((before.ids.shares(before.keys) && now.ids.shares(now.keys)) || before.keys == now.keys);
  } else {
    change.same = changed.empty() && before.keys == now.keys;
  }
  change.changed_rows = std::move(changed);
  return change;
}

// The changed rows alone (see `ColumnsChange::changed_rows`).
template <RouteKey K>
std::optional<std::vector<std::uint64_t>> changed_menu_rows(const MenuColumns<K>& before,
                                                            const MenuColumns<K>& now) {
  return compare_columns(before, now).changed_rows;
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
