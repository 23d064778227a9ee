// Menu actions: callbacks registered under 64-bit ids that native menus, toolbar items and the
// share sheet fire through menu-action events. Ids come from one per-thread sequence that the
// toolbar's slot ids share, so a reported id is first turned back into the action it stands for
// through the toolbar's slot table. On top of the registry: the application menu (its model,
// the standard commands injected into it, re-pointing the ids of a model whose shape did not
// change), the standard menu bar a back end builds from it, and the Dock menu.
#pragma once

#include <vesk_core/root.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vesk_spec/menu.hpp>

namespace vesk_core::menu {

using MenuActionFn = std::shared_ptr<const std::function<void()>>;

struct TlsGroupSlots {
  LoanedCell<std::unordered_map<std::uint64_t, MenuActionFn>> actions;
  PlainCell<std::uint64_t> next_id{1};
  LoanedCell<std::vector<vesk_spec::MenuItem>> app_menu_model;
  LoanedCell<std::vector<std::uint64_t>> app_menu_ids;
  LoanedCell<std::vector<vesk_spec::MenuItem>> dock_menu_model;
  LoanedCell<std::vector<std::uint64_t>> dock_menu_ids;
  PlainCell<bool> dock_menu_shown{false};
};

}  // namespace vesk_core::menu

VESK_CORE_ROOT_GROUP(vesk_core::menu::TlsGroupSlots)

