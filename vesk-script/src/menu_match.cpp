/*
 * Searches a menu tree for the items that a script step names and returns each one's action,
 * enabled state and enclosing submenu titles. A depth-first walk keeps the titles of the open
 * submenus on a stack; an item is reported when it fits the query and the stack ends with the
 * wanted path. Results come in menu order, and several or none may be found.
 */
#include "vesk_script/menu_match.hpp"

#include <variant>

namespace vesk_script {

std::string_view role_key_name(vesk_spec::MenuRole role) {
  using vesk_spec::MenuRole;
  switch (role) {
    case MenuRole::Cut:
      return "vesk_cut";
    case MenuRole::Copy:
      return "vesk_copy";
    case MenuRole::Paste:
      return "vesk_paste";
    case MenuRole::SelectAll:
      return "vesk_select_all";
    case MenuRole::Undo:
      return "vesk_undo";
    case MenuRole::Redo:
      return "vesk_redo";
    case MenuRole::Delete:
      return "vesk_delete";
    case MenuRole::About:
      return "vesk_about";
    case MenuRole::Quit:
      return "vesk_quit";
    case MenuRole::Settings:
      return "vesk_preferences";
    case MenuRole::Minimize:
      return "vesk_minimize";
    case MenuRole::Close:
      return "vesk_close";
    case MenuRole::FullScreen:
      return "vesk_fullscreen";
    case MenuRole::NewWindow:
      return "vesk_new_window";
    case MenuRole::CheckForUpdates:
      return "vesk_check_for_updates";
  }
  // Reached only by a value that is none of the enumerators above.
  return "";
}

namespace {

// Borrows the caller's strings and path, so it must not outlive the find_menu_actions call that
// builds it.
struct Query {
  std::string_view title;
  std::optional<std::string_view> key;
  std::optional<std::string_view> id;
  const std::vector<std::pair<std::string, std::string>>* path;
};

bool matches(const vesk_spec::menu::Item& item, const Query& query) {
  // An id decides alone: title and key are ignored once it is given, and an item without an id
  // cannot match.
  if (query.id) return item.id && *item.id == *query.id;
  // The empty check keeps an untitled item from matching a query with an empty title.
  if (!item.title.empty() && item.title == query.title) return true;
  return query.key && item.role && role_key_name(*item.role) == *query.key;
}

// Compares the path with the innermost submenus. For File > Export > Image and the path Export >
// Image, first is 1 and the outer File is ignored. Each path entry holds two accepted spellings of
// a title, and an empty path fits everywhere.
bool inside_path(const std::vector<std::string>& submenus, const Query& query) {
  const auto& path = *query.path;
  if (submenus.size() < path.size()) return false;
  const std::size_t first = submenus.size() - path.size();
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string& title = submenus[first + i];
    if (title != path[i].first && title != path[i].second) return false;
  }
  return true;
}

void walk(const std::vector<vesk_spec::MenuItem>& items, const Query& query,
          std::vector<std::string>& submenus, std::vector<MenuMatch>& found) {
  for (const vesk_spec::MenuItem& entry : items) {
    if (const auto* submenu = std::get_if<vesk_spec::menu::Submenu>(&entry)) {
      // Push and pop must stay paired around the recursion, or later siblings would be reported
      // under the wrong submenu.
      submenus.push_back(submenu->title);
      walk(submenu->items, query, submenus, found);
      submenus.pop_back();
    } else if (const auto* item = std::get_if<vesk_spec::menu::Item>(&entry)) {
      if (matches(*item, query) && inside_path(submenus, query)) {
        found.push_back(MenuMatch{item->action, item->enabled, submenus});
      }
    }
  }
}

}  // namespace

std::vector<MenuMatch> find_menu_actions(
    const std::vector<vesk_spec::MenuItem>& items, std::string_view title,
    std::optional<std::string_view> key, std::optional<std::string_view> id,
    const std::vector<std::pair<std::string, std::string>>& path) {
  const Query query{title, key, id, &path};
  std::vector<std::string> submenus;
  std::vector<MenuMatch> found;
  walk(items, query, submenus, found);
  return found;
}

}  // namespace vesk_script
