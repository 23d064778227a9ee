// The undo and edit bridge, search hosts and the application badge.
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/search_patch.hpp>

#include <algorithm>
#include <utility>

namespace vesk_core {

namespace {

using bridge::EDIT_ACTION_IDS;
using bridge::EDIT_INVOKE;
using bridge::SEARCH_HOSTS;
using bridge::UNDO_ACTION_IDS;
using bridge::UNDO_INVOKE;

// The enumerator's value is the slot in the cached id array, so a new edit operation needs a slot
// there too.
std::size_t edit_index(vesk_spec::EditOp op) {
  return static_cast<std::size_t>(op);
}

}  // namespace

void install_undo_bridge(std::function<void(bool redo)> invoke,
                         vesk_reactive::Signal<bool> can_undo, vesk_reactive::Signal<bool> can_redo,
                         vesk_reactive::Signal<std::string> undo_label,
                         vesk_reactive::Signal<std::string> redo_label) {
  // The former handler is held until this function returns, so whatever it captured is destroyed
  // after the replace call has finished and not in the middle of it.
  UndoInvoke replaced =
      UNDO_INVOKE.replace(std::make_shared<const std::function<void(bool)>>(std::move(invoke)));
  vesk_reactive::create_reaction(
      [can_undo, can_redo, undo_label, redo_label,
       last = std::optional<vesk_spec::UndoState>()]() mutable {
        // The signals are read outside untrack and before the early return, so each run reads all
        // four of them.
        vesk_spec::UndoState state{
            .undo_title = undo_label.get(),
            .redo_title = redo_label.get(),
            .can_undo = can_undo.get(),
            .can_redo = can_redo.get(),
        };
        // Signals can change and end up with the same combined state; comparing with the last
        // state sent keeps such runs from reaching the tree.
        if (last && *last == state) return;
        vesk_reactive::untrack([&] {
          // Without a tree the last state is left as it was, so a state that couldn't be delivered
          // isn't taken for a sent one and goes out on a later run that finds a tree.
          if (!tree::has_tree()) return;
          tree::with_tree([&](tree::TreeOps& tree) { tree.set_undo_state(state); });
          last = std::move(state);
        });
      },
      vesk_reactive::kEffectPriority);
}

void install_edit_bridge(std::function<void(vesk_spec::EditOp op)> invoke) {
  EditInvoke replaced = EDIT_INVOKE.replace(
      std::make_shared<const std::function<void(vesk_spec::EditOp)>>(std::move(invoke)));
}

bool invoke_undo(bool redo) {
  // The local handle keeps the handler alive during the call, even if the handler installs a new
  // bridge and so replaces itself. False means that none is installed; true says only that it was
  // called, not that anything was undone.
  const UndoInvoke handler = UNDO_INVOKE.get();
  if (!handler) return false;
  vesk_reactive::batch([&] { (*handler)(redo); });
  return true;
}

bool invoke_edit(vesk_spec::EditOp op) {
  const EditInvoke handler = EDIT_INVOKE.get();
  if (!handler) return false;
  vesk_reactive::batch([&] { (*handler)(op); });
  return true;
}

void dispatch_undo_invoke(bool redo) {
  static_cast<void>(invoke_undo(redo));
}

void dispatch_edit_invoke(vesk_spec::EditOp op) {
  static_cast<void>(invoke_edit(op));
}

// An id of 0 marks an action that isn't registered yet. Slot 0 is undo and slot 1 is redo, and
// each is registered at most once, so repeated calls return the same id.
std::uint64_t undo_action_id(bool redo) {
  const std::size_t index = redo ? 1 : 0;
  if (const std::uint64_t cached = UNDO_ACTION_IDS.get()[index]; cached != 0) return cached;
  // The action captures only the direction and looks up the handler when it fires, so an id stays
  // valid when another bridge is installed.
  const std::uint64_t id = menu::register_menu_action([redo] { dispatch_undo_invoke(redo); });
  // The array is read again after the registration, so a slot filled in the meantime isn't
  // overwritten with an older copy.
  auto ids = UNDO_ACTION_IDS.get();
  ids[index] = id;
  UNDO_ACTION_IDS.set(ids);
  return id;
}

std::uint64_t edit_action_id(vesk_spec::EditOp op) {
  const std::size_t index = edit_index(op);
  if (const std::uint64_t cached = EDIT_ACTION_IDS.get()[index]; cached != 0) return cached;
  const std::uint64_t id = menu::register_menu_action([op] { dispatch_edit_invoke(op); });
  auto ids = EDIT_ACTION_IDS.get();
  ids[index] = id;
  EDIT_ACTION_IDS.set(ids);
  return id;
}

// Undo and redo come first, then the edit operations in slot order. Slots that aren't registered
// yet appear as 0.
std::vector<std::uint64_t> cached_bridge_action_ids() {
  std::vector<std::uint64_t> ids;
  for (const std::uint64_t id : UNDO_ACTION_IDS.get()) ids.push_back(id);
  for (const std::uint64_t id : EDIT_ACTION_IDS.get()) ids.push_back(id);
  return ids;
}

// ---- Search hosts ----

void register_search_host(tree::RNode host) {
  const tree::RNode window = toolbar::current_page_window();
  SEARCH_HOSTS.with([&](auto& hosts) {
    // Removing the host before appending it keeps it listed once and moves it to the end, under
    // its current window, when it registers again.
    std::erase_if(hosts, [&](const auto& entry) { return entry.second == host; });
    hosts.emplace_back(window, host);
  });
}

void unregister_search_host(tree::RNode host) {
  SEARCH_HOSTS.with([&](auto& hosts) {
    std::erase_if(hosts, [&](const auto& entry) { return entry.second == host; });
  });
}

std::optional<tree::RNode> inline_search_host() {
  const std::optional<windows::WindowHandle> focused = windows::focused_window();
  if (!focused) return std::nullopt;
  const tree::RNode window = focused->node();
  return SEARCH_HOSTS.with_shared([&](const auto& hosts) -> std::optional<tree::RNode> {
    // The search runs backwards, so the latest host of the focused window wins. With (A, h1), (B,
    // h2), (A, h3) and A focused, the result is h3, and h1 once h3 has unregistered.
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) {
      if (it->first == window) return it->second;
    }
    return std::nullopt;
  });
}

void focus_search() {
  // The toolbar's search field takes precedence; an inline host is looked up only when the toolbar
  // reports that it focused nothing.
  if (toolbar::focus_toolbar_search()) return;
  const std::optional<tree::RNode> host = inline_search_host();
  if (!host) return;
  tree::with_tree([&](tree::TreeOps& tree) {
    tree.patch(*host, vesk_spec::props::SearchPatch(vesk_spec::props::SearchPatch::Focus{}), false);
  });
}

void set_app_badge(const vesk_spec::AppBadge& badge) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_app_badge(badge); });
}

}  // namespace vesk_core
