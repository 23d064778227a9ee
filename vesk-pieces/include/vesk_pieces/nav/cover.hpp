// Covers: a modal layer over the window, presented while an open-state signal holds a route value
// and dismissed when it is cleared. A presented cover takes a new, higher navigation layer, so
// back and route requests reach what is built inside it first; the content lives in a scope of
// its own until the back end reports the layer gone. Main thread only.
#pragma once

#include <vesk_pieces/nav/host.hpp>
#include <vesk_pieces/nav/pages.hpp>
#include <vesk_pieces/nav/routes.hpp>

#include <vesk_core/build.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

namespace detail {

// The type-free part of a built cover: its node, layer and presentation scope.
struct CoverCore {
  RNode node;
  RNode window;
  bool fallback = false;  // the sheet is composed because the back end has no native one
  bool large = false;
  std::shared_ptr<std::optional<vesk_geometry::Size>> size;
  std::shared_ptr<std::uint64_t> layer;
  std::uint64_t base_depth = 0;
  vesk_reactive::Scope owner;
  std::optional<vesk_reactive::Scope> presented;
  bool dismissing = false;
};

// Creates the "vesk.cover" node under the context's parent and the core around it.
std::shared_ptr<CoverCore> make_cover(vesk_core::build::BuildCx& cx, bool sheet, bool half_height,
                                      bool large);
// Removes the shown content and disposes its scope.
void close_cover_presentation(CoverCore& core);
// Presents new content: closes what was shown, takes a new layer, builds `content` in a fresh
// presentation scope (wrapped in a composed sheet where that applies) and sends the present patch.
void present_cover(CoverCore& core, const std::function<vesk_core::build::AnyPiece()>& content,
                   std::optional<vesk_spec::ink::Ink> background);
// Starts the dismissal: layer 0; a dismiss patch when something is shown and not yet dismissing.
void dismiss_cover(CoverCore& core);
// Follows the dismiss-disabled state with patches while something is presented.
void follow_dismiss_disabled(const std::shared_ptr<CoverCore>& core);
// The node's handler: layer-gone, back requests (through `clear`) and size reports.
void handle_cover_events(vesk_core::build::BuildCx& cx, const std::shared_ptr<CoverCore>& core,
                         std::function<void()> clear);

}  // namespace detail

template <RouteKey R>
class Cover {
 public:
  using AnyPiece = vesk_core::build::AnyPiece;
  using Content = std::shared_ptr<const std::function<AnyPiece(const R&)>>;
  using Background = std::shared_ptr<const std::function<vesk_spec::ink::Ink(const R&)>>;

  Cover(vesk_reactive::Signal<std::optional<R>> open, Content content)
      : open(std::move(open)), content(std::move(content)) {}

  // The fill behind the content for each route value.
  template <typename F>
  Cover background(F f) && {
    background_fn = std::make_shared<const std::function<vesk_spec::ink::Ink(const R&)>>(
        [f = std::move(f)](const R& route) { return vesk_spec::ink::Ink(f(route)); });
    return std::move(*this);
  }

  RNode build(vesk_core::build::BuildCx& cx) &&;

  Background background_fn;
  vesk_reactive::Signal<std::optional<R>> open;
  Content content;
  bool sheet = false;
  bool half_height = false;
  bool large = false;
  bool routed = true;
};

// A cover over the open-state signal whose content `builder` makes from the route value.
template <RouteKey R, typename F>
Cover<R> cover(vesk_reactive::Signal<std::optional<R>> open, F builder) {
  using AnyPiece = vesk_core::build::AnyPiece;
  return Cover<R>(std::move(open), std::make_shared<const std::function<AnyPiece(const R&)>>(
                                       [builder = std::move(builder)](const R& route) -> AnyPiece {
                                         return AnyPiece(builder(route));
                                       }));
}

template <RouteKey R>
RNode Cover<R>::build(vesk_core::build::BuildCx& cx) && {
  const std::shared_ptr<detail::CoverCore> core = detail::make_cover(cx, sheet, half_height, large);
  const vesk_reactive::Signal<std::optional<R>> state = open;

  vesk_reactive::create_reaction(
      [core, state, content = content, background = background_fn, presented = std::optional<R>(),
       applied = std::optional<std::optional<R>>()]() mutable {
        std::optional<R> value = state.get();
        if (applied && *applied == value) return;
        vesk_reactive::untrack([&] {
          if (value) {
            if (!core->dismissing && core->presented && presented == value) return;
            const R route = *value;
            std::optional<vesk_spec::ink::Ink> fill;
            if (background) fill = (*background)(route);
            detail::present_cover(
                *core, [&] { return (*content)(route); }, std::move(fill));
            presented = route;
          } else {
            detail::dismiss_cover(*core);
          }
        });
        applied = std::move(value);
      },
      vesk_reactive::kBindPriority);
  detail::follow_dismiss_disabled(core);
  detail::handle_cover_events(cx, core, [state] {
    if (state.with_untracked([](const std::optional<R>& value) { return value.has_value(); })) {
      state.set(std::nullopt);
    }
  });

  if (routed) {
    auto has_value = [state] {
      return state.with_untracked([](const std::optional<R>& value) { return value.has_value(); });
    };
    register_route_surface_in_layer(
        NavLayer{core->layer, core->base_depth},
        [state, has_value](std::string_view path) {
          // The empty segment asks for the root: a cover's root is closed.
          if (path.empty()) {
            if (!has_value()) return false;
            state.set(std::nullopt);
            return true;
          }
          std::optional<R> route = Route<R>::from_key(path);
          if (!route) return false;
          state.set(std::move(route));
          return true;
        },
        [state, has_value] {
          if (!has_value()) return false;
          state.set(std::nullopt);
          return true;
        },
        [state] {
          return state.with_untracked([](const std::optional<R>& value) {
            return value ? Route<R>::key(*value) : std::string();
          });
        },
        [state](std::string_view segment) {
          std::optional<R> route = Route<R>::from_key(segment);
          if (!route) return false;
          state.set(std::move(route));
          return true;
        },
        [state] {
          return state.with_untracked([](const std::optional<R>& value) {
            return value ? std::vector<std::string>{Route<R>::key(*value)}
                         : std::vector<std::string>{};
          });
        },
        // A closed cover takes no part in navigation.
        std::make_shared<const std::function<bool()>>(
            [layer = core->layer] { return *layer != 0; }));
  }
  return core->node;
}

}  // namespace vesk_pieces::nav
