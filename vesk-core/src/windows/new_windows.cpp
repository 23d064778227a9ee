// New windows, window groups and tabs.
#include <vesk_core/menu.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_reactive/posting.hpp>

#include <utility>

namespace vesk_core::windows {

namespace {

// The options of a window opened on request: the launch title, limits, name and version, the
// size of the tree's root frame (else 800 by 600), and for a group its tab group.
vesk_spec::WindowOptions new_window_options(std::optional<std::string_view> group) {
  vesk_spec::WindowOptions options;
  // Drops any default title, so the title is empty when there are no launch options.
  options.title.clear();
  if (const std::optional<vesk_spec::WindowOptions> launch = launch_options()) {
    options.title = launch->title;
    options.min_size = launch->min_size;
    options.app_name = launch->app_name;
    options.version = launch->version;
  }
  const std::optional<vesk_geometry::Rect> frame =
      tree::with_tree([](tree::TreeOps& tree) { return tree.node_frame(tree.root_node()); });
  // Only the size is taken from the root frame; its position is not carried over.
  options.width = frame ? frame->size.width : 800;
  options.height = frame ? frame->size.height : 600;
  if (group) options.tabbing = vesk_spec::WindowTabbing::Group{std::string(*group)};
  return options;
}

// The first entry with this name wins. The handler is returned, not run, so the caller invokes it
// outside the access to TAB_NEW.
CommandFn tab_handler(std::string_view group) {
  return TAB_NEW.with_shared([&](const auto& handlers) -> CommandFn {
    for (const auto& [name, handler] : handlers) {
      if (name == group) return handler;
    }
    return nullptr;
  });
}

// As with tab handlers, the first builder registered under a name is the one used; an unknown name
// gives null.
ContentFn group_builder(std::string_view group) {
  return GROUP_WINDOWS.with_shared([&](const auto& builders) -> ContentFn {
    for (const auto& [name, builder] : builders) {
      if (name == group) return builder;
    }
    return nullptr;
  });
}

}  // namespace

void set_new_window(ContentFn content) {
  ContentFn replaced = NEW_WINDOW.replace(std::move(content));
  // The action is registered only once, because open_new_window reads the current builder each
  // time.
  if (NEW_WINDOW_ACTION.get() == 0) {
    NEW_WINDOW_ACTION.set(menu::register_menu_action([] { static_cast<void>(open_new_window()); }));
  }
}

void register_window_group(std::string group, ContentFn content) {
  // Entries are added at the end without a check for duplicates, so an earlier builder of the same
  // name keeps precedence.
  GROUP_WINDOWS.with([&](auto& builders) { builders.emplace_back(std::move(group), content); });
}

std::optional<WindowHandle> open_new_window() {
  ContentFn content = NEW_WINDOW.get();
  if (!content) return std::nullopt;
  // No key is passed, so each call opens another window instead of focusing an existing one.
  return open_procedure(std::nullopt, new_window_options(std::nullopt), std::move(content));
}

// Tries the group's tab handler, then its window builder, then the general new window. An empty
// result can mean that a tab handler was posted, not only that nothing could be opened.
std::optional<WindowHandle> open_new_window_for_group(std::string_view group) {
  if (tab_handler(group)) {
    vesk_reactive::on_main([name = std::string(group)] {
      // Looked up again because the handler may have been removed between posting and running.
      if (const CommandFn handler = tab_handler(name)) (*handler)();
    });
    return std::nullopt;
  }
  if (ContentFn builder = group_builder(group)) {
    return open_procedure(std::nullopt, new_window_options(group), std::move(builder));
  }
  return open_new_window();
}

void register_tab_new(std::string group, std::function<void()> handler) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
  // The name is copied here because the cleanup below still needs it.
  TAB_NEW.with([&](auto& handlers) { handlers.emplace_back(group, std::move(shared)); });
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  // Without a live scope no cleanup is attached, and the handler stays registered.
  if (!scope.is_alive()) return;
  scope.on_cleanup([group = std::move(group)] {
    // Removed entries are handed out and destroyed after the access to TAB_NEW has ended, so
    // destructors of their captures do not run inside it.
    auto removed = TAB_NEW.with([&](auto& handlers) {
      std::vector<std::pair<std::string, CommandFn>> gone;
      std::erase_if(handlers, [&](auto& entry) {
        if (entry.first != group) return false;
        gone.push_back(std::move(entry));
        return true;
      });
      return gone;
    });
  });
}

void group_windows(std::span<const WindowHandle> handles) {
  std::vector<RNode> nodes;
  for (const WindowHandle& handle : handles) nodes.push_back(handle.node());
  tree::with_tree([&](tree::TreeOps& tree) { tree.group_windows(nodes); });
}

std::vector<vesk_spec::NodeId> WindowHandle::tab_order() const {
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.window_tab_order(node_); });
}

bool native_window_tabs() {
  return tree::with_tree([](tree::TreeOps& tree) { return tree.native_window_tabs(); });
}

}  // namespace vesk_core::windows
