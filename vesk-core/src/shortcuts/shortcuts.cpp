// Launcher shortcuts as Dock menu items, one menu action per distinct link.
#include <vesk_core/menu.hpp>
#include <vesk_core/shortcuts.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/urls.hpp>

#include <vesk_localization/localization.hpp>

#include <mutex>

namespace vesk_core::shortcuts {

namespace {

// Gathers shortcuts from two sources, lists registered in code and a list set at run time, and
// turns both into menu items. Setting the run-time list stores it, passes it to the tree and
// reinstalls the Dock menu. Each item's action comes from action_for, which registers one action
// per link and reuses it from then on.
struct StaticRegistry {
  std::mutex mutex;
  // The spans don't own their entries, so the arrays behind them must outlive the registry's use.
  std::vector<std::span<const StaticShortcut>> lists;
};

StaticRegistry& static_registry() {
  // Built on first call, so registration works even from another file's static initialiser.
  static StaticRegistry registry;
  return registry;
}

vesk_spec::MenuItem shortcut_item(std::string title, const std::string& link) {
  return vesk_spec::MenuItem::Item{
      .title = std::move(title),
      .action = action_for(link),
      .enabled = true,
      .id = "shortcut:" + link,
  };
}

}  // namespace

bool register_static_shortcuts(std::span<const StaticShortcut> entries) {
  StaticRegistry& registry = static_registry();
  const std::lock_guard lock(registry.mutex);
  registry.lists.push_back(entries);
  return true;
}

std::vector<std::pair<std::string, std::string>> launcher_shortcuts() {
  StaticRegistry& registry = static_registry();
  const std::lock_guard lock(registry.mutex);
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& list : registry.lists) {
    for (const StaticShortcut& entry : list) {
      // Copied into strings under the lock, so callers hold nothing that refers to the registry.
      all.emplace_back(std::string(entry.link), std::string(entry.title_key));
    }
  }
  return all;
}

void set_launcher_shortcuts(std::vector<vesk_spec::LauncherShortcut> list) {
  // Stored before the Dock menu is installed, because shortcut_menu_items reads this cell.
  DYNAMIC.with([&](auto& dynamic) { dynamic = list; });
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_launcher_shortcuts(list); });
  menu::install_dock_menu();
}

std::vector<vesk_spec::MenuItem> shortcut_menu_items() {
  // Works on a copy, so the cell is not lent while actions are registered.
  const std::vector<vesk_spec::LauncherShortcut> dynamic =
      DYNAMIC.with_shared([](const auto& list) { return list; });
  std::vector<vesk_spec::MenuItem> items;
  for (const vesk_spec::LauncherShortcut& shortcut : dynamic) {
    items.push_back(shortcut_item(shortcut.title, shortcut.id));
  }
  for (const auto& [link, key] : launcher_shortcuts()) {
    // The title is looked up on each call, so rebuilt items use the localization's current answer.
    items.push_back(shortcut_item(vesk_localization::t(key), link));
  }
  return items;
}

std::uint64_t action_for(std::string_view link) {
  const std::uint64_t found = ACTIONS.with_shared([&](const auto& actions) -> std::uint64_t {
    for (const auto& [known, id] : actions) {
      if (known == link) return id;
    }
    // Zero stands for not found. If a link first gets id 7, later calls return 7 without
    // registering again.
    return 0;
  });
  if (found != 0) return found;
  const std::uint64_t id =
      menu::register_menu_action([url = std::string(link)] { urls::request_open_url(url); });
  ACTIONS.with([&](auto& actions) { actions.emplace_back(std::string(link), id); });
  return id;
}

std::vector<std::uint64_t> action_ids() {
  return ACTIONS.with_shared([](const auto& actions) {
    std::vector<std::uint64_t> ids;
    for (const auto& entry : actions) ids.push_back(entry.second);
    return ids;
  });
}

}  // namespace vesk_core::shortcuts
