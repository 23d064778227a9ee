// The gated detail column: a content half and a detail page that exists only while a boolean
// gate reads true, pushed as a navigation page when the gate opens and popped when it closes.
// Nested, the column is a "vesk.nav" of its own with the content as its root page; merged, the
// content is built in place and the detail pushed onto the enclosing host. Main thread only.
#pragma once

#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/nav/host.hpp>
#include <vesk_pieces/nav/items.hpp>
#include <vesk_pieces/nav/pages.hpp>
#include <vesk_pieces/nav/routes.hpp>
#include <vesk_pieces/sources/text_source.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/toolbar/building.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/window.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// What the selector hands to the column for one key. Copies share the content, the items, the
// host's cells and the gate.
template <RouteKey K>
struct GatedDetail {
  std::string title;
  std::vector<vesk_pieces::toolbar::ToolbarSource> toolbar;
  K key;
  std::optional<sources::TextSource> item_title;
  std::optional<sources::TextSource> detail_title;  // also titles the host while open
  vesk_reactive::AnyBinding<bool> gate;             // the detail exists while it reads true
  std::shared_ptr<const std::function<vesk_core::build::AnyPiece()>> content;
  std::shared_ptr<SelItems<K>> items;
  NavHostCx host;
};

namespace gated_parts {

// The content gate of the column: true while the gate reads false, and the enclosing page's gate.
Predicate gated_content_gate(const vesk_reactive::AnyBinding<bool>& gate);
// The content, grown along both axes, built under the context's parent.
RNode build_grown(vesk_core::build::BuildCx& cx, vesk_core::build::AnyPiece piece);

}  // namespace gated_parts

// Wires the gate, the host title and the route surface of `detail` onto `host`; released with the
// current scope (an open detail is closed then, or only disposed when the host's node is gone).
template <RouteKey K>
void wire_gated_detail(const GatedDetail<K>& detail, const NavHostCx& host) {
  using vesk_reactive::Scope;
  using vesk_spec::props::NavPatch;
  struct Layer {
    Scope scope;
    RNode page;
  };
  struct State {
    std::optional<Layer> current;
    std::uint64_t native_pops = 0;
    BackAction on_popped;
    Scope owner;
    NavHostCx host;
  };
  auto state = std::make_shared<State>();
  state->owner = Scope::current();
  state->host = host;
  const vesk_reactive::AnyBinding<bool> gate = detail.gate;
  std::weak_ptr<State> weak = state;
  state->on_popped = std::make_shared<const std::function<void(bool)>>([weak, gate](bool flag) {
    if (flag) {
      if (auto alive = weak.lock()) ++alive->native_pops;
    }
    gate.set(false);
  });

  auto close = [](State& held) {
    if (!held.current) return;
    Layer layer = std::move(*held.current);
    held.current.reset();
    drop_pushed_page(held.host, held.native_pops, layer.scope, layer.page, true);
    relayout_now();
  };
  auto open = [detail](State& held) {
    if (held.current) return;
    vesk_spec::props::NavPageProps props;
    props.title = detail.detail_title ? detail.detail_title->initial() : detail.title;
    const std::string route = route_key(detail.key);
    props.immersive = vesk_reactive::untrack([&] { return detail.items->immersive_of(route); });
    const RNode page = nav_page(held.host.node, props, held.host.page_sizes);
    held.host.back_actions->push_back(held.on_popped);
    const Scope scope = Scope::create_child(held.owner);
    scope.enter([&] {
      with_nav_host(held.host, [&] {
        vesk_core::toolbar::with_page(page, [&] {
          vesk_core::build::BuildCx under{page};
          static_cast<void>(gated_parts::build_grown(under, detail.items->build_page(detail.key)));
        });
      });
    });
    send_nav_patch(held.host.node, NavPatch(NavPatch::Push{props.title, props.immersive}));
    relayout_now();
    held.current = Layer{scope, page};
  };

  vesk_reactive::create_reaction(
      [state, gate, open, close, applied = std::optional<bool>()]() mutable {
        const bool value = gate.get();
        if (applied == value) return;
        applied = value;
        vesk_reactive::untrack([&] {
          if (value) {
            open(*state);
          } else {
            close(*state);
          }
        });
      },
      vesk_reactive::kBindPriority);

  auto host_title = [gate, detail_title = detail.detail_title, item_title = detail.item_title,
                     title = detail.title] {
    if (detail_title && gate.get()) return detail_title->resolve();
    if (item_title) return item_title->resolve();
    return title;
  };
  std::string first_title = vesk_reactive::untrack(host_title);
  vesk_reactive::create_reaction(
      [node = host.node, host_title, last = std::move(first_title)]() mutable {
        std::string now = host_title();
        if (now == last) return;
        last = now;
        vesk_reactive::untrack([&] { send_nav_patch(node, NavPatch(NavPatch::SetTitle{now})); });
      },
      vesk_reactive::kBindPriority);

  auto close_if_open = [gate] {
    if (!gate.get_untracked()) return false;
    gate.set(false);
    return true;
  };
  register_route_surface_in_layer(
      NavLayer::enclosing(),
      [close_if_open](std::string_view path) { return path.empty() && close_if_open(); },
      close_if_open, [] { return std::string(); }, [](std::string_view) { return false; },
      [] { return std::vector<std::string>(); });

  Scope::current().on_cleanup([state, close] {
    if (node_alive(state->host.node)) {
      close(*state);
    } else if (state->current) {
      Layer layer = std::move(*state->current);
      state->current.reset();
      layer.scope.dispose();
    }
  });
}

