/*
 * Gives a button its menu in two ways, through the tree's button menu and as a panel composed of
 * pieces. MenuButton::build makes one provider from the menu source and hands it to both. On a
 * menu request the handler in mount_composed_menu asks the provider for items, leaves them with
 * the point in a shared Pending and then sets the route, from which the cover builds the panel. A
 * tap on a usable row clears the route and dispatches the action. The lowered items belong to a
 * scope kept in a shared cell, which is disposed when an enabled button is asked again or when the
 * building scope is cleaned up.
 */
#include <vesk_pieces/chrome/menu_button.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/decorators/layout_ops.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/nav/cover.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/paint.hpp>

#include <algorithm>

namespace vesk_pieces::menus {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_core::tree::TreeOps;
using vesk_geometry::Insets;
using vesk_geometry::Point;
using vesk_reactive::Scope;
using vesk_reactive::Signal;
using RouteSignal = Signal<std::optional<std::string>>;

namespace {

constexpr vesk_geometry::Color kClear{0, 0, 0, 0};

// The pending request of a mounted composed menu.
struct Pending {
  // Written by the event handler and read by the cover's builder, which share it; valid once the
  // route has been set.
  std::vector<vesk_spec::MenuItem> items;
  Point at;
};

// The cell is emptied before the scope is disposed, so a cleanup that comes back to the cell finds
// nothing to dispose twice. The copy is needed because the reset destroys the scope handle in the
// cell.
void dispose_held(const MenuScopeCell& cell) {
  if (!cell || !*cell) return;
  const Scope held = **cell;
  cell->reset();
  held.dispose();
}

// Sets the element id text on the built node.
decorators::NodeOp set_id_text(std::string id) {
  return [id = std::move(id)](RNode node) {
    vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_id(node, id); });
  };
}

// A row label of the panel: padded, inset on both sides and 220 wide.
decorators::Decorated<leaves::Label> row_label(std::string text, double inset) {
  return leaves::label(std::move(text))
      .decorated()
      .padding(Insets{5, inset, 5, inset})
      .width(kComposedMenuWidth);
}

}  // namespace

// The provider builds the menu anew for each request and keeps the scope of the latest items in
// the cell. The cell pointer must not be null, since it is written through after the lowering.
vesk_core::tree::MenuFn menu_button_provider(MenuSource source, canvas::Reactive<bool> enabled,
                                             MenuScopeCell cell) {
  return vesk_core::tree::MenuFn(
      [source = std::move(source), enabled = std::move(enabled),
       cell = std::move(cell)](Point) -> std::vector<vesk_spec::MenuItem> {
        // Read untracked at the time of the request. A disabled button answers no items and leaves
        // the held scope as it is.
        if (!enabled.get_untracked()) return {};
        // The previous scope lives until this point and not just until its menu closes, because a
        // tapped row clears the route first and dispatches its action afterwards.
        dispose_held(cell);
        const Scope scope = Scope::create_child(Scope::current());
        std::vector<vesk_spec::MenuItem> items =
            scope.enter([&] { return lower_menu_scoped(source.entries()); });
        *cell = scope;
        return items;
      });
}

// Listens for menu requests on the node and puts the cover under the context's parent. Nothing of
// the panel is built before the first request that brings items.
RNode mount_composed_menu(BuildCx& cx, RNode node, const vesk_core::tree::MenuFn& provider) {
  const Signal<bool> mounted(false);
  const RouteSignal route(std::nullopt);
  auto pending = std::make_shared<Pending>();
  cx.on(node, [provider, mounted, route, pending](const vesk_spec::Event& event) {
    const auto* request = std::get_if<vesk_spec::Event::MenuRequested>(&event);
    if (request == nullptr || !provider) return;
    // The request names one point: where the items are asked for and where the panel opens.
    std::vector<vesk_spec::MenuItem> items = provider(request->rect.origin);
    // An empty menu changes nothing, so no empty panel opens.
    if (items.empty()) return;
    // The items and the point must be in place before the signals are set, because the builder
    // that the route sets off reads them.
    pending->items = std::move(items);
    pending->at = request->rect.origin;
    // Nothing here sets this back to false: the cover is built at the first request and stays, and
    // later openings and closings go through the route alone.
    mounted.set_if_changed(true);
    route.set(std::string("menu"));
  });
  auto piece = structure::when([mounted] { return mounted.get(); },
                               [route, pending] {
                                 return nav::cover(route,
                                                   [route, pending](const std::string&) {
                                                     return composed_menu_host(pending->items,
                                                                               route, pending->at);
                                                   })
                                     .background([](const std::string&) { return kClear; });
                               });
  return std::move(piece).build(cx);
}