namespace vesk_core::menu {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::actions> ACTIONS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_id> NEXT_ID{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::app_menu_model> APP_MENU_MODEL{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::app_menu_ids> APP_MENU_IDS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::dock_menu_model> DOCK_MENU_MODEL{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::dock_menu_ids> DOCK_MENU_IDS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::dock_menu_shown> DOCK_MENU_SHOWN{};

using vesk_spec::MenuBarRole;
using vesk_spec::MenuItem;

// The next id of the thread's sequence: 1 first, never 0, 1 again after the largest value.
std::uint64_t next_action_id();
// Stores the callback under a new id and answers the id (a callback already under that id, left
// from before the sequence wrapped, is dropped).
std::uint64_t register_menu_action(std::function<void()> action);
// As `register_menu_action`, and the id is forgotten when the current reactive scope is
// disposed; under a scope that is already gone the id lives until forgotten.
std::uint64_t register_scoped_menu_action(std::function<void()> action);
// Removes ids; an id that is not there is ignored.
void forget_action(std::uint64_t id);
void forget_actions(std::span<const std::uint64_t> ids);
// Moves the callback under `from` to `to`, replacing what `to` held. Nothing happens when either
// id is 0, when they are equal, or when `from` holds nothing (then `to` keeps its callback).
void rebind_action(std::uint64_t from, std::uint64_t to);
// Runs the callback that the id (a toolbar slot is first resolved to its action) stands for,
// inside one reactive batch; an id without one logs a warning (target "vesk_core::menu"). The
// registry is free while the callback runs.
void dispatch_menu_action(std::uint64_t id);
// Forgets the registered menu actions, the application menu model and its ids (tree remount).
// The id sequence and the Dock menu stay, and so do the actions of the standard commands whose
// ids stay cached elsewhere (preferences, about, updates, new window, undo and edit, launcher
// shortcuts): they look up their current handler when they run.
void reset_menus();

// ---- The application menu ----

// Installs a model: the standard commands of the windows module are injected; a model that
// differs from the installed one only in its action ids keeps the installed ids (their actions
// now run the new callbacks) and sends nothing; any other model is sent whole and the ids only
// the old one used are forgotten, except the standard commands' ids.
void set_app_menu(std::vector<MenuItem> items);
// `set_app_menu` again with the installed model (so newly registered commands are injected);
// nothing while no model is installed.
void reinstall_app_menu();
std::vector<MenuItem> app_menu_model();
bool has_app_menu();
bool app_menu_installed();

// The action ids the items use, depth first, duplicates kept.
void collect_action_ids(std::span<const MenuItem> items, std::vector<std::uint64_t>& out);
std::vector<std::uint64_t> collect_ids(std::span<const MenuItem> items);
// The item with every action id replaced by a mark of whether it has one, at every depth.
MenuItem shape_of(const MenuItem& item);
void blank_ids(std::vector<MenuItem>& items);
// Same length and pairwise the same shape: the lists differ at most in which non-zero ids they
// carry.
bool same_shape(std::span<const MenuItem> a, std::span<const MenuItem> b);
// Gives the new items the old items' ids, pairwise, and moves the new callbacks under the old
// ids.
void rebind_menu(std::vector<MenuItem>& fresh, std::span<const MenuItem> old);
// The preferences command in the first item with its role, else in a new item at the end of the
// first submenu (after a separator), else at the end of the top level.
void inject_preferences(std::vector<MenuItem>& items, std::uint64_t id);
// The about and update commands in the items with their roles; the missing ones are appended to
// the Help menu (bar role Help or the localised Help title exactly), when there is one.
void inject_about(std::vector<MenuItem>& items, std::uint64_t about, std::uint64_t updates);

// ---- The standard menu bar ----

// The arrangement of a platform's menu bar: 0 is the desktop's (File, Edit, View, the
// application's menus, Window, Help), 1 and 3 put About into a stock Help menu, 2 keeps an
// untitled slot before Help.
enum class MenuBarStyle : std::uint8_t { Desktop = 0, HelpAbout = 1, UntitledSlot = 2, Plain = 3 };

// The stock menu of a role in a style, or none.
std::optional<MenuItem> stock_menu(MenuBarStyle style, MenuBarRole role);
// The role's localised title; none for Untitled.
std::optional<std::string> role_title(MenuBarRole role);
// Whether two titles name the same menu: "&" removed, white space trimmed, lower-cased.
bool menu_titles_match(std::string_view a, std::string_view b);

using RoledMenus = std::vector<std::pair<MenuBarRole, MenuItem>>;
// Fills one slot: the first menu with the role, else the first unroled submenu whose title
// matches the role's title, else the stock menu.
std::optional<MenuItem> take_slot(MenuBarRole role, RoledMenus& roled,
                                  std::vector<MenuItem>& unroled, MenuBarStyle style);
// The bar: File, Edit and View slots, the rest of the unroled items, the style's trailing
// slots, then the roled menus no slot took.
// `take(role, roled, unroled)` fills a slot.
template <typename Take>
std::vector<MenuItem> standard_menu_bar(std::span<const MenuItem> items, MenuBarStyle style,
                                        Take&& take);
std::vector<MenuItem> standard_menu_bar_for(MenuBarStyle style, std::span<const MenuItem> items);

// ---- The Dock menu ----

// Replaces the application's Dock items (forgetting the ids only the old ones used) and
// rebuilds the Dock menu.
void set_dock_menu(std::vector<MenuItem> items);
// Sends the launcher shortcuts, a separator and the Dock items when there is something to show,
// or an empty menu once to clear one that was shown.
void install_dock_menu();

namespace detail {
std::vector<MenuBarRole> trailing_roles(MenuBarStyle style);
}  // namespace detail

template <typename Take>
std::vector<MenuItem> standard_menu_bar(std::span<const MenuItem> items, MenuBarStyle style,
                                        Take&& take) {
  RoledMenus roled;
  std::vector<MenuItem> unroled;
  for (const MenuItem& item : items) {
    const auto* submenu = std::get_if<MenuItem::Submenu>(&item);
    const auto role = submenu ? vesk_spec::menu::bar_role(*submenu) : std::nullopt;
    if (role) {
      roled.emplace_back(*role, item);
    } else {
      unroled.push_back(item);
    }
  }
  std::vector<MenuItem> leading;
  for (const MenuBarRole role : {MenuBarRole::File, MenuBarRole::Edit, MenuBarRole::View}) {
    if (auto menu = take(role, roled, unroled)) leading.push_back(std::move(*menu));
  }
  std::vector<MenuItem> trailing;
  for (const MenuBarRole role : detail::trailing_roles(style)) {
    if (auto menu = take(role, roled, unroled)) trailing.push_back(std::move(*menu));
  }
  std::vector<MenuItem> bar = std::move(leading);
  for (MenuItem& item : unroled) bar.push_back(std::move(item));
  for (MenuItem& item : trailing) bar.push_back(std::move(item));
  for (auto& [role, menu] : roled) bar.push_back(std::move(menu));
  return bar;
}

}  // namespace vesk_core::menu
