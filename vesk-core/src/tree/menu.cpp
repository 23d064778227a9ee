// Menu actions registered under ids and fired by menu-action events.
#include <vesk_core/menu.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>

#include <utility>

namespace vesk_core::menu {

// Keeps menu callbacks under increasing numbers, so that a menu event only has to carry an id.
// Dispatch looks the callback up and runs it inside a reactive batch. Callbacks are run and
// destroyed after the access to ACTIONS has ended, so they may register or forget actions
// themselves.
std::uint64_t register_menu_action(std::function<void()> action) {
  const std::uint64_t id = NEXT_ID.get();
  NEXT_ID.set(id + 1);
  auto shared = std::make_shared<const std::function<void()>>(std::move(action));
  ACTIONS.with([&](auto& actions) { actions[id] = std::move(shared); });
  return id;
}

void forget_action(std::uint64_t id) {
  MenuActionFn removed;
  ACTIONS.with([&](auto& actions) {
    if (auto it = actions.find(id); it != actions.end()) {
      removed = std::move(it->second);
      actions.erase(it);
    }
  });
}

void dispatch_menu_action(std::uint64_t id) {
  // The copied pointer keeps the function alive even if it forgets its own id while running.
  const MenuActionFn action = ACTIONS.with_shared([&](const auto& actions) -> MenuActionFn {
    auto it = actions.find(id);
    return it != actions.end() ? it->second : nullptr;
  });
  if (!action) {
    vesk_log::warn("vesk_core::menu",
                   "menu action {} has no handler — the build that registered it was disposed and "
                   "whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
                   "was not updated. The native side needs the NEW id.",
                   id);
    return;
  }
  vesk_reactive::batch([&] { (*action)(); });
}

void reset_menus() {
  // NEXT_ID is left as it is, so this reset does not make old ids available again.
  auto removed = ACTIONS.with([](auto& actions) { return std::exchange(actions, {}); });
}

}  // namespace vesk_core::menu
