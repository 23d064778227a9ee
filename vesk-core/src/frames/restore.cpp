// Restoring a remembered frame when a window opens, against the monitors the back end reports.
#include <vesk_core/frames.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/registry.hpp>

#include <utility>

namespace vesk_core::windows {

// When the back end reports no monitors, one made from the root node's frame stands in, so the
// list is not empty. Without a root frame its size is 0 by 0, and on_screen then finds no overlap.
std::vector<vesk_spec::Monitor> monitors() {
  std::vector<vesk_spec::Monitor> reported =
      tree::with_tree([](tree::TreeOps& tree) { return tree.monitors(); });
  if (!reported.empty()) return reported;
  const vesk_geometry::Size size = tree::with_tree([](tree::TreeOps& tree) {
    const auto frame = tree.node_frame(tree.root_node());
    return frame ? frame->size : vesk_geometry::Size{0, 0};
  });
  const vesk_geometry::Rect whole{{0, 0}, size};
  return {vesk_spec::Monitor{"0", "", whole, whole, 1.0}};
}

void remember_frame(WindowHandle window, std::string key) {
  bool registered = false;
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (WindowRecord& record : records) {
      if (record.handle == window) {
        // The key is recorded before loading, so the window is tied to its name even when nothing
        // has been remembered yet.
        record.frame_name = key;
        registered = true;
        break;
      }
    }
  });
  const std::optional<frames::RememberedFrame> remembered = frames::load(key);
  if (!remembered) return;
  std::vector<vesk_geometry::Rect> visible;
  for (const vesk_spec::Monitor& monitor : monitors()) visible.push_back(monitor.visible_frame);
  const bool on_screen = frames::on_screen(remembered->rect, visible);
  // The remembered size is applied in both cases; just the position depends on the monitors. This
  // runs after WINDOWS.with has returned, not inside it.
  if (registered && window.is_native()) {
    // Off screen the window keeps the position the system chose.
    window.set_frame(on_screen ? std::optional(remembered->rect.origin) : std::nullopt,
                     remembered->rect.size);
  }
  if (remembered->maximized) window.set_state(WindowState::Maximized);
}

}  // namespace vesk_core::windows
