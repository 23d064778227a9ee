// The record of the window that counts as focused.
#include <vesk_core/windows/focused.hpp>

namespace vesk_core::windows {

std::optional<tree::RNode> focused_window() {
  return FOCUSED_ROOT.get();
}

void set_focused_window(std::optional<tree::RNode> root) {
  FOCUSED_ROOT.set(root);
}

}  // namespace vesk_core::windows
