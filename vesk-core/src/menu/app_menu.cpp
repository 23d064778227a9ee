// The application menu (model, injected standard commands, re-pointed ids), the standard menu
// bar and the Dock menu.
#include <vesk_core/menu.hpp>
#include <vesk_core/shortcuts.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_localization/localization.hpp>
#include <vesk_spec/key.hpp>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace vesk_core::menu {

namespace {

using vesk_spec::MenuRole;
using Item = MenuItem::Item;
using Submenu = MenuItem::Submenu;
using Separator = MenuItem::Separator;

bool contains(std::span<const std::uint64_t> ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void blank_item(MenuItem& item) {
  if (auto* entry = std::get_if<Item>(&item)) {
    // Reduces an id to whether there is one: 57 becomes 1 and 0 stays 0. An item with an action
    // therefore still differs from one without.
    entry->action = entry->action != 0 ? 1 : 0;
  } else if (auto* submenu = std::get_if<Submenu>(&item)) {
    blank_ids(submenu->items);
  }
}

// Depth first; stops at the first item with the role. Answers whether one was found.
bool give_first(std::vector<MenuItem>& items, MenuRole role, std::uint64_t id) {
  for (MenuItem& item : items) {
    if (auto* entry = std::get_if<Item>(&item)) {
      if (entry->role == role) {
        // An item that already has its own action keeps it, and still counts as found, so no
        // second one is injected.
        if (entry->action == 0) entry->action = id;
        return true;
      }
    } else if (auto* submenu = std::get_if<Submenu>(&item)) {
      if (give_first(submenu->items, role, id)) return true;
    }
  }
  return false;
}

// Depth first over everything; answers whether any item has the role.
bool give_all(std::vector<MenuItem>& items, MenuRole role, std::uint64_t id) {
  bool found = false;
  for (MenuItem& item : items) {
    if (auto* entry = std::get_if<Item>(&item)) {
      if (entry->role == role) {
        found = true;
        if (entry->action == 0) entry->action = id;
      }
    } else if (auto* submenu = std::get_if<Submenu>(&item)) {
      // The recursive call stands on the left of the "or", so it runs even when an earlier match
      // was found. The other way round, later submenus would be skipped.
      found = give_all(submenu->items, role, id) || found;
    }
  }
  return found;
}

Item role_item(MenuRole role, std::uint64_t action = 0) {
  return Item{.title = {}, .action = action, .enabled = true, .role = role};
}

// The ids that survive every change of the application menu.
std::vector<std::uint64_t> protected_ids() {
  // These actions are cached by their owners rather than made anew for each menu. Forgetting one
  // because a menu dropped it would leave its id without a handler in later menus.
  std::vector<std::uint64_t> ids = {windows::preferences_action_id(),
                                    windows::about_action_id(),
                                    windows::check_for_updates_action_id(),
                                    windows::new_window_action_id(),
                                    undo_action_id(false),
                                    undo_action_id(true)};
  for (const auto op : {vesk_spec::EditOp::Cut, vesk_spec::EditOp::Copy, vesk_spec::EditOp::Paste,
                        vesk_spec::EditOp::SelectAll}) {
    ids.push_back(edit_action_id(op));
  }
  return ids;
}

// Brings a title into a form fit for comparison: mnemonic marks removed, Unicode white space
// trimmed at both ends, lower case. "  &File " becomes "file".
std::string normalised_title(std::string_view title) {
  std::string without;
  without.reserve(title.size());
  for (const char c : title) {
    if (c != '&') without.push_back(c);
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(without);
  std::int32_t start = 0;
  std::int32_t end = text.length();
  // Steps by whole code points, so a surrogate pair is never split.
  while (start < end && u_hasBinaryProperty(text.char32At(start), UCHAR_WHITE_SPACE)) {
    start = text.moveIndex32(start, 1);
  }
  while (end > start) {
    // The end is exclusive, so the character tested is the one just before it.
    const std::int32_t before = text.moveIndex32(end, -1);
    if (!u_hasBinaryProperty(text.char32At(before), UCHAR_WHITE_SPACE)) break;
    end = before;
  }
  icu::UnicodeString trimmed(text, start, end - start);
  // The root locale keeps the result independent of the user's language; Turkish rules, for
  // example, would lower "I" to a dotless letter.
  trimmed.toLower(icu::Locale::getRoot());
  std::string out;
  trimmed.toUTF8String(out);
  return out;
}

}  // namespace

// ---- Ids and shapes ----

void collect_action_ids(std::span<const MenuItem> items, std::vector<std::uint64_t>& out) {
  // Walks depth first in menu order and skips items without an action. An id used twice is listed
  // twice.
  for (const MenuItem& item : items) {
    if (const auto* entry = std::get_if<Item>(&item)) {
      if (entry->action != 0) out.push_back(entry->action);
    } else if (const auto* submenu = std::get_if<Submenu>(&item)) {
      collect_action_ids(submenu->items, out);
    }
  }
}

std::vector<std::uint64_t> collect_ids(std::span<const MenuItem> items) {
  std::vector<std::uint64_t> ids;
  collect_action_ids(items, ids);
  return ids;
}

void blank_ids(std::vector<MenuItem>& items) {
  // Recurses together with blank_item, which calls back here for the items of a submenu.
  for (MenuItem& item : items) blank_item(item);
}

MenuItem shape_of(const MenuItem& item) {
  // Works on a copy, so the caller's item keeps its real ids.
  MenuItem copy = item;
  blank_item(copy);
  return copy;
}

// Compares two menus by position with their ids blanked. Items with ids 12 and 57 that are
// otherwise equal match; ids 12 and 0 do not, because one of them has no action.
bool same_shape(std::span<const MenuItem> a, std::span<const MenuItem> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(shape_of(a[i]) == shape_of(b[i]))) return false;
  }
  return true;
}

