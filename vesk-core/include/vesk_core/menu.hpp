// Menu actions: callbacks registered under 64-bit ids that native menus, toolbar items and the
// share sheet fire through menu-action events. Ids come from one per-thread sequence that the
// toolbar's slot ids share, so a reported id is first turned back into the action it stands for
// through the toolbar's slot table.
#pragma once

#include <vesk_core/root.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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
// Forgets every registered menu action (the id sequence keeps counting).
void reset_menus();

}  // namespace vesk_core::menu
