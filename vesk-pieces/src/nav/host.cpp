/*
 * Keeps the state that navigation hosts, pages and covers share while a tree is built and
 * afterwards. Building code looks up the innermost host, layer and page frame, and copies what it
 * needs, since those stacks describe only the current point of the build. Route surfaces
 * registered here combine such a copy with a live layer number, and leave the registry when their
 * scope is cleaned up.
 */
#include <vesk_pieces/nav/host.hpp>

#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/list_props.hpp>

#include <algorithm>

namespace vesk_pieces::nav {

using vesk_spec::props::NavPatch;

NavHostCx NavHostCx::make(RNode node, PageSizes page_sizes) {
  // Copies of a NavHostCx share the map, the action list and the counters through pointers, so a
  // change made through one copy shows in the others.
  if (!page_sizes) page_sizes = std::make_shared<PageSizes::element_type>();
  return NavHostCx{node, std::move(page_sizes), std::make_shared<std::vector<BackAction>>(),
                   std::make_shared<bool>(false), std::make_shared<std::uint64_t>(0)};
}

// Counts the requests for a guard and patches the node only when the count leaves or reaches zero.
// Votes on, on, off, off run 1, 2, 1, 0 and send Guard true at the first and Guard false at the
// last. An off vote at zero stays at zero instead of wrapping round.
void NavHostCx::vote_guard(bool on) const {
  const std::uint64_t before = *guard_votes;
  const std::uint64_t after = on ? before + 1 : (before == 0 ? 0 : before - 1);
  *guard_votes = after;
  if ((before == 0) == (after == 0)) return;
  // The access catches up on pending events and deferred closures once the patch is sent.
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
    tree.patch(node, NavPatch(NavPatch::Guard{after != 0}), false);
  });
}

NavLayer NavLayer::fresh() {
  return NavLayer{std::make_shared<std::uint64_t>(0), 0};
}

NavLayer NavLayer::enclosing() {
  // Must run inside the scope whose layer is wanted. Outside any cover the result is a new layer
  // with number 0 and base depth 0.
  if (auto layer = vesk_reactive::Scope::current().use_context<NavLayer>()) return *layer;
  return fresh();
}

std::optional<NavHostCx> current_nav_host() {
  return NAV_HOST_CX.with_shared([](const auto& hosts) -> std::optional<NavHostCx> {
    if (hosts.empty()) return std::nullopt;
    return hosts.back();
  });
}

std::size_t nav_host_depth() {
  return NAV_HOST_CX.with_shared([](const auto& hosts) { return hosts.size(); });
}

// Returns a copy, so the predicates of the pages around this point can still be asked after the
// build has left those pages.
std::vector<Predicate> page_active_snapshot() {
  return NAV_PAGE_ACTIVE.with_shared([](const auto& predicates) { return predicates; });
}

// An empty predicate counts as holding, and so does an empty list.
bool all_hold(const std::vector<Predicate>& predicates) {
  return std::all_of(predicates.begin(), predicates.end(),
                     [](const Predicate& predicate) { return !predicate || (*predicate)(); });
}

// Numbers rise by one with each call, so a cover presented later gets a higher layer than one
// presented before it.
std::uint64_t take_cover_layer() {
  const std::uint64_t layer = NEXT_COVER_LAYER.get();
  NEXT_COVER_LAYER.set(layer + 1);
  return layer;
}

vesk_core::nav::NavToken register_route_surface_in_layer(
    const NavLayer& layer, std::function<bool(std::string_view)> reset, std::function<bool()> back,
    std::function<std::string()> key, std::function<bool(std::string_view)> push,
    std::function<std::vector<std::string>()> segments, Predicate also_active) {
  // Depth and predicates are taken now, because the stacks they come from will have changed by the
  // time the controller is asked.
  const std::size_t depth = nav_host_depth();
  auto predicates = std::make_shared<const std::vector<Predicate>>(page_active_snapshot());
  vesk_core::nav::NavController controller;
  controller.navigate_to = std::move(reset);
  controller.back = std::move(back);
  controller.key = std::move(key);
  controller.push = std::move(push);
  controller.segments = std::move(segments);
  // Read through the shared cell at each call, so presenting or dismissing a cover moves its
  // surfaces between layers without registering them again.
  controller.layer = [order = layer.order] { return order ? *order : 0; };
  controller.is_active = [predicates, also_active = std::move(also_active)] {
    return all_hold(*predicates) && (!also_active || (*also_active)());
  };
  // A host depth of 2 inside a cover with base depth 1 gives order 3.
  controller.order = static_cast<std::size_t>(layer.base_depth) + depth;
  const vesk_core::nav::NavToken token = vesk_core::nav::register_nav(std::move(controller));
  // Ties the registration to the current scope, so callers must be in the scope that owns the
  // surface.
  vesk_reactive::Scope::current().on_cleanup([token] { vesk_core::nav::unregister_nav(token); });
  return token;
}

PageContext PageContext::current() {
  auto frame = vesk_core::toolbar::PAGE_STACK.with_shared(
      [](const auto& frames) -> std::optional<vesk_core::toolbar::PageFrame> {
        if (frames.empty()) return std::nullopt;
        return frames.back();
      });
  if (frame) return PageContext{frame->window, frame->gate, frame->page, frame->column};
  // With no page on the stack the context has no page id, and enter then builds its piece
  // directly.
  return PageContext{vesk_core::toolbar::window_being_built(), nullptr, std::nullopt, 0};
}

vesk_core::build::AnyPiece PageContext::enter(std::shared_ptr<std::optional<PageContext>> cell,
                                              vesk_core::build::AnyPiece piece) {
  return vesk_core::build::AnyPiece(vesk_core::build::PieceFn{
      [cell = std::move(cell), piece = std::move(piece)](vesk_core::build::BuildCx& cx) mutable {
        // The cell is read when the piece is built, not when enter is called, so the caller can
        // fill it in between.
        std::optional<PageContext> context = cell ? *cell : std::nullopt;
        if (context && context->page) {
          return vesk_core::toolbar::with_page_in(*context->page, context->window, context->gate,
                                                  context->column,
                                                  [&] { return std::move(piece).build(cx); });
        }
        return std::move(piece).build(cx);
      }});
}

}  // namespace vesk_pieces::nav
