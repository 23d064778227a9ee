/*
 * Checks the value types behind menus: deep equality of menu items, the titles and byte encoding
 * of menu roles, and the identity of icons. The menu tests build small trees, copy them and change
 * one thing at a time, so each inequality can be traced to a single field.
 */
#include "vesk_spec/menu.hpp"

#include <gtest/gtest.h>

#include "vesk_spec/icon.hpp"

using namespace vesk_spec;

namespace {

// Builds an item with only a title and an action id, leaving the other fields at their defaults.
MenuItem action(std::string title, std::uint64_t id) {
  MenuItem::Item item;
  item.title = std::move(title);
  item.action = id;
  return item;
}

TEST(MenuItemTest, MenusCompareStructurallyAndRecursively) {
  const std::vector<MenuItem> edit = {action("Cut", 1), MenuItem::Separator{}, action("Paste", 2)};
  const MenuItem menu = MenuItem::Submenu{"Edit", edit, 0};
  EXPECT_EQ(menu, (MenuItem(MenuItem::Submenu{"Edit", edit, 0})));
  EXPECT_NE(menu, (MenuItem(MenuItem::Submenu{"Edit", edit, 1})));

  // Separators in different places make different menus.
  const std::vector<MenuItem> moved = {action("Cut", 1), action("Paste", 2), MenuItem::Separator{}};
  EXPECT_NE(menu, (MenuItem(MenuItem::Submenu{"Edit", moved, 0})));

  // A difference deep inside a nested submenu is seen.
  std::vector<MenuItem> nested = {MenuItem::Submenu{"More", edit, 0}};
  // The copy must own its submenu: if both vectors shared it, disabling "Paste" below would change
  // both and they would still compare equal.
  std::vector<MenuItem> changed = nested;
  // Index 2 is "Paste", because the separator takes index 1.
  std::get<MenuItem::Item>(std::get<MenuItem::Submenu>(changed[0]).items[2]).enabled = false;
  EXPECT_NE(nested, changed);

  // Each variant below copies this item and changes one field, so equality has to take in marked,
  // detail, shortcut and role separately.
  MenuItem::Item unmarked = std::get<MenuItem::Item>(action("Bold", 3));
  MenuItem::Item off = unmarked;
  // Setting marked to false is not the same as leaving it at its default.
  off.marked = false;
  EXPECT_NE(MenuItem(unmarked), MenuItem(off));
  MenuItem::Item described = unmarked;
  described.detail = "";
  EXPECT_NE(unmarked, described);
  MenuItem::Item with_key = unmarked;
  with_key.shortcut = Shortcut::primary_of('b');
  EXPECT_NE(unmarked, with_key);
  MenuItem::Item with_role = unmarked;
  with_role.role = MenuRole::Cut;
  EXPECT_NE(unmarked, with_role);
}

TEST(MenuRoleTest, TitlesAndTheAbsentByte) {
  EXPECT_EQ(menu_role_title(MenuRole::Cut), "Cut");
  EXPECT_EQ(menu_role_title(MenuRole::SelectAll), "Select All");
  EXPECT_EQ(menu_role_title(MenuRole::Settings), "Settings\u2026");
  EXPECT_EQ(menu_role_title(MenuRole::Minimize), "Minimize");
  EXPECT_EQ(menu_role_title(MenuRole::FullScreen), "Enter Full Screen");
  EXPECT_EQ(menu_role_title(MenuRole::CheckForUpdates), "Check for Updates\u2026");
  // Pins the numeric value, because roles are encoded as bytes and reordering the enum would
  // change what a byte means.
  EXPECT_EQ(static_cast<int>(MenuRole::CheckForUpdates), 14);
  EXPECT_EQ(encode_menu_role(std::nullopt), 255);
  EXPECT_EQ(encode_menu_role(MenuRole::Quit), 8);
  EXPECT_EQ(decode_menu_role(8), MenuRole::Quit);
  // The byte 15 lies just past CheckForUpdates at 14, so it decodes to no role, as does 255, the
  // byte for an absent role.
  EXPECT_EQ(decode_menu_role(15), std::nullopt);
  EXPECT_EQ(decode_menu_role(255), std::nullopt);
}

TEST(IconTest, SymbolsAndNamesAreDistinct) {
  EXPECT_EQ(Icon(Symbol::Star), Icon(Symbol::Star));
  EXPECT_NE(Icon(Symbol::Star), Icon(Symbol::Add));
  // A bare string makes the same icon as an image name, and the next check shows that it never
  // matches a symbol, even one spelled alike.
  EXPECT_EQ(Icon("logo"), Icon(resource::ImageName("logo")));
  EXPECT_NE(Icon("Star"), Icon(Symbol::Star));
  EXPECT_EQ(*Icon(Symbol::Add).symbol(), Symbol::Add);
  // A symbol icon has no name, so the pointer is null and must be checked before it is followed.
  EXPECT_EQ(Icon(Symbol::Add).name(), nullptr);
  EXPECT_EQ(*Icon(resource::VectorName("badge")).name(), "badge");
}

}  // namespace
