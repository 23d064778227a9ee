// Window toolbars composed from contributions: pieces register item lists while they live, every
// change only marks the bars as due, and one recomposition per reactive batch merges, orders and
// de-duplicates each window's items, gives them per-window slot ids and sends the back end the
// least list of edits and in-place patches. Traffic the other way (slot ids of pressed items,
// control values) is resolved and delivered here too. Main thread only.
#pragma once

#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/stores.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_core::tree {
struct EventRoutes;
}

namespace vesk_core::toolbar {

// ---- Contributions ----

// Registers items for the chrome, belonging to `current_page_window()` (or the document window of
// the current scope); answers its token and schedules recomposition.
std::uint64_t register_contribution_gated(const Chrome& chrome, Items items, Gate gate);
std::uint64_t register_contribution(const Chrome& chrome, Items items);
// Replaces the items of a contribution, forgets handlers no contribution carries any more and
// schedules recomposition. An unknown token does nothing.
void update_contribution(std::uint64_t token, Items items);
// Sets the titles and tooltips of the first items (as many as both lists have), then updates.
void relabel_contribution(
    std::uint64_t token,
    std::span<const std::pair<std::string, std::optional<std::string>>> labels);
// Removes a contribution, forgets its handlers that no other carries, schedules recomposition.
void unregister_contribution(std::uint64_t token);
// Stores a control's value handler under a new id of the menu id sequence; answers the id.
std::uint64_t register_toolbar_value(std::function<void(const vesk_spec::ToolbarValue&)> handler);
// Schedules recomposition (for contributors whose gate may answer differently now).
void chrome_changed();
// Forgets the value handlers and menu actions of the items (at any depth) that no registered
// contribution carries.
void forget_closures(std::span<const vesk_spec::ToolbarItem> items);
// Drops all toolbar state of a closed window; does not recompose.
void forget_window(RNode window);
// Drops all toolbar state (the token counter keeps counting).
void reset_toolbars();

// ---- Composition ----

// One edit list and the patches that turn one bar into another.
struct BarDiff {
  std::vector<vesk_spec::ToolbarOp> edits;
  std::vector<vesk_spec::ToolbarPatch> patches;
};

// Runs `recompose_windows` at the end of the current turn unless one is already due.
void schedule_recompose();
// Recomposes every window that has contributions or a model; while a recomposition runs, asks it
// for one more pass instead.
void recompose_windows();
// The ordered, de-duplicated items of one window before slot assignment.
Items merged_window(RNode window);
// The edits (removals first, then insertions) and patches that turn `old_bar` into `new_bar`,
// keeping the longest run of items that kept their relative order in place.
BarDiff diff_bar(std::span<const vesk_spec::ToolbarItem> old_bar,
                 std::span<const vesk_spec::ToolbarItem> new_bar);
// The item with its changeable state (enabled, title, tooltip, toggle state, search text, prompt
// and scopes, selected segment) reset: two items of one shape can be patched into each other.
vesk_spec::ToolbarItem shape_of(const vesk_spec::ToolbarItem& item);

// ---- Values, slots and patches ----

// The action a slot id stands for, or the id itself when it is not a live slot.
std::uint64_t resolve_slot(std::uint64_t id);
// Mirrors a control's value into every stored copy of its item and runs its handler (inside one
// reactive batch).
void dispatch_toolbar_value(std::uint64_t slot, const vesk_spec::ToolbarValue& value);
// As if the user produced the value; a search text is also shown by the native field.
void synthesize_toolbar_value(std::uint64_t slot, const vesk_spec::ToolbarValue& value);
// Changes one item of the chrome's contributions and every copy of it, without recomposing.
void patch_chrome(const Chrome& chrome, const vesk_spec::ToolbarPatch& patch);
// `patch_chrome` for the chrome of the first model that holds the item.
void patch_toolbar(const vesk_spec::ToolbarPatch& patch);
bool apply_to_model(std::vector<vesk_spec::ToolbarItem>& items,
                    const vesk_spec::ToolbarPatch& patch);
// Copies of the items of every composed model, in model order.
Items toolbar_model();
// Focuses the "vesk::search" item of the focused window's bar; false when it has none.
bool focus_toolbar_search();
// Shows or hides the window's sidebar; the tree's answer.
bool toggle_sidebar(RNode window);

// Connects slot resolution and toolbar values to the event pump.
void plug_into(tree::EventRoutes& routes);

}  // namespace vesk_core::toolbar