// Lets a rebuilt menu take over the ids of the one already shown. With fresh id 57 and old id 12,
// the callback of 57 moves to 12, the old callback is dropped and the fresh item now says 12. An
// event from the installed menu, which still carries 12, thus reaches the new callback.
void rebind_menu(std::vector<MenuItem>& fresh, std::span<const MenuItem> old) {
  // Pairs items by position and stops at the shorter list. set_app_menu calls this after the
  // shapes were found equal, so there the lengths agree.
  const std::size_t count = std::min(fresh.size(), old.size());
  for (std::size_t i = 0; i < count; ++i) {
    auto* fresh_submenu = std::get_if<Submenu>(&fresh[i]);
    const auto* old_submenu = std::get_if<Submenu>(&old[i]);
    if (fresh_submenu != nullptr && old_submenu != nullptr) {
      rebind_menu(fresh_submenu->items, old_submenu->items);
      continue;
    }
    auto* fresh_item = std::get_if<Item>(&fresh[i]);
    const auto* old_item = std::get_if<Item>(&old[i]);
    // Pairs with equal ids, such as standard commands present in both menus, need no move.
    if (fresh_item == nullptr || old_item == nullptr || fresh_item->action == old_item->action) {
      continue;
    }
    if (fresh_item->action != 0 && old_item->action != 0) {
      rebind_action(fresh_item->action, old_item->action);
    }
    fresh_item->action = old_item->action;
  }
}

// ---- Injection ----

void inject_preferences(std::vector<MenuItem>& items, std::uint64_t id) {
  // An existing Settings item ends the work here, after receiving the id if it had none.
  if (id == 0 || give_first(items, MenuRole::Settings, id)) return;
  Item preferences = role_item(MenuRole::Settings, id);
  preferences.shortcut = vesk_spec::Shortcut::primary_of(",");
  // The first submenu takes the command, set off by a separator. A menu without submenus gets it
  // at the top level.
  for (MenuItem& item : items) {
    if (auto* submenu = std::get_if<Submenu>(&item)) {
      submenu->items.emplace_back(Separator{});
      submenu->items.emplace_back(std::move(preferences));
      return;
    }
  }
  items.emplace_back(std::move(preferences));
}

void inject_about(std::vector<MenuItem>& items, std::uint64_t about, std::uint64_t updates) {
  if (about == 0 && updates == 0) return;
  // A zero id leaves the items as they are, since it would be written just where the action is
  // already 0.
  const bool has_about = give_all(items, MenuRole::About, about);
  const bool has_updates = give_all(items, MenuRole::CheckForUpdates, updates);
  std::vector<MenuItem> missing;
  if (about != 0 && !has_about) missing.emplace_back(role_item(MenuRole::About, about));
  if (updates != 0 && !has_updates) {
    missing.emplace_back(role_item(MenuRole::CheckForUpdates, updates));
  }
  if (missing.empty()) return;
  const std::string help = vesk_localization::t("vesk_help");
  for (MenuItem& item : items) {
    auto* submenu = std::get_if<Submenu>(&item);
    if (submenu == nullptr) continue;
    // Help is recognised by its role in the bar or by the exact localized title. Without such a
    // submenu nothing is added.
    if (vesk_spec::menu::bar_role(*submenu) == MenuBarRole::Help || submenu->title == help) {
      for (MenuItem& entry : missing) submenu->items.push_back(std::move(entry));
      // Returning at the first match is required: the entries have been moved from and must not be
      // added again.
      return;
    }
  }
}

