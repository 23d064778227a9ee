// Finding items in a menu (the application menu, a node's context menu) by their element id,
// their title or the standard role a catalog key names, optionally below given submenus.
#pragma once

#include <vesk_spec/menu.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_script {

// One matching action item: its action id (0: it runs a native command), whether it is
// enabled, and the titles of the submenus around it, outermost first.
struct MenuMatch {
  std::uint64_t action = 0;
  bool enabled = true;
  std::vector<std::string> submenus;

  bool operator==(const MenuMatch&) const = default;
};

// The key name of a standard role ("vesk_preferences" for the settings role).
std::string_view role_key_name(vesk_spec::MenuRole role);

// The action items that match, in menu order, walking submenus depth first. With `id` an item
// matches by its element id alone; otherwise by a non-empty title equal to `title`, or by a role
// whose key name is `key`. Each pair of `path` is a submenu title as given and its catalog text;
// the innermost submenus around a match must equal one of the two, entry by entry.
std::vector<MenuMatch> find_menu_actions(
    const std::vector<vesk_spec::MenuItem>& items, std::string_view title,
    std::optional<std::string_view> key, std::optional<std::string_view> id,
    const std::vector<std::pair<std::string, std::string>>& path);

}  // namespace vesk_script