// Takes all the space proposed, so that the backdrop can cover it; a side without a proposal
// counts as 0.
vesk_geometry::Size MenuPlace::measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                       const vesk_core::layout::SizeProposal& proposal) {
  return vesk_geometry::Size{proposal.width.value_or(0), proposal.height.value_or(0)};
}

// Expects the backdrop as the first child and the panel as the second, the order in which
// ComposedMenuHost::build adds them.
void MenuPlace::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                      const vesk_geometry::Rect& bounds) {
  if (children.empty()) return;
  const double width = bounds.size.width;
  const double height = bounds.size.height;
  ops.measure_child(children[0], vesk_core::layout::SizeProposal{width, height});
  // The backdrop gets the full size whatever it measured, so a tap beside the panel lands on it.
  // Positions count from (0, 0) and not from the origin of the bounds.
  ops.place_child(children[0], vesk_geometry::Rect{{0, 0}, {width, height}});
  if (children.size() < 2) return;
  // Only the width is proposed; the height is left open for the rows to decide.
  const vesk_geometry::Size panel =
      ops.measure_child(children[1], vesk_core::layout::SizeProposal{kComposedMenuWidth, {}});
  double x = at_.x;
  double y = at_.y;
  // Pushes the panel back inside: with a width of 300, a panel 220 wide asked for at x = 250 lands
  // at 80. If the panel is the larger one the difference is negative and the outer bound puts it
  // at 0. Bounds of 1 or less have no room to fit into, so the requested point is kept.
  if (width > 1 && height > 1) {
    x = std::max(0.0, std::min(at_.x, width - panel.width));
    y = std::max(0.0, std::min(at_.y, height - panel.height));
  }
  ops.place_child(children[1], vesk_geometry::Rect{{x, y}, panel});
}

std::optional<double> MenuPlace::baseline(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                          vesk_geometry::Size) {
  return std::nullopt;
}

RNode ComposedMenuHost::build(BuildCx& cx) && {
  const RNode node =
      cx.layout_only(std::make_shared<MenuPlace>(at), vesk_core::layout::LayoutFlex{}, false);
  // Both pieces are built under the new node, the backdrop first, because MenuPlace tells them
  // apart by index.
  BuildCx under{node};
  static_cast<void>(std::move(backdrop).build(under));
  static_cast<void>(std::move(panel).build(under));
  return node;
}

// The item counter starts at 0 for each panel, so the same menu gets the same generated ids at
// every opening.
ComposedMenuHost composed_menu_host(const std::vector<vesk_spec::MenuItem>& items,
                                    RouteSignal close, Point at) {
  std::vector<AnyPiece> rows;
  std::uint64_t counter = 0;
  composed_menu_rows(items, counter, close, rows, 0);
  AnyPiece panel = decorators::Decorated(containers::column(std::move(rows)))
                       .padding(Insets{5, 0, 5, 0})
                       .background(canvas::Reactive<vesk_spec::Paint>::computed([] {
                         // Worked out inside a computed paint, so the shade comes from the dark
                         // mode at evaluation and is not fixed when the panel is built.
                         const double shade = vesk_core::dark_mode() ? 0.22 : 0.97;
                         const double blue = vesk_core::dark_mode() ? 0.24 : 0.97;
                         return vesk_spec::Paint(
                             vesk_spec::ink::Ink(vesk_geometry::Color{shade, shade, blue, 1}));
                       }))
                       .corner_radius(8.0)
                       .any();
  // An invisible spacer whose tap clears the route, which closes the menu without running an
  // action.
  AnyPiece backdrop = decorators::Decorated(leaves::spacer())
                          .background(kClear)
                          .on_tap([close] { close.set(std::nullopt); })
                          .any();
  return ComposedMenuHost{std::move(backdrop), std::move(panel), at};
}

