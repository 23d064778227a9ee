// Back handling: back requests through controllers, fallbacks and back handlers, the platform's
// system back command, and keeping the tree told whether that command is to be captured.
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/runtime.hpp>

#include <algorithm>
#include <utility>

namespace vesk_core::nav {

namespace {

// Ranks the registered back handlers by layer, then by how deep their node sits in the tree, then
// by newest registration, and runs the first that is active and enabled. nav_back asks the
// navigation controllers before the handlers, while system_back goes straight to the handlers.
// BACK_ARMED holds what the tree was last told about capturing the system command, and
// sync_system_back compares it with what the handlers want now, for instance after a registration
// or a system command.
constexpr std::string_view kTarget = "vesk_core::nav";

}  // namespace

NavToken register_back_handler(BackHandler handler) {
  const NavToken token = NEXT_TOKEN.get();
  NEXT_TOKEN.set(token + 1);
  auto shared = std::make_shared<BackHandler>(std::move(handler));
  BACK_HANDLERS.with([&](auto& handlers) { handlers.emplace_back(token, std::move(shared)); });
  sync_system_back();
  return token;
}

// The copied pointers keep a handler alive even if its own action unregisters it, and the
// newest-first order settles ties in the stable sort of winning_back_handler.
std::vector<SharedBackHandler> back_handlers_newest_first() {
  return BACK_HANDLERS.with_shared([](const auto& handlers) {
    std::vector<SharedBackHandler> out;
    out.reserve(handlers.size());
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) out.push_back(it->second);
    return out;
  });
}

// Counts the ancestors of the node: 0 for a node without a parent, 2 for a grandchild of such a
// node.
std::size_t tree_depth(const tree::TreeOps& tree, tree::RNode node) {
  std::size_t depth = 0;
  std::optional<tree::RNode> parent = tree.parent_of(node);
  while (parent) {
    ++depth;
    parent = tree.parent_of(*parent);
  }
  return depth;
}

// Handlers are asked in ranked order, so a disabled one falls through to the next. With (layer 0,
// depth 5) and (layer 1, depth 2) the second is tried first, because layer outweighs depth.
// Untracked, so that reading the conditions does not subscribe a surrounding reactive computation
// to them.
SharedBackHandler winning_back_handler(
    const std::vector<std::pair<std::size_t, SharedBackHandler>>& pairs) {
  return vesk_reactive::untrack([&]() -> SharedBackHandler {
    struct Ranked {
      std::uint64_t layer;
      std::size_t depth;
      SharedBackHandler handler;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(pairs.size());
    for (const auto& [depth, handler] : pairs) {
      ranked.push_back(Ranked{handler->layer(), depth, handler});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.layer != b.layer) return a.layer > b.layer;
      return a.depth > b.depth;
    });
    for (const Ranked& entry : ranked) {
      if (entry.handler->is_active() && entry.handler->enabled()) return entry.handler;
    }
    return nullptr;
  });
}

bool run_back_handler() {
  const std::vector<SharedBackHandler> handlers = back_handlers_newest_first();
  if (handlers.empty()) return false;
  std::vector<std::pair<std::size_t, SharedBackHandler>> pairs;
  pairs.reserve(handlers.size());
  for (const SharedBackHandler& handler : handlers) pairs.emplace_back(0, handler);
  // While the tree is busy the handlers are ranked by layer alone.
  static_cast<void>(tree::with_tree_if_free([&](tree::TreeOps& tree) {
    for (auto& [depth, handler] : pairs) depth = tree_depth(tree, handler->node);
  }));
  const SharedBackHandler winner = winning_back_handler(pairs);
  if (!winner) return false;
  // The tree access above has ended by now, so this function does not hold the tree while the
  // action runs.
  winner->action();
  return true;
}

bool any_back_handler_wants(const std::vector<SharedBackHandler>& handlers) {
  return vesk_reactive::untrack([&] {
    return std::any_of(handlers.begin(), handlers.end(), [](const SharedBackHandler& handler) {
      return handler->is_active() && handler->enabled();
    });
  });
}

bool nav_back() {
  if (dispatch([](NavController& controller) { return controller.back(); })) {
    maybe_notify_route_change();
    return true;
  }
  const bool handled = run_back_handler();
  maybe_notify_route_change();
  return handled;
}

void system_back() {
  if (!run_back_handler()) {
    vesk_log::debug(kTarget, "vesk: system back with no enabled handler; releasing it");
    // Claiming true makes sync_system_back see a difference when no handler wants the command, so
    // false is sent to the tree even if BACK_ARMED was false already.
    BACK_ARMED.set(true);
  }
  sync_system_back();
}

void sync_system_back() {
  const bool wants = any_back_handler_wants(back_handlers_newest_first());
  if (wants == BACK_ARMED.get()) return;
  if (tree::TREE.is_lent()) {
    // Runs again as soon as the tree is free.
    tree::run_posted_or_defer([] { sync_system_back(); });
    return;
  }
  // Returning before BACK_ARMED changes keeps the difference, so a later call made once a tree
  // exists still sends it.
  if (!tree::has_tree()) return;
  // Recorded first: the access below catches up on pending events, whose pump ends by
  // synchronising again.
  BACK_ARMED.set(wants);
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_system_back(wants); });
}

void plug_into(tree::EventRoutes& routes) {
  routes.system_back = [] { system_back(); };
  routes.route_change = [] { maybe_notify_route_change(); };
  routes.sync_system_back = [] { sync_system_back(); };
}

}  // namespace vesk_core::nav
