// The thread's hook into the element tree.
#include <vesk_reactive/tree_hook.hpp>

#include <vesk_log/fatal.hpp>

#include <memory>

namespace vesk_reactive {

namespace {
thread_local std::shared_ptr<TreeHook> t_tree_hook;
}  // namespace

void install_tree_hook(TreeHook hook) {
  std::shared_ptr<TreeHook> fresh;
  if (hook) fresh = std::make_shared<TreeHook>(std::move(hook));
  t_tree_hook.swap(fresh);
}

bool has_tree_hook() {
  return t_tree_hook != nullptr;
}

void with_tree(FunctionRef<void(TreeAccess&)> callback) {
  // Held for the call, so that a hook replaced from inside the callback stays alive until then.
  const std::shared_ptr<TreeHook> hook = t_tree_hook;
  if (!hook) vesk::fatal("vesk: no tree installed on this thread");
  (*hook)(callback);
}

}  // namespace vesk_reactive
