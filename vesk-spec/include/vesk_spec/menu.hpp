// Menu items of the menu bar, context menus, the Dock menu, menu toolbar items and status items,
// and the standard commands a menu item can stand for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_spec/icon.hpp"
#include "vesk_spec/key.hpp"

namespace vesk_spec {

// The standard command of a menu item; one byte on the wire, 255 when absent.
enum class MenuRole : std::uint8_t {
  Cut,
  Copy,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Delete,
  About,
  Quit,
  Settings,
  Minimize,
  Close,
  FullScreen,
  NewWindow,
  CheckForUpdates,
};

// The role's standard title: "Cut", "Copy", "Paste", "Select All", "Undo", "Redo", "Delete",
// "About", "Quit", "Settings…", "Minimize", "Close", "Enter Full Screen", "New Window",
// "Check for Updates…".
std::string_view menu_role_title(MenuRole role);
// 255 for an absent role, else its number.
std::uint8_t encode_menu_role(std::optional<MenuRole> role);
// None for 255 and for any number past the last role.
std::optional<MenuRole> decode_menu_role(std::uint8_t byte);

// The standard menu a top-level submenu of the menu bar stands for.
enum class MenuBarRole : std::uint8_t { File, Edit, View, Untitled, Window, Help };

struct MenuItem;

namespace menu {

// An actionable entry. When it fires the back end reports its `action` (0 reports nothing). A
// back end gives an item with a role that role's command, the role's title when `title` is
// empty, and the role's default key with the primary modifier when `shortcut` is absent.
struct Item {
  std::string title;
  std::optional<std::string> detail;  // a second text; not every back end shows it
  std::optional<Shortcut> shortcut;
  std::optional<Icon> icon;
  std::uint64_t action = 0;
  bool enabled = true;
  std::optional<bool> marked;  // the check mark; absent shows no check state
  std::optional<MenuRole> role;
  // The item's element id: automation finds the item by it, and the element tree records its
  // family among the families it has shown.
  std::optional<std::string> id;

  bool operator==(const Item&) const = default;
};

// A nested menu. Its flag byte carries its menu-bar role: 0 for none, else the role's number
// plus 1 (`bar_role`, `with_bar_role`).
struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
  std::uint8_t flag = 0;

  friend bool operator==(const Submenu& a, const Submenu& b);
};

struct Separator {
  bool operator==(const Separator&) const = default;
};

}  // namespace menu

struct MenuItem : std::variant<menu::Item, menu::Submenu, menu::Separator> {
  using Item = menu::Item;
  using Submenu = menu::Submenu;
  using Separator = menu::Separator;

  using variant::variant;

  bool operator==(const MenuItem& other) const;
};

namespace menu {
inline bool operator==(const Submenu& a, const Submenu& b) {
  return a.title == b.title && a.items == b.items && a.flag == b.flag;
}

// The submenu's menu-bar role; none for a flag of 0 or past the last role.
inline std::optional<MenuBarRole> bar_role(const Submenu& submenu) {
  if (submenu.flag == 0 || submenu.flag > static_cast<std::uint8_t>(MenuBarRole::Help) + 1) {
    return std::nullopt;
  }
  return static_cast<MenuBarRole>(submenu.flag - 1);
}
// The flag byte of a role.
inline std::uint8_t bar_role_flag(std::optional<MenuBarRole> role) {
  return role ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(*role) + 1) : 0;
}
inline Submenu with_bar_role(Submenu submenu, std::optional<MenuBarRole> role) {
  submenu.flag = bar_role_flag(role);
  return submenu;
}
}  // namespace menu

}  // namespace vesk_spec
