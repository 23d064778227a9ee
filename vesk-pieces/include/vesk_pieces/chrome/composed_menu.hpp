// The in-window (composed) form of a node's context menu, opened when the node receives a menu
// request event instead of natively. The library's own composed menu (menu_button.hpp) is
// connected from the start; another mounting may replace it, and while an empty one is connected,
// asking to mount one mounts nothing.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/tree/menus.hpp>
#include <vesk_core/tree/node.hpp>

#include <functional>
#include <optional>

namespace vesk_pieces::menus {

// Mounts, under the context's parent, the composed menu of `node`, which asks `builder` for its
// items at the point of each request; answers the mounted node.
using ComposedMenuMount =
    std::function<vesk_core::tree::RNode(vesk_core::build::BuildCx& cx, vesk_core::tree::RNode node,
                                         const vesk_core::tree::MenuFn& builder)>;

// Connects the mounting (an empty one disconnects it) and answers the one it replaces. Main
// thread only, like every build.
ComposedMenuMount set_composed_menu_mount(ComposedMenuMount mount);

// Mounts the composed menu of `node` through the connected mounting; none when nothing is
// connected.
std::optional<vesk_core::tree::RNode> mount_connected_composed_menu(
    vesk_core::build::BuildCx& cx, vesk_core::tree::RNode node,
    const vesk_core::tree::MenuFn& builder);

}  // namespace vesk_pieces::menus