// The nested layout: a "vesk.nav" of its own with the content as root page.
template <RouteKey K>
vesk_core::build::PieceFn<std::function<RNode(vesk_core::build::BuildCx&)>> gated_detail_nested(
    GatedDetail<K> detail) {
  return {[detail = std::move(detail)](vesk_core::build::BuildCx& cx) mutable {
    auto page_sizes = std::make_shared<PageSizes::element_type>();
    const RNode node = stack_nav_node(cx, detail.title, page_sizes);
    const NavHostCx nested = NavHostCx::make(node, page_sizes);
    vesk_spec::props::NavPageProps root_props;
    root_props.title = detail.title;
    const RNode root_page = nav_page(node, root_props, page_sizes);
    const Predicate gate = gated_parts::gated_content_gate(detail.gate);
    with_nav_host(nested, [&] {
      vesk_core::toolbar::with_page_gated(root_page, gate, 2, [&] {
        vesk_core::build::BuildCx under{root_page};
        static_cast<void>(gated_parts::build_grown(under, (*detail.content)()));
      });
    });
    for (const auto& source : detail.toolbar) {
      vesk_pieces::toolbar::contribute(vesk_core::toolbar::Chrome::page(root_page), source);
    }
    vesk_core::build::BuildCx node_cx{node};
    handle_host_requests(node_cx, nested);
    wire_gated_detail(detail, nested);
    return node;
  }};
}

// The merged layout: the content in place, the detail pushed onto the detail's host.
template <RouteKey K>
vesk_core::build::PieceFn<std::function<RNode(vesk_core::build::BuildCx&)>> gated_detail_merged(
    GatedDetail<K> detail) {
  return {[detail = std::move(detail)](vesk_core::build::BuildCx& cx) mutable {
    const NavHostCx host = detail.host;
    const Predicate gate = gated_parts::gated_content_gate(detail.gate);
    const vesk_core::toolbar::Chrome chrome = vesk_core::toolbar::current_chrome();
    RNode node;
    with_nav_host(host, [&] {
      vesk_core::toolbar::with_page_gated(
          chrome.node, gate, 2, [&] { node = gated_parts::build_grown(cx, (*detail.content)()); });
    });
    wire_gated_detail(detail, host);
    return node;
  }};
}

// Nested while the presentation is 2 or more and the window's height class is Compact or not
// known; merged otherwise.
template <RouteKey K>
vesk_core::build::AnyPiece gated_detail_piece(
    GatedDetail<K> detail, vesk_reactive::Signal<vesk_spec::props::NavPresentation> presentation,
    RNode window) {
  auto nested_detail = std::make_shared<const GatedDetail<K>>(detail);
  auto merged_detail = std::make_shared<const GatedDetail<K>>(std::move(detail));
  return vesk_core::build::AnyPiece(
      structure::when(
          [presentation, window] {
            if (static_cast<std::uint8_t>(presentation.get()) < 2) return false;
            const std::optional<vesk_spec::SizeClass> classes =
                vesk_core::ambient::window_size_class(window);
            return !classes || classes->height == vesk_spec::HeightClass::Compact;
          },
          [nested_detail] { return gated_detail_nested(*nested_detail); })
          .otherwise([merged_detail] { return gated_detail_merged(*merged_detail); }));
}

// A predicate that holds while the selection's route key equals `key` (reads it tracked).
template <typename S>
Predicate destination_gate(S selection, std::string key) {
  return std::make_shared<const std::function<bool()>>(
      [selection = std::move(selection), key = std::move(key)] {
        return route_key(selection.get()) == key;
      });
}

}  // namespace vesk_pieces::nav
