// Launcher shortcuts: named links into the application offered outside its windows (in the Dock
// menu here). Static entries come from a link-time registry, dynamic ones from the application;
// each distinct link gets one menu action id that opens it through the link queue. Main thread.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_spec/menu.hpp>
#include <vesk_spec/status_item.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_core::shortcuts {

// One static shortcut: the link and the catalog key of its title.
struct StaticShortcut {
  std::string_view link;
  std::string_view title_key;
};

// Registers a static list of shortcuts for the life of the process (a library does it once, at
// static initialisation); answers true so it can initialise a namespace-scope constant.
bool register_static_shortcuts(std::span<const StaticShortcut> entries);

// Every static pair, in registration order.
std::vector<std::pair<std::string, std::string>> launcher_shortcuts();
// Stores the application's shortcuts, hands them to the back end and rebuilds the Dock menu.
void set_launcher_shortcuts(std::vector<vesk_spec::LauncherShortcut> list);
// The dynamic shortcuts, then the static ones, as menu items with the id "shortcut:<link>".
std::vector<vesk_spec::MenuItem> shortcut_menu_items();
// The menu action id that requests the link; one per distinct link, never forgotten.
std::uint64_t action_for(std::string_view link);
// Every id handed out by `action_for`.
std::vector<std::uint64_t> action_ids();

struct TlsGroupSlots {
  LoanedCell<std::vector<vesk_spec::LauncherShortcut>> dynamic;
  LoanedCell<std::vector<std::pair<std::string, std::uint64_t>>> actions;
};

}  // namespace vesk_core::shortcuts

VESK_CORE_ROOT_GROUP(vesk_core::shortcuts::TlsGroupSlots)

namespace vesk_core::shortcuts {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::dynamic> DYNAMIC{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::actions> ACTIONS{};

}  // namespace vesk_core::shortcuts