// ---- The application menu ----

void set_app_menu(std::vector<MenuItem> items) {
  // Injection comes before the comparison because the stored model already contains the injected
  // commands. Comparing the bare items would report a difference for an unchanged menu.
  inject_preferences(items, windows::preferences_action_id());
  inject_about(items, windows::about_action_id(), windows::check_for_updates_action_id());

  std::vector<MenuItem> current =
      APP_MENU_MODEL.with_shared([](const std::vector<MenuItem>& model) { return model; });
  // With an equal shape the native menu is left as it is. The callbacks move to the ids it already
  // uses and the stored model is replaced, so the id list remains valid as well.
  if (same_shape(items, current)) {
    rebind_menu(items, current);
    // Keeps the previous model until after the access, so that it is not destroyed inside it.
    std::vector<MenuItem> replaced = APP_MENU_MODEL.with(
        [&](std::vector<MenuItem>& model) { return std::exchange(model, std::move(items)); });
    return;
  }

  // Collected after injection, so the new list includes the ids of the standard commands.
  const std::vector<std::uint64_t> fresh = collect_ids(items);
  const std::vector<std::uint64_t> kept = protected_ids();
  const std::vector<std::uint64_t> old =
      APP_MENU_IDS.with([&](std::vector<std::uint64_t>& ids) { return std::exchange(ids, fresh); });
  for (const std::uint64_t id : old) {
    // Drops callbacks that neither the new menu nor the standard commands use. With old ids 3, 12
    // and 20, fresh ids 3 and 31, and 20 protected, only 12 is forgotten.
    if (!contains(fresh, id) && !contains(kept, id)) forget_action(id);
  }
  // The model is stored before the tree is told, so code that asks for it during the native update
  // gets the new one.
  APP_MENU_MODEL.with([&](std::vector<MenuItem>& model) { model = items; });
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_app_menu(items); });
}

void reinstall_app_menu() {
  std::vector<MenuItem> model = app_menu_model();
  if (model.empty()) return;
  set_app_menu(std::move(model));
}

std::vector<MenuItem> app_menu_model() {
  // Returns a copy, so the caller can change or pass it on without holding the stored model.
  return APP_MENU_MODEL.with_shared([](const std::vector<MenuItem>& model) { return model; });
}

bool has_app_menu() {
  return APP_MENU_MODEL.with_shared(
      [](const std::vector<MenuItem>& model) { return !model.empty(); });
}

bool app_menu_installed() {
  return has_app_menu();
}

// ---- The standard menu bar ----

namespace detail {

// Gives the roles that close the bar, in order. Help comes last in each style; Desktop puts the
// Window menu before it and UntitledSlot the untitled one.
std::vector<MenuBarRole> trailing_roles(MenuBarStyle style) {
  switch (style) {
    case MenuBarStyle::Desktop:
      return {MenuBarRole::Window, MenuBarRole::Help};
    case MenuBarStyle::UntitledSlot:
      return {MenuBarRole::Untitled, MenuBarRole::Help};
    case MenuBarStyle::HelpAbout:
    case MenuBarStyle::Plain:
      break;
  }
  return {MenuBarRole::Help};
}

}  // namespace detail

std::optional<std::string> role_title(MenuBarRole role) {
  switch (role) {
    case MenuBarRole::File:
      return vesk_localization::t("vesk_file");
    case MenuBarRole::Edit:
      return vesk_localization::t("vesk_edit");
    case MenuBarRole::View:
      return vesk_localization::t("vesk_view");
    case MenuBarRole::Window:
      return vesk_localization::t("vesk_window");
    case MenuBarRole::Help:
      return vesk_localization::t("vesk_help");
    case MenuBarRole::Untitled:
      // This role has no title, so take_slot cannot fill it by title and relies on an explicit
      // role.
      break;
  }
  return std::nullopt;
}

bool menu_titles_match(std::string_view a, std::string_view b) {
  return normalised_title(a) == normalised_title(b);
}

