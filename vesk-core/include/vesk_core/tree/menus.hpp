// The menus the element tree keeps for its nodes: a node's context menu is a fixed list of items
// or a function that builds them for the point where the menu opens; the element-id families of
// menu items are collected into the tree's set of families.
#pragma once

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/menu.hpp>
#include <vesk_spec/shared_fn.hpp>

#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core::tree {

// Builds a menu's items for the point (in the view's coordinates) where it opens; called on the
// main thread when the menu opens.
using MenuFn = vesk_spec::SharedFn<std::vector<vesk_spec::MenuItem>(vesk_geometry::Point)>;

// A node's context menu: fixed items, or a function of the point.
struct ContextMenuModel : std::variant<std::vector<vesk_spec::MenuItem>, MenuFn> {
  using variant::variant;
};

// Adds the family of every element id carried by an item, at any depth of submenus, to the set.
void collect_menu_families(std::span<const vesk_spec::MenuItem> items,
                           std::set<std::string>& families);

}  // namespace vesk_core::tree
