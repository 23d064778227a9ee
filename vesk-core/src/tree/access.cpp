// Installing, removing and asking about the thread's element tree, and the catch-up that ends
// every tree access.
#include <vesk_core/image/jobs.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/tree_hook.hpp>

#include <utility>

namespace vesk_core::tree {

namespace access_detail {

void fail_no_tree() {
  vesk::fatal("vesk: no tree installed on this thread");
}

void catch_up() {
  if (PUMP_PENDING.get()) {
    PUMP_PENDING.set(false);
    pump_events();
  }
  run_deferred();
}

}  // namespace access_detail

void install_tree(std::unique_ptr<TreeOps> tree) {
  // A new tree starts without the navigation registrations of the old one.
  nav::clear_controllers();
  TREE.with([&](std::unique_ptr<TreeOps>& slot) { slot = std::move(tree); });
  vesk_reactive::install_tree_hook(
      [](vesk_reactive::FunctionRef<void(vesk_reactive::TreeAccess&)> callback) {
        with_tree([&](TreeOps& tree) { callback(tree); });
      });
  // The appearance signals follow the new tree's back end.
  note_appearance_changed();
  // The canvas export capabilities are asked once per tree.
  image::canvas_exports();
}

void uninstall_tree() {
  // Pending image jobs fail and their bitmaps are released while the tree is still here.
  image::reset();
  std::unique_ptr<TreeOps> removed;
  TREE.with([&](std::unique_ptr<TreeOps>& slot) { removed = std::move(slot); });
  removed.reset();
  vesk_reactive::install_tree_hook(nullptr);
  {
    auto dropped = EVENTS.with([](auto& queue) { return std::exchange(queue, {}); });
  }
  PUMP_PENDING.set(false);
  set_event_observer(nullptr);
  nav::clear_controllers();
  windows::reset_windows();
}

bool has_tree() {
  if (root_torn_down()) return false;
  if (TREE.is_lent()) return true;
  return TREE.with_shared([](const std::unique_ptr<TreeOps>& slot) { return slot != nullptr; });
}

bool tree_absent() {
  if (root_torn_down()) return true;
  if (TREE.is_lent_exclusively()) return false;
  return TREE.with_shared([](const std::unique_ptr<TreeOps>& slot) { return slot == nullptr; });
}

bool is_mounted() {
  return TREE.with_shared([](const std::unique_ptr<TreeOps>& slot) { return slot != nullptr; });
}

void request_pump() {
  PUMP_PENDING.set(true);
}

vesk_process::Support capability(vesk_spec::Cap cap) {
  return with_tree([&](TreeOps& tree) { return tree.capability(cap); });
}

void scroll_to(RNode node, ScrollTarget target) {
  with_tree([&](TreeOps& tree) { tree.scroll_to_target(node, target, true); });
}

}  // namespace vesk_core::tree
