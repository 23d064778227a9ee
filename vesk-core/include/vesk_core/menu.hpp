// Menu actions: callbacks registered under 64-bit ids that native menus, toolbar items and the
// share sheet fire through menu-action events.
#pragma once

#include <vesk_core/root.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace vesk_core::menu {

using MenuActionFn = std::shared_ptr<const std::function<void()>>;

struct TlsGroupSlots {
  LoanedCell<std::unordered_map<std::uint64_t, MenuActionFn>> actions;
  PlainCell<std::uint64_t> next_id{1};
};

}  // namespace vesk_core::menu

VESK_CORE_ROOT_GROUP(vesk_core::menu::TlsGroupSlots)

namespace vesk_core::menu {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::actions> ACTIONS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_id> NEXT_ID{};

// Stores the callback under a new id (from 1 on) and answers the id.
std::uint64_t register_menu_action(std::function<void()> action);
// Removes an id; an id that is not there is ignored.
void forget_action(std::uint64_t id);
// Runs the callback registered under the id inside one reactive batch; an id without one logs
// a warning (target "vesk_core::menu").
void dispatch_menu_action(std::uint64_t id);
// Forgets every registered menu action (the id counter keeps counting).
void reset_menus();

}  // namespace vesk_core::menu
