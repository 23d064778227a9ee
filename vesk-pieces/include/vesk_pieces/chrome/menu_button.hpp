// Menu buttons and composed menus: a push button whose menu is handed to the back end as a
// provider of lowered items and, at the same time, mounted as a composed menu (a panel of the
// framework's own rows in a transparent cover) that opens when the node receives a menu request.
// The context menus of the modifiers mount the same composed menu. Main thread only.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/menus.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/menu.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::menus {

// The element id family of composed menu rows ("vesk_menu_item:n").
extern const vesk_core::element_id::Declaration kMenuItemId;

// The width of a composed menu's panel and of its rows.
inline constexpr double kComposedMenuWidth = 220;

// Holds the scope of the menu opened last; it owns that menu's action ids.
using MenuScopeCell = std::shared_ptr<std::optional<vesk_reactive::Scope>>;

// The provider of a menu button: with `enabled` false an empty list; otherwise the previous menu's
// scope is disposed and the source's entries are lowered in a new child scope kept in `cell`.
vesk_core::tree::MenuFn menu_button_provider(MenuSource source, canvas::Reactive<bool> enabled,
                                             MenuScopeCell cell);

// Mounts a composed menu for `node` under the context's parent: a menu request to `node` asks
// `provider` for items at the request's point and, when there are some, opens the panel there in
// a transparent cover. Answers the mounted node.
vesk_core::tree::RNode mount_composed_menu(vesk_core::build::BuildCx& cx,
                                           vesk_core::tree::RNode node,
                                           const vesk_core::tree::MenuFn& provider);

// Places a full-size backdrop (first child) and, over it, the panel (second child) at its natural
// size (220 wide) at `at`, kept inside the host when the host is larger than 1 × 1.
class MenuPlace final : public vesk_core::layout::Layout {
 public:
  explicit MenuPlace(vesk_geometry::Point at) : at_(at) {}
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops,
                              std::span<const vesk_core::tree::RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const vesk_core::tree::RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops,
                                 std::span<const vesk_core::tree::RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  vesk_geometry::Point at_;
};

// The composed menu: a backdrop that closes it, the panel of rows, and where the panel opens.
struct ComposedMenuHost {
  vesk_core::build::AnyPiece backdrop;
  vesk_core::build::AnyPiece panel;
  vesk_geometry::Point at;

  vesk_core::tree::RNode build(vesk_core::build::BuildCx& cx) &&;
};

// The host for lowered items; `close` is the route signal the rows and the backdrop clear.
ComposedMenuHost composed_menu_host(const std::vector<vesk_spec::MenuItem>& items,
                                    vesk_reactive::Signal<std::optional<std::string>> close,
                                    vesk_geometry::Point at);

// Appends one piece per displayed row of `items` to `rows`; `counter` numbers the item rows across
// submenus, `indent` is the inset of the enclosing level (0 at the top).
void composed_menu_rows(const std::vector<vesk_spec::MenuItem>& items, std::uint64_t& counter,
                        const vesk_reactive::Signal<std::optional<std::string>>& close,
                        std::vector<vesk_core::build::AnyPiece>& rows, double indent);

// A push button that opens a menu.
class MenuButton : public decorators::Decorate<MenuButton> {
 public:
  MenuButton(leaves::Button button, MenuSource source, canvas::Reactive<bool> enabled = true)
      : button_(std::move(button)), source_(std::move(source)), enabled_(std::move(enabled)) {}

  // The inner button's compact look (a plain button stays plain).
  MenuButton compact() && {
    button_ = std::move(button_).compact();
    return std::move(*this);
  }

  // Builds the button with its menu; answers the button's node.
  vesk_core::tree::RNode build(vesk_core::build::BuildCx& cx) &&;

 private:
  leaves::Button button_;
  MenuSource source_;
  canvas::Reactive<bool> enabled_;
};

// The setters that reach a menu button through modifiers.
template <typename P>
concept MenuButtonBuilder = requires(P piece) {
  { std::move(piece).compact() } -> std::same_as<P>;
};

}  // namespace vesk_pieces::menus
