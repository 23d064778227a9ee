// Modifiers that reach the window's chrome: a context menu computed when it is asked for (native
// and in-window, its actions living as long as that menu), toolbar entries contributed for as
// long as the piece lives, and page search installed once the piece is built. Each answers the
// node built inside it, so modifiers applied later address the same node.
#pragma once

#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/chrome/search.hpp>
#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/decorators/operations.hpp>

#include <vesk_core/tree/menus.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/menu.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_pieces::decorators {

// The entries of a context menu for the point where it is asked for, in the coordinates of the
// view that carries the menu.
using MenuFunction =
    std::shared_ptr<const std::function<std::vector<menus::MenuEntry>(vesk_geometry::Point)>>;

// The mark of a menu content that takes the point; a content that takes nothing is marked
// `toolbar::DerivedMark`.
struct AtPointMark {};

template <typename T, typename Mark>
struct ContextMenuContent {};

template <typename F>
requires(std::invocable<F&, vesk_geometry::Point>&& std::convertible_to<
         std::invoke_result_t<F&, vesk_geometry::Point>,
         std::vector<menus::MenuEntry>>) struct ContextMenuContent<F, AtPointMark> {
  static MenuFunction into_context_menu(F f) {
    return std::make_shared<
        const std::function<std::vector<menus::MenuEntry>(vesk_geometry::Point)>>(
        [f = std::move(f)](vesk_geometry::Point point) mutable -> std::vector<menus::MenuEntry> {
          return f(point);
        });
  }
};

template <typename F>
requires(std::invocable<F&>&& std::convertible_to<
         std::invoke_result_t<F&>,
         std::vector<menus::MenuEntry>>) struct ContextMenuContent<F, toolbar::DerivedMark> {
  static MenuFunction into_context_menu(F f) {
    return std::make_shared<
        const std::function<std::vector<menus::MenuEntry>(vesk_geometry::Point)>>(
        [f = std::move(f)](vesk_geometry::Point) mutable -> std::vector<menus::MenuEntry> {
          return f();
        });
  }
};

template <typename T>
using context_menu_mark_t =
    std::conditional_t<std::is_invocable_v<std::decay_t<T>&, vesk_geometry::Point>, AtPointMark,
                       toolbar::DerivedMark>;

template <typename T>
concept IntoContextMenu = requires(T&& content) {
  {
    ContextMenuContent<std::decay_t<T>, context_menu_mark_t<T>>::into_context_menu(
        std::forward<T>(content))
    } -> std::same_as<MenuFunction>;
};

template <IntoContextMenu T>
MenuFunction into_context_menu(T&& content) {
  return ContextMenuContent<std::decay_t<T>, context_menu_mark_t<T>>::into_context_menu(
      std::forward<T>(content));
}

// Puts a layout-only host around the inside and gives the node built inside a menu computed
// anew at every request, natively and as a composed menu mounted into the host. Each request
// releases the actions of the previous menu; the last menu's actions go with the build's scope,
// and once that scope is gone a request answers no items and registers nothing. The host takes
// the node's whole-row flag; the wrap answers the node, not the host.
Wrap op_context_menu_fn(MenuFunction menu);
// The part of that wrap that runs under the host (`cx` builds into it): builds the inside, gives
// its node the menu and mounts the composed menu; answers the node.
RNode op_context_menu_fn_body(BuildStep& inside, MenuFunction menu, BuildCx& cx);
// A fixed menu: the same host, the items given to the node as they are.
Wrap op_context_menu(std::vector<vesk_spec::MenuItem> items);

// Contributes the entries to the chrome current once the inside is built (the page being built,
// else the window), shown while that page is visible, withdrawn with the build's scope.
Wrap op_toolbar(toolbar::ToolbarSource source);

// Installs the page search once everything inside has been built; adds no node.
Wrap op_searchable(nav::Search search);

}  // namespace vesk_pieces::decorators