// Flattens the menu into one list of rows, depth first; submenus do not open but appear in place,
// indented below their title.
void composed_menu_rows(const std::vector<vesk_spec::MenuItem>& items, std::uint64_t& counter,
                        const RouteSignal& close, std::vector<AnyPiece>& rows, double indent) {
  // Rows of the top level are inset by 12, those of a submenu by 24, and each further level adds
  // 12.
  const double inset = indent + 12;
  for (const vesk_spec::MenuItem& entry : items) {
    if (std::holds_alternative<vesk_spec::MenuItem::Separator>(entry)) {
      rows.push_back(decorators::Decorated(leaves::divider()).padding(Insets{4, 0, 4, 0}).any());
      continue;
    }
    if (const auto* submenu = std::get_if<vesk_spec::MenuItem::Submenu>(&entry)) {
      // The title is a dimmed heading without a tap handler, and it uses up no item number.
      rows.push_back(row_label(submenu->title, inset).opacity(0.55).any());
      composed_menu_rows(submenu->items, counter, close, rows, inset);
      continue;
    }
    const auto& item = std::get<vesk_spec::MenuItem::Item>(entry);
    // The counter is shared by reference with the nested calls, so numbers do not repeat within a
    // panel. An item with its own id uses one up too: for an item with an id, a plain one and a
    // submenu holding another plain one, the plain ones get 1 and 2.
    const std::uint64_t n = counter++;
    std::string text = item.title;
    // An item without a marked state gets no prefix. An unmarked one gets two en spaces in place
    // of the check mark and its space, which keeps its title roughly in line with marked ones.
    if (item.marked) text = (*item.marked ? "\u2713\u2002" : "\u2002\u2002") + text;
    std::string id =
        item.id ? *item.id
                : std::string(vesk_core::element_id::ElementId::with_key(kMenuItemId, n).text());
    auto row = row_label(std::move(text), inset);
    // An action of 0 counts as none: such a row is dimmed and takes no tap even when the item is
    // enabled.
    if (item.enabled && item.action != 0) {
      row = std::move(row).background(kClear).on_tap([close, action = item.action] {
        // The route is cleared before the dispatch, so the action runs after the menu has been
        // told to close.
        close.set(std::nullopt);
        vesk_core::menu::dispatch_menu_action(action);
      });
    } else {
      row = std::move(row).opacity(0.45);
    }
    rows.push_back(std::move(row).push_node(set_id_text(std::move(id))).any());
  }
}

// The host holds the button and the composed menu side by side, but the button is the node
// answered, so what a caller applies to the result reaches the button.
RNode MenuButton::build(BuildCx& cx) && {
  const RNode host = cx.layout_only(std::make_shared<decorators::OverlayHost>(),
                                    vesk_core::layout::LayoutFlex{}, false);
  BuildCx under{host};
  const RNode button = std::move(button_).build(under);
  auto cell = std::make_shared<std::optional<Scope>>();
  // Disposes the scope of the last items together with the scope that built the button; without it
  // the latest scope would wait for a next request.
  Scope::current().on_cleanup([cell] { dispose_held(cell); });
  const vesk_core::tree::MenuFn provider =
      menu_button_provider(std::move(source_), std::move(enabled_), cell);
  // The tree and the composed menu receive the same provider and with it the same cell, so a
  // request through one disposes the items last given to the other.
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_button_menu(button, provider); });
  mount_composed_menu(under, button, provider);
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.forward_whole_row(host, button); });
  return button;
}

}  // namespace vesk_pieces::menus
