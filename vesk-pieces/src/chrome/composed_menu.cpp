// The connection point of the composed menu's mounting.
#include <vesk_pieces/chrome/composed_menu.hpp>

#include <vesk_pieces/chrome/menu_button.hpp>

#include <utility>

namespace vesk_pieces::menus {

namespace {

// The library's own composed menu until another mounting is connected.
ComposedMenuMount& connected() {
  static ComposedMenuMount mount = [](vesk_core::build::BuildCx& cx, vesk_core::tree::RNode node,
                                      const vesk_core::tree::MenuFn& builder) {
    return mount_composed_menu(cx, node, builder);
  };
  return mount;
}

}  // namespace

ComposedMenuMount set_composed_menu_mount(ComposedMenuMount mount) {
  return std::exchange(connected(), std::move(mount));
}

std::optional<vesk_core::tree::RNode> mount_connected_composed_menu(
    vesk_core::build::BuildCx& cx, vesk_core::tree::RNode node,
    const vesk_core::tree::MenuFn& builder) {
  // A copy, so that a mounting that connects another one while it runs stays alive.
  ComposedMenuMount mount = connected();
  if (!mount) return std::nullopt;
  return mount(cx, node, builder);
}

}  // namespace vesk_pieces::menus
