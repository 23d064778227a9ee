// The bridge between the system's undo, redo and edit commands and the application: one undo
// handler and one edit handler, the back end's mirror of the undo state, menu action ids that
// run the commands through the bridge, the search hosts that take a search when the window's
// toolbar has no search field, and the application badge. Main thread.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/edit_op.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_core {

using UndoInvoke = std::shared_ptr<const std::function<void(bool redo)>>;
using EditInvoke = std::shared_ptr<const std::function<void(vesk_spec::EditOp)>>;

// Installs the undo handler (`invoke(true)` redoes, `invoke(false)` undoes), replacing the
// previous one, and binds the back end's copy of the undo state to the four signals in the
// current scope: a change that leaves the state as last sent sends nothing.
void install_undo_bridge(std::function<void(bool redo)> invoke,
                         vesk_reactive::Signal<bool> can_undo, vesk_reactive::Signal<bool> can_redo,
                         vesk_reactive::Signal<std::string> undo_label,
                         vesk_reactive::Signal<std::string> redo_label);
// Installs the edit handler, replacing the previous one.
void install_edit_bridge(std::function<void(vesk_spec::EditOp op)> invoke);

// Run the installed handler inside one reactive batch; whether there was one.
bool invoke_undo(bool redo);
bool invoke_edit(vesk_spec::EditOp op);
void dispatch_undo_invoke(bool redo);
void dispatch_edit_invoke(vesk_spec::EditOp op);

// Menu action ids that run the command through whatever handler is installed when it runs;
// registered on first use and never forgotten.
std::uint64_t undo_action_id(bool redo);
std::uint64_t edit_action_id(vesk_spec::EditOp op);
// The ids registered so far (0 for those not yet asked for), without registering any.
std::vector<std::uint64_t> cached_bridge_action_ids();

// Makes the node the search host of the window of the page being built (dropping its other
// registrations).
void register_search_host(tree::RNode host);
void unregister_search_host(tree::RNode host);
// The search host registered last for the focused window.
std::optional<tree::RNode> inline_search_host();
// Focuses the toolbar's search field of the focused window, else asks its search host to take
// the keyboard focus.
void focus_search();

void set_app_badge(const vesk_spec::AppBadge& badge);

namespace bridge {

struct TlsGroupSlots {
  PlainCell<UndoInvoke> undo_invoke;
  PlainCell<EditInvoke> edit_invoke;
  PlainCell<std::array<std::uint64_t, 2>> undo_action_ids{{0, 0}};
  PlainCell<std::array<std::uint64_t, 4>> edit_action_ids{{0, 0, 0, 0}};
  LoanedCell<std::vector<std::pair<tree::RNode, tree::RNode>>> search_hosts;
};

}  // namespace bridge

}  // namespace vesk_core

VESK_CORE_ROOT_GROUP(vesk_core::bridge::TlsGroupSlots)

namespace vesk_core::bridge {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::undo_invoke> UNDO_INVOKE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::edit_invoke> EDIT_INVOKE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::undo_action_ids> UNDO_ACTION_IDS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::edit_action_ids> EDIT_ACTION_IDS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::search_hosts> SEARCH_HOSTS{};

}  // namespace vesk_core::bridge
