/*
 * Carries changes from navigation hosts to the native tree and host requests back. A stack node
 * shares its page size map with its layout, and drop_pushed_page takes a page out of that map, the
 * tree and the list of back actions together. Requests arriving on the host node either navigate
 * to a route or run the newest back action.
 */
#include <vesk_pieces/nav/pages.hpp>

#include <vesk_core/layout/pages.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>

#include <memory>
#include <utility>

namespace vesk_pieces::nav {

using vesk_core::tree::TreeOps;
using vesk_spec::props::NavPatch;

void send_nav_patch(RNode node, NavPatch patch) {
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.patch(node, std::move(patch), false); });
}

void relayout_now() {
  vesk_core::tree::with_tree([](TreeOps& tree) {
    tree.mark_layout_dirty();
    tree.layout_if_needed();
  });
}

bool node_alive(RNode node) {
  return vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_exists(node); });
}

RNode stack_nav_node(vesk_core::build::BuildCx& cx, const std::string& title,
                     PageSizes page_sizes) {
  vesk_spec::props::NavProps props;
  props.title = title;
  props.presentation = vesk_spec::props::NavPresentation::Stack;
  return cx.native(vesk_spec::kind::kNav, props,
                   std::make_shared<vesk_core::layout::NavLayout>(
                       vesk_core::layout::NavLayout::stack(std::move(page_sizes))),
                   vesk_core::layout::LayoutFlex{}, false);
}

// The native_pops count holds pops the native side has already made. With 1 the count falls to 0
// and no patch is sent; with 0 a Pop patch is sent, so a page is never popped twice. The page must
// be the top one, since the last back action is removed with it. When dispose is false, the scope
// stays with the caller.
void drop_pushed_page(const NavHostCx& host, std::uint64_t& native_pops, vesk_reactive::Scope scope,
                      RNode page, bool dispose) {
  if (dispose) scope.dispose();
  if (native_pops > 0) {
    --native_pops;
  } else {
    send_nav_patch(host.node, NavPatch(NavPatch::Pop{}));
  }
  if (host.page_sizes) host.page_sizes->erase(page);
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.remove_subtree(page); });
  if (host.back_actions && !host.back_actions->empty()) host.back_actions->pop_back();
}

void handle_host_requests(vesk_core::build::BuildCx& cx, const NavHostCx& host) {
  // The lambda holds the shared list, not a copy of its contents, so it sees actions added after
  // this call.
  cx.on(host.node, [actions = host.back_actions](const vesk_spec::Event& event) {
    if (const auto* route = std::get_if<vesk_spec::Event::RouteRequested>(&event)) {
      vesk_core::nav::navigate(route->route);
      return;
    }
    const auto* back = std::get_if<vesk_spec::Event::BackRequested>(&event);
    if (back == nullptr || !actions || actions->empty()) return;
    // A copy: the action removes itself from the list.
    const BackAction top = actions->back();
    if (top) (*top)(back->flag);
  });
}

}  // namespace vesk_pieces::nav
