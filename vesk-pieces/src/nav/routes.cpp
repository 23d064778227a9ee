/*
 * Connects routes and back handling to the core navigation registry and builds the predicates that
 * tell whether a page or list is active. The route functions pass straight through to the core.
 * Gates capture the page they are created in and are evaluated later, so they must be made while
 * that page is being built. The nav_page function creates a page node and records its size for the
 * layout.
 */
#include <vesk_pieces/nav/routes.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>

#include <ostream>

namespace vesk_pieces::nav {

std::string RoutePath::to_route() const {
  return vesk_core::nav::encode_route(segments, params);
}

bool RoutePath::navigate() const {
  return vesk_core::nav::navigate(to_route());
}

std::ostream& operator<<(std::ostream& out, const RoutePath& path) {
  return out << path.to_route();
}

bool navigate(std::string_view route) {
  return vesk_core::nav::navigate(route);
}

bool nav_back() {
  return vesk_core::nav::nav_back();
}

std::optional<std::string> current_route() {
  return vesk_core::nav::current_route();
}

std::optional<std::string> route_param(std::string_view name) {
  return vesk_core::nav::route_param(name);
}

vesk_core::nav::SharedParams route_params() {
  return vesk_core::nav::route_params();
}

// Registers the handler for the life of the current scope and returns the key of a reaction that
// keeps the system's back state up to date. The handler's activity depends on the pages enclosing
// this call, captured now.
vesk_reactive::NodeKey install_back_handler(RNode node, canvas::Reactive<bool> enabled,
                                            std::shared_ptr<const std::function<bool()>> handler) {
  const NavLayer layer = NavLayer::enclosing();
  auto predicates = std::make_shared<const std::vector<Predicate>>(page_active_snapshot());
  vesk_core::nav::BackHandler record;
  record.node = node;
  record.layer = [order = layer.order] { return order ? *order : 0; };
  record.is_active = [predicates] { return all_hold(*predicates); };
  // Read without tracking, so whoever asks the record does not become dependent on the binding;
  // the reaction below does the tracking.
  record.enabled = [enabled] { return enabled.get_untracked(); };
  record.action = [handler] {
    // The result of the handler is dropped, and an empty handler is skipped.
    if (handler) (*handler)();
  };
  const vesk_core::nav::NavToken token = vesk_core::nav::register_back_handler(std::move(record));
  vesk_reactive::Scope::current().on_cleanup([token] { vesk_core::nav::unregister_nav(token); });
  return vesk_reactive::create_reaction(
      [predicates, enabled = std::move(enabled), last = std::optional<bool>()]() mutable {
        // While a page predicate fails, the binding is not read. What the predicates read is
        // tracked, so the reaction runs again when that changes and then picks up the binding.
        const bool wanted = all_hold(*predicates) && enabled.get();
        // The remembered value starts empty, so the first run always syncs; afterwards only a real
        // change does.
        if (last == wanted) return;
        vesk_reactive::untrack([] { vesk_core::nav::sync_system_back(); });
        last = wanted;
      },
      vesk_reactive::kEffectPriority);
}

void note_routed_one_of_n() {
  // The depth is captured for the cleanup, which may run when the host stack has a different
  // height and must lower the same counter it raised.
  const std::size_t depth = nav_host_depth();
  ROUTED_ONE_OF_N.with([&](auto& counts) { ++counts[depth]; });
  vesk_reactive::Scope::current().on_cleanup([depth] {
    ROUTED_ONE_OF_N.with([&](auto& counts) {
      auto found = counts.find(depth);
      if (found != counts.end() && found->second > 0) --found->second;
    });
  });
}

std::size_t routed_one_of_n_at(std::size_t depth) {
  return ROUTED_ONE_OF_N.with_shared([&](const auto& counts) -> std::size_t {
    auto found = counts.find(depth);
    // A depth nobody has noted counts as zero, without adding an entry.
    return found == counts.end() ? 0 : found->second;
  });
}

// Outside a gated page the inner predicate comes back unchanged, even if it is null. Otherwise the
// page's gate is asked first, and the inner one is not evaluated while the page is inactive.
Predicate within_page_gate(Predicate inner) {
  vesk_core::toolbar::Gate gate = vesk_core::toolbar::current_page_gate();
  if (!gate) return inner;
  return std::make_shared<const std::function<bool()>>(
      [gate = std::move(gate), inner = std::move(inner)] {
        if (!(*gate)()) return false;
        return !inner || (*inner)();
      });
}

// The tests run in order, and each signal is optional. Visible but covered in a Stack gives false;
// the same state in a Split gives true, because a split ignores covering. A list that is not
// visible is inactive in both.
Predicate list_layer_gate(
    std::optional<vesk_reactive::Signal<bool>> visible,
    std::optional<vesk_reactive::Signal<vesk_spec::props::NavPresentation>> presentation,
    std::optional<vesk_reactive::Signal<std::shared_ptr<vesk_reactive::ErasedBinding<bool>>>>
        covered) {
  return std::make_shared<const std::function<bool()>>([visible, presentation, covered] {
    if (visible) {
      const std::optional<bool> shown = visible->try_with([](bool value) { return value; });
      // A visibility signal that yields no value counts as hidden, whereas a covered signal or
      // binding that is missing counts as not covering.
      if (!shown || !*shown) return false;
    }
    if (presentation) {
      const auto current =
          presentation->try_with([](vesk_spec::props::NavPresentation value) { return value; });
      if (current && *current == vesk_spec::props::NavPresentation::Split) return true;
    }
    if (!covered) return true;
    const auto binding = covered->try_with(
        [](const std::shared_ptr<vesk_reactive::ErasedBinding<bool>>& value) { return value; });
    if (!binding || !*binding) return true;
    // The binding is read afresh at each evaluation, and a true value means that something covers
    // the list.
    return !(*binding)->erased_read();
  });
}

RNode nav_page(RNode parent, const vesk_spec::props::NavPageProps& props, PageSizes page_sizes) {
  vesk_core::build::BuildCx cx{parent};
  const RNode page = cx.native(vesk_spec::kind::kNavPage, props,
                               std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
  // The handler keeps its own share of the size map. With a null map, resizes are ignored
  // entirely.
  cx.on(page, [page, page_sizes = std::move(page_sizes)](const vesk_spec::Event& event) {
    const auto* resized = std::get_if<vesk_spec::Event::Resized>(&event);
    if (resized == nullptr || !page_sizes) return;
    auto recorded = page_sizes->find(page);
    // Skips the layout pass when the size is already recorded. The first report for a page always
    // goes through, since it has no entry yet.
    if (recorded != page_sizes->end() && recorded->second == resized->size) return;
    (*page_sizes)[page] = resized->size;
    // The size is stored before this pass, so a layout that shares the map works with the new
    // value.
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
      tree.mark_needs_measure(page);
      tree.mark_layout_dirty();
      tree.layout_if_needed();
    });
  });
  return page;
}

}  // namespace vesk_pieces::nav