// Builds the default menu for a slot the application did not fill. File, Window and Untitled have
// no default and yield nothing.
std::optional<MenuItem> stock_menu(MenuBarStyle style, MenuBarRole role) {
  switch (role) {
    case MenuBarRole::Edit: {
      Submenu edit{.title = vesk_localization::t("vesk_edit")};
      for (const MenuRole command : {MenuRole::Undo, MenuRole::Redo}) {
        // Edit commands carry a role but no action id here.
        edit.items.emplace_back(role_item(command));
      }
      edit.items.emplace_back(Separator{});
      for (const MenuRole command : {MenuRole::Cut, MenuRole::Copy, MenuRole::Paste,
                                     MenuRole::Delete, MenuRole::SelectAll}) {
        edit.items.emplace_back(role_item(command));
      }
      return MenuItem(std::move(edit));
    }
    case MenuBarRole::View: {
      Submenu view{.title = vesk_localization::t("vesk_view")};
      view.items.emplace_back(role_item(MenuRole::FullScreen));
      return MenuItem(std::move(view));
    }
    case MenuBarRole::Help: {
      Submenu help{.title = vesk_localization::t("vesk_help")};
      // Outside the Desktop style, Help holds the About command, followed by the update check if
      // that has an id. In the Desktop style the menu starts empty.
      if (style != MenuBarStyle::Desktop) {
        help.items.emplace_back(role_item(MenuRole::About, windows::about_action_id()));
        if (const std::uint64_t updates = windows::check_for_updates_action_id(); updates != 0) {
          help.items.emplace_back(role_item(MenuRole::CheckForUpdates, updates));
        }
      }
      return MenuItem(std::move(help));
    }
    case MenuBarRole::File:
    case MenuBarRole::Untitled:
    case MenuBarRole::Window:
      break;
  }
  return std::nullopt;
}

// Fills one slot of the bar: a menu with the explicit role comes first, then an unroled submenu
// whose title matches the localized one, then the stock menu. A chosen menu is removed from its
// list, so it cannot fill a second slot.
std::optional<MenuItem> take_slot(MenuBarRole role, RoledMenus& roled,
                                  std::vector<MenuItem>& unroled, MenuBarStyle style) {
  for (auto it = roled.begin(); it != roled.end(); ++it) {
    if (it->first == role) {
      MenuItem menu = std::move(it->second);
      // The menu is moved out before the erase, and the immediate return avoids using the
      // invalidated iterator.
      roled.erase(it);
      return menu;
    }
  }
  if (const std::optional<std::string> title = role_title(role)) {
    for (auto it = unroled.begin(); it != unroled.end(); ++it) {
      const auto* submenu = std::get_if<Submenu>(&*it);
      if (submenu != nullptr && menu_titles_match(submenu->title, *title)) {
        MenuItem menu = std::move(*it);
        unroled.erase(it);
        return menu;
      }
    }
  }
  return stock_menu(style, role);
}

std::vector<MenuItem> standard_menu_bar_for(MenuBarStyle style, std::span<const MenuItem> items) {
  // The general builder asks this callback for each slot it fills; the style is captured so that
  // the stock menus fit it.
  return standard_menu_bar(
      items, style, [style](MenuBarRole role, RoledMenus& roled, std::vector<MenuItem>& unroled) {
        return take_slot(role, roled, unroled, style);
      });
}

// ---- The Dock menu ----

void set_dock_menu(std::vector<MenuItem> items) {
  // The ids are read before the items are moved into the model below.
  const std::vector<std::uint64_t> fresh = collect_ids(items);
  const std::vector<std::uint64_t> old = DOCK_MENU_IDS.with(
      [&](std::vector<std::uint64_t>& ids) { return std::exchange(ids, fresh); });
  for (const std::uint64_t id : old) {
    // Actions that left the Dock menu are dropped; an id present in both the old and the new menu
    // keeps its callback.
    if (!contains(fresh, id)) forget_action(id);
  }
  std::vector<MenuItem> replaced = DOCK_MENU_MODEL.with(
      [&](std::vector<MenuItem>& model) { return std::exchange(model, std::move(items)); });
  install_dock_menu();
}

void install_dock_menu() {
  // Shortcut items come first, then the application's own Dock items. The separator appears when
  // both parts have entries: two shortcuts and three Dock items make six entries.
  std::vector<MenuItem> menu = shortcuts::shortcut_menu_items();
  const std::vector<MenuItem> dock =
      DOCK_MENU_MODEL.with_shared([](const std::vector<MenuItem>& model) { return model; });
  if (!menu.empty() && !dock.empty()) menu.emplace_back(Separator{});
  menu.insert(menu.end(), dock.begin(), dock.end());
  // An empty menu is sent once, to clear one shown before. After that the flag is false and
  // further empty calls end here.
  if (menu.empty() && !DOCK_MENU_SHOWN.get()) return;
  DOCK_MENU_SHOWN.set(!menu.empty());
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_dock_menu(menu); });
}

}  // namespace vesk_core::menu
