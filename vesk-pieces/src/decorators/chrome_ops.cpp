// Context menus, toolbar contributions and page search as wraps around a piece's build.
#include <vesk_pieces/decorators/chrome_ops.hpp>

#include <vesk_pieces/chrome/composed_menu.hpp>
#include <vesk_pieces/decorators/layout_ops.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>

#include <optional>
#include <utility>

namespace vesk_pieces::decorators {

namespace {

using vesk_core::tree::TreeOps;
using vesk_reactive::Scope;

// What one built context menu keeps between requests: the scope that owns the actions of the
// menu built last, and whether the piece's build scope is gone (then no menu is built again).
struct MenuSlot {
  std::optional<Scope> last;
  bool closed = false;
};

void dispose_last(MenuSlot& slot) {
  // Taken out first: disposing runs clean-ups that must find the slot settled.
  if (std::optional<Scope> previous = std::exchange(slot.last, std::nullopt)) previous->dispose();
}

std::vector<vesk_spec::MenuItem> lower_scoped(const std::vector<menus::MenuEntry>& entries) {
  return menus::lower_menu_with(entries, [](menus::Action action) {
    return vesk_core::menu::register_scoped_menu_action([action] { (*action)(); });
  });
}

// The builder the tree, the back end and the composed menu share.
vesk_core::tree::MenuFn menu_builder(std::shared_ptr<MenuSlot> slot, MenuFunction menu) {
  return [slot = std::move(slot),
          menu = std::move(menu)](vesk_geometry::Point point) -> std::vector<vesk_spec::MenuItem> {
    if (slot->closed) return {};
    dispose_last(*slot);
    const Scope fresh = Scope::child();
    // Untracked: a request made while a reaction runs must not subscribe it to the entries.
    std::vector<vesk_spec::MenuItem> items = fresh.enter(
        [&] { return vesk_reactive::untrack([&] { return lower_scoped((*menu)(point)); }); });
    if (slot->closed) {
      // The piece went away while its menu was being computed: nothing would release this one.
      fresh.dispose();
      return {};
    }
    // A request made from inside the menu function left its own scope here; it is replaced.
    if (std::optional<Scope> stale = std::exchange(slot->last, fresh)) stale->dispose();
    return items;
  };
}

// A layout-only host of the overlay kind under the context's parent.
RNode menu_host(BuildCx& cx) {
  return cx.layout_only(std::make_shared<OverlayHost>(), vesk_core::layout::LayoutFlex{}, false);
}

void forward_whole_row(RNode host, RNode node) {
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.forward_whole_row(host, node); });
}

// A wrap that runs the inside, then `act(node)`, and answers the same node.
template <typename Act>
Wrap after_inside(Act act) {
  return [act = std::move(act)](BuildStep inside) mutable -> BuildStep {
    return [act = std::move(act), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode node = run_step(inside, cx);
      act(node);
      return node;
    };
  };
}

}  // namespace

RNode op_context_menu_fn_body(BuildStep& inside, MenuFunction menu, BuildCx& cx) {
  const RNode node = run_step(inside, cx);
  auto slot = std::make_shared<MenuSlot>();
  const Scope build = Scope::current();
  if (build.is_alive()) {
    build.on_cleanup([slot] {
      slot->closed = true;
      dispose_last(*slot);
    });
  } else {
    slot->closed = true;  // built under a scope already gone: its clean-up would never run
  }
  const vesk_core::tree::MenuFn builder = menu_builder(slot, std::move(menu));
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_context_menu_fn(node, builder); });
  menus::mount_connected_composed_menu(cx, node, builder);
  return node;
}

Wrap op_context_menu_fn(MenuFunction menu) {
  return [menu = std::move(menu)](BuildStep inside) mutable -> BuildStep {
    return [menu = std::move(menu), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode host = menu_host(cx);
      BuildCx under_host{host};
      const RNode node = op_context_menu_fn_body(inside, std::move(menu), under_host);
      forward_whole_row(host, node);
      return node;
    };
  };
}

Wrap op_context_menu(std::vector<vesk_spec::MenuItem> items) {
  return [items = std::move(items)](BuildStep inside) mutable -> BuildStep {
    return [items = std::move(items), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode host = menu_host(cx);
      BuildCx under_host{host};
      const RNode node = run_step(inside, under_host);
      vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_context_menu(node, items); });
      forward_whole_row(host, node);
      return node;
    };
  };
}

Wrap op_toolbar(toolbar::ToolbarSource source) {
  return after_inside([source = std::move(source)](RNode) mutable {
    toolbar::contribute(vesk_core::toolbar::current_chrome(), std::move(source));
  });
}

Wrap op_searchable(nav::Search search) {
  return after_inside(
      [search = std::move(search)](RNode) mutable { nav::install_page_search(std::move(search)); });
}

}  // namespace vesk_pieces::decorators
