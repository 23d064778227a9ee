// Sidebar rows: the flat list a sidebar shows, a header row before the first item of every
// section and one row per item, with the ids by which automation and native sidebars name rows
// ("header:" and "item:" followed by a section id or a key's route string).
#pragma once

#include <vesk_pieces/nav/items.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

inline constexpr std::string_view kHeaderRowPrefix = "header:";
inline constexpr std::string_view kItemRowPrefix = "item:";

// One header or item row; a header row is one without key.
template <RouteKey K>
struct SidebarRow {
  std::string id;
  std::string title;
  std::vector<vesk_spec::MenuItem> menu;
  std::optional<std::string> header;      // an item's section header row id
  std::optional<std::string> section_id;  // a header's section id
  std::optional<std::string> icon;
  std::optional<std::string> badge;
  std::optional<std::string> trailing_icon;
  std::optional<K> key;
  std::optional<vesk_spec::ink::Ink> icon_tint;
  std::optional<vesk_spec::ink::Ink> trailing_icon_tint;

  bool is_header() const { return !key.has_value(); }
  bool operator==(const SidebarRow&) const = default;
};

// The rows of the current items, in sidebar order. Equal ids (two sections with one id, two keys
// with one route string) are all kept.
template <RouteKey K>
std::vector<SidebarRow<K>> sidebar_rows(NavRows<K> rows) {
  rows.check_columns();
  std::vector<SidebarRow<K>> out;
  out.reserve(rows.size());
  std::optional<std::string> current_header;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.section_titles[i]) {
      const std::string text = rows.section_ids[i] ? *rows.section_ids[i] : route_key(rows.keys[i]);
      SidebarRow<K> header;
      header.id = std::string(kHeaderRowPrefix) + text;
      header.title = std::move(*rows.section_titles[i]);
      header.section_id = rows.section_ids[i];
      current_header = header.id;
      out.push_back(std::move(header));
    }
    SidebarRow<K> item;
    item.id = std::string(kItemRowPrefix) + route_key(rows.keys[i]);
    item.title = std::move(rows.titles[i]);
    item.menu = std::move(rows.menus[i]);
    item.header = current_header;
    item.icon = std::move(rows.icons[i]);
    item.badge = std::move(rows.badges[i]);
    item.trailing_icon = std::move(rows.trailing_icons[i]);
    item.key = std::move(rows.keys[i]);
    item.icon_tint = std::move(rows.icon_tints[i]);
    item.trailing_icon_tint = std::move(rows.trailing_icon_tints[i]);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace vesk_pieces::nav
