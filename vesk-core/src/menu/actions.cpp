// Menu actions registered under ids, scoped, moved between ids and fired by menu-action events.
#include <vesk_core/menu.hpp>
#include <vesk_core/shortcuts.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace vesk_core::menu {

namespace {

// Id 0 stands for no action, so it does not match even when a list of kept ids contains it.
bool id_in(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Hands out the counter and advances it, skipping 0 on wrap-around. A counter at 41 gives 41 and
// moves to 42; at the maximum it gives that value and moves to 1; at 0 it moves to 1 and the
// second call returns 1.
std::uint64_t next_action_id() {
  const std::uint64_t id = NEXT_ID.get();
  const bool wraps = id == 0 || id == std::numeric_limits<std::uint64_t>::max();
  NEXT_ID.set(wraps ? 1 : id + 1);
  // A counter left at 0 still never hands it out.
  return id == 0 ? next_action_id() : id;
}

std::uint64_t register_menu_action(std::function<void()> action) {
  const std::uint64_t id = next_action_id();
  // Declared outside the registry access, so that a callback displaced from the slot is destroyed
  // after the access ends. Its destructor may run code that uses the registry.
  MenuActionFn replaced;
  auto shared = std::make_shared<const std::function<void()>>(std::move(action));
  ACTIONS.with([&](auto& actions) {
    MenuActionFn& slot = actions[id];
    replaced = std::exchange(slot, std::move(shared));
  });
  return id;
}

std::uint64_t register_scoped_menu_action(std::function<void()> action) {
  const std::uint64_t id = register_menu_action(std::move(action));
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  // Ties the action to the current scope, whose cleanup forgets it. Without a live scope the
  // action stays until it is forgotten explicitly.
  if (scope.is_alive()) scope.on_cleanup([id] { forget_action(id); });
  return id;
}

void forget_action(std::uint64_t id) {
  // The callback is dropped after the registry is free: its captures may reach back here.
  MenuActionFn removed;
  ACTIONS.with([&](auto& actions) {
    if (auto it = actions.find(id); it != actions.end()) {
      removed = std::move(it->second);
      actions.erase(it);
    }
  });
}

void forget_actions(std::span<const std::uint64_t> ids) {
  for (const std::uint64_t id : ids) forget_action(id);
}

// Moves the callback of one id to another and drops what the target held. If the source id has no
// callback, the target keeps its own.
void rebind_action(std::uint64_t from, std::uint64_t to) {
  if (from == 0 || to == 0 || from == to) return;
  MenuActionFn replaced;
  ACTIONS.with([&](auto& actions) {
    auto it = actions.find(from);
    if (it == actions.end()) return;
    // Taken out before the erase and stored after it, because inserting the target key could
    // invalidate the iterator.
    MenuActionFn moved = std::move(it->second);
    actions.erase(it);
    replaced = std::exchange(actions[to], std::move(moved));
  });
}

void dispatch_menu_action(std::uint64_t id) {
  const std::uint64_t resolved = toolbar::resolve_slot(id);
  // Copies the shared pointer, so the callback stays alive while it runs, even if it forgets or
  // rebinds its own id. The call itself happens outside the registry access.
  const MenuActionFn action = ACTIONS.with_shared([&](const auto& actions) -> MenuActionFn {
    auto it = actions.find(resolved);
    return it != actions.end() ? it->second : nullptr;
  });
  if (!action) {
    vesk_log::warn("vesk_core::menu",
                   "menu action {} has no handler — the build that registered it was disposed and "
                   "whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
                   "was not updated. The native side needs the NEW id.",
                   resolved);
    return;
  }
  // Batching groups the state changes the handler makes.
  vesk_reactive::batch([&] { (*action)(); });
}

void reset_menus() {
  // The standard commands keep their actions: their ids stay cached where they were made and
  // nothing would register them again.
  std::vector<std::uint64_t> kept = {windows::preferences_action_id(), windows::about_action_id(),
                                     windows::check_for_updates_action_id(),
                                     windows::new_window_action_id()};
  for (const std::uint64_t id : cached_bridge_action_ids()) kept.push_back(id);
  for (const std::uint64_t id : shortcuts::action_ids()) kept.push_back(id);
  // Collects the dropped callbacks so that they are destroyed when the function returns, not while
  // the map is being walked.
  std::vector<MenuActionFn> removed;
  ACTIONS.with([&](auto& actions) {
    for (auto it = actions.begin(); it != actions.end();) {
      if (id_in(kept, it->first)) {
        ++it;
      } else {
        removed.push_back(std::move(it->second));
        it = actions.erase(it);
      }
    }
  });
  // Model and ids are swapped for empty ones; the old values live until the end of the function,
  // outside both accesses.
  auto model = APP_MENU_MODEL.with([](auto& items) { return std::exchange(items, {}); });
  auto ids = APP_MENU_IDS.with([](auto& list) { return std::exchange(list, {}); });
}

}  // namespace vesk_core::menu
