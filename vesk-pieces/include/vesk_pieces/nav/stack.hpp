// The navigation stack: a root page and one pushed page per route of a signal of routes, the last
// on top. Writing the signal pops and pushes only past the common prefix; back requests, route
// requests and the core navigation service write the signal in turn. Built inside an open host
// the stack joins it (its pages go onto the host's node); otherwise it presents them on a
// "vesk.nav" node of its own. Main thread only.
#pragma once

#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/nav/host.hpp>
#include <vesk_pieces/nav/pages.hpp>
#include <vesk_pieces/nav/routes.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/nav/route.hpp>
#include <vesk_core/toolbar/building.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// Keeps the page tree in step with one route list: back requests, pushed segments and returns to
// the root write only the signal, and a reaction set up in build turns the difference into page
// nodes and host patches. The setters and build consume the stack, so whatever must outlive build
// is copied into closures or held in a shared State. build first restores a stored list, then
// settles the host and builds the root content, and then makes the back actions. The reactions
// come after that, because synchronisation uses both the host and the page back action. Further
// reactions on the same signal keep titles and the stored list up to date.
template <RouteKey R>
class NavStack {
 public:
  using AnyPiece = vesk_core::build::AnyPiece;
  using Destination = std::shared_ptr<const std::function<AnyPiece(const R&)>>;
  using Immersive = std::shared_ptr<const std::function<bool(const std::optional<R>&)>>;
  // Given the pop action; true when the guard took the back request over.
  using BackGuard =
      std::shared_ptr<const std::function<bool(std::shared_ptr<const std::function<void()>>)>>;

  NavStack(vesk_reactive::Signal<std::vector<R>> routes, AnyPiece root)
      : routes(std::move(routes)), root(std::move(root)) {}

  // Pushed pages show what `f` makes of their route.
  template <typename F>
  NavStack destination(F f) && {
    // Held behind a shared pointer to const, so the synchronisation reaction can keep the callable
    // after this stack has been consumed.
    destination_fn = std::make_shared<const std::function<AnyPiece(const R&)>>(
        [f = std::move(f)](const R& route) -> AnyPiece { return AnyPiece(f(route)); });
    return std::move(*this);
  }
  // The root page's title.
  template <sources::IntoTextValue T>
  NavStack title(T&& text) && {
    title_source = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  // A toolbar entry of the root page.
  NavStack toolbar(vesk_pieces::toolbar::ToolbarEntry entry) && {
    toolbar_sources.push_back(vesk_pieces::toolbar::into_source(std::move(entry)));
    return std::move(*this);
  }

  // Builds the stack; answers its own "vesk.nav" node, or, joined, the root content's node.
  RNode build(vesk_core::build::BuildCx& cx) &&;

  std::vector<vesk_pieces::toolbar::ToolbarSource> toolbar_sources;
  sources::TextSource title_source = sources::TextSource::fixed(std::string());
  std::optional<std::string> key;  // persistence key of the route list
  vesk_reactive::Signal<std::vector<R>> routes;
  AnyPiece root;
  Destination destination_fn;  // null: an empty pass-through page
  Immersive immersive;         // null: never immersive
  BackGuard back_guard;        // null: none

 private:
  struct Entry {
    R route;
    vesk_reactive::Scope scope;
    RNode page;
  };
  struct State {
    // Bottom to top: entry k shows route k and is gated at depth k + 1, since depth 0 is the root
    // page.
    std::vector<Entry> entries;
    // Counts back actions called with flag true, raised just before the route is popped;
    // drop_pushed_page receives it when the page goes.
    std::uint64_t native_pops = 0;
    // Whether this stack's guard vote currently stands with the host, so that a vote is cast or
    // withdrawn only on a change.
    bool voted = false;
    // The list last synchronised; empty until the first run, so that run goes through even for an
    // empty route list.
    std::optional<std::vector<R>> applied;
    NavHostCx host;
    vesk_reactive::Scope owner;
    vesk_core::toolbar::Gate enclosing_gate;
    // How many pushed pages are showing; depth gates read it, and it is written only once the
    // pages match the list.
    vesk_reactive::Signal<std::uint64_t> shown_depth{0};
    BackAction page_back;
  };

  static std::vector<std::string> keys_of(const std::vector<R>& list) {
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (const R& route : list) keys.push_back(Route<R>::key(route));
    return keys;
  }
  static vesk_core::toolbar::Gate depth_gate(const std::shared_ptr<State>& state,
                                             std::uint64_t depth) {
    // A page's gate is open only while the enclosing gate, if there is one, is open and exactly
    // `depth` pages are pushed. With two pages shown, the gate for depth 2 is open and those for 0
    // and 1 are closed. If the signal can no longer be read, the fallback ~0 matches no depth and
    // the gate stays closed.
    return std::make_shared<const std::function<bool()>>(
        [enclosing = state->enclosing_gate, shown = state->shown_depth, depth] {
          if (enclosing && !(*enclosing)()) return false;
          return shown.try_with([](std::uint64_t value) { return value; }).value_or(~0ull) == depth;
        });
  }
  bool immersive_of(const std::optional<R>& route) const {
    return immersive ? (*immersive)(route) : false;
  }
};

template <RouteKey R>
NavStack(vesk_reactive::Signal<std::vector<R>>, vesk_core::build::AnyPiece) -> NavStack<R>;

// A stack over the routes signal with the root page's content.
template <RouteKey R, vesk_core::build::Piece P>
NavStack<R> nav_stack(vesk_reactive::Signal<std::vector<R>> routes, P root) {
  return NavStack<R>(std::move(routes), vesk_core::build::AnyPiece(std::move(root)));
}

template <RouteKey R>
RNode NavStack<R>::build(vesk_core::build::BuildCx& cx) && {
  using vesk_core::build::BuildCx;
  using vesk_reactive::Scope;
  using vesk_reactive::Signal;
  using vesk_spec::props::NavPatch;

  const std::string initial_title = title_source.initial();
  auto state = std::make_shared<State>();
  // Captured now because pages are pushed later from a reaction, when the page around this build
  // need not be current any more.
  state->enclosing_gate = vesk_core::toolbar::current_page_gate();
  state->owner = Scope::current();
  const Signal<std::vector<R>> list = routes;

  // A stored route list comes back only when every segment converts.
  if (key && !vesk_core::nav::has_launch_deeplink()) {
    if (std::optional<std::string> stored = vesk_core::nav::nav_store_load(*key)) {
      const vesk_core::nav::Route parsed = vesk_core::nav::parse_route(*stored);
      std::vector<R> restored;
      bool complete = true;
      for (const std::string& segment : parsed.segments) {
        std::optional<R> route = Route<R>::from_key(segment);
        if (!route) {
          complete = false;
          break;
        }
        restored.push_back(std::move(*route));
      }
      // Either the whole list is taken or none of it. A stored text without segments also counts
      // as complete and replaces the signal's list with an empty one.
      if (complete) list.set(std::move(restored));
    }
  }

  const std::optional<NavHostCx> enclosing = current_nav_host();
  // A host that has already closed cannot take pages, so the stack then makes its own node as if
  // there were no host.
  const bool joined = enclosing && !*enclosing->closed;
  RNode result;
  if (!joined) {
    auto page_sizes = std::make_shared<PageSizes::element_type>();
    const RNode node = stack_nav_node(cx, initial_title, page_sizes);
    state->host = NavHostCx::make(node, page_sizes);
    vesk_spec::props::NavPageProps root_props;
    root_props.title = initial_title;
    root_props.immersive = immersive_of(std::nullopt);
    const RNode root_page = nav_page(node, root_props, page_sizes);
    // Makes this host current while the root content builds, so a stack nested in it can join.
    with_nav_host(state->host, [&] {
      vesk_core::toolbar::with_page_gated(root_page, depth_gate(state, 0), 3, [&] {
        BuildCx under{root_page};
        static_cast<void>(std::move(root).build(under));
      });
    });
    for (auto& source : toolbar_sources) {
      vesk_pieces::toolbar::contribute(vesk_core::toolbar::Chrome::page(root_page),
                                       std::move(source));
    }
    result = node;
  } else {
    state->host = *enclosing;
    with_nav_host(state->host, [&] { result = std::move(root).build(cx); });
    for (auto& source : toolbar_sources) {
      vesk_pieces::toolbar::contribute(vesk_core::toolbar::current_chrome(), std::move(source));
    }
  }

  // pop, back and the page back action.
  auto pop = std::make_shared<const std::function<void()>>([list] {
    // Works on an untracked copy and checks for emptiness again, since a guard may keep this
    // action and call it after the list has been emptied.
    std::vector<R> current = list.get_untracked();
    if (current.empty()) return;
    current.pop_back();
    list.set(std::move(current));
  });
  auto back = std::make_shared<const std::function<void()>>([list, pop, guard = back_guard] {
    // At the root there is nothing to pop, so the guard is not even asked.
    if (list.with_untracked([](const std::vector<R>& value) { return value.empty(); })) return;
    if (guard && (*guard)(pop)) return;
    (*pop)();
  });
  // page_back is stored in the state itself; capturing the state strongly there would form a cycle
  // that is never freed.
  std::weak_ptr<State> weak = state;
  state->page_back =
      std::make_shared<const std::function<void(bool)>>([weak, pop, back](bool flag) {
        // With flag true the guard is bypassed and the pop is counted; with flag false the request
        // goes through the guard.
        if (flag) {
          if (auto alive = weak.lock()) ++alive->native_pops;
          (*pop)();
        } else {
          (*back)();
        }
      });

  // Page synchronisation: only the routes past the common prefix are popped and pushed.
  vesk_reactive::create_reaction(
      [state, list, destination = destination_fn, immersive_fn = immersive,
       guarded = back_guard != nullptr] {
        // The one tracked read of this reaction. Everything after it runs untracked, otherwise
        // signals read while a page builds would trigger synchronisation too.
        std::vector<R> next = list.get();
        if (state->applied && *state->applied == next) return;
        vesk_reactive::untrack([&] {
          // For entries a, b, c and a new list a, d the common prefix is 1: c and then b are
          // dropped, and d is pushed as page 2. Page a keeps its node and its scope.
          std::size_t common = 0;
          while (common < state->entries.size() && common < next.size() &&
                 state->entries[common].route == next[common]) {
            ++common;
          }
          while (state->entries.size() > common) {
            // Taken off the list before the page is dropped, so code run by the drop no longer
            // finds it among the entries.
            Entry top = std::move(state->entries.back());
            state->entries.pop_back();
            drop_pushed_page(state->host, state->native_pops, top.scope, top.page, true);
          }
          for (std::size_t k = common; k < next.size(); ++k) {
            const R& route = next[k];
            vesk_spec::props::NavPageProps props;
            props.title = Route<R>::title(route);
            props.immersive = immersive_fn ? (*immersive_fn)(std::optional<R>(route)) : false;
            const RNode page = nav_page(state->host.node, props, state->host.page_sizes);
            // A child of the scope build ran in, not of this reaction's run, because a page must
            // survive later runs that keep it in the prefix.
            const Scope scope = Scope::create_child(state->owner);
            scope.enter([&] {
              AnyPiece content =
                  destination
                      ? (*destination)(route)
                      : AnyPiece(vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& inner) {
                          return inner.layout_only(
                              std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
                        }});
              with_nav_host(state->host, [&] {
                vesk_core::toolbar::with_page_gated(page, depth_gate(state, k + 1), 3, [&] {
                  vesk_core::build::BuildCx under{page};
                  static_cast<void>(std::move(content).build(under));
                });
              });
            });
            send_nav_patch(state->host.node,
                           NavPatch(NavPatch::Push{props.title, props.immersive}));
            // One action per pushed page, the same pointer each time; the title reaction compares
            // it to tell whose page is on top.
            state->host.back_actions->push_back(state->page_back);
            state->entries.push_back(Entry{route, scope, page});
          }
          state->shown_depth.set(next.size());
          if (guarded) {
            const bool vote = !state->entries.empty();
            // Only the change between no pages and some pages matters: going from 1 to 2 pages
            // casts no second vote.
            if (vote != state->voted) {
              state->voted = vote;
              state->host.vote_guard(vote);
            }
          }
          relayout_now();
        });
        state->applied = std::move(next);
      },
      vesk_reactive::kBindPriority);

  // The top page's title follows its route while this stack's page is the host's top.
  vesk_reactive::create_reaction(
      [state, list, last = std::optional<std::optional<std::string>>()]() mutable {
        std::optional<std::string> title = list.with([](const std::vector<R>& value) {
          return value.empty() ? std::nullopt
                               : std::optional<std::string>(Route<R>::title(value.back()));
        });
        // The outer optional tells the first run from a remembered empty title. The first run
        // sends nothing, as each page is pushed with its title.
        const bool first = !last.has_value();
        if (!first && *last == title) return;
        last = title;
        if (first || !title) return;
        const auto& actions = *state->host.back_actions;
        // Stacks can share a host, so another stack's page may lie above this one; its title must
        // not be overwritten.
        if (actions.empty() || actions.back() != state->page_back) return;
        vesk_reactive::untrack(
            [&] { send_nav_patch(state->host.node, NavPatch(NavPatch::SetTitle{*title})); });
      },
      vesk_reactive::kBindPriority);

  if (!joined && !title_source.is_fixed()) {
    vesk_reactive::create_reaction(
        [state, list, title = title_source,
         last = std::pair<std::string, bool>(initial_title, true)]() mutable {
          std::pair<std::string, bool> now(
              title.resolve(),
              list.with([](const std::vector<R>& value) { return value.empty(); }));
          if (now == last) return;
          last = now;
          if (!now.second) return;
          vesk_reactive::untrack(
              [&] { send_nav_patch(state->host.node, NavPatch(NavPatch::SetTitle{now.first})); });
        },
        vesk_reactive::kBindPriority);
  }

  if (key) {
    vesk_reactive::create_reaction(
        [list, stored_key = *key, last = std::optional<std::string>()]() mutable {
          const std::vector<std::string> segments =
              list.with([](const std::vector<R>& value) { return keys_of(value); });
          std::string route = vesk_core::nav::encode_route(segments, {});
          // `last` starts empty, so the first run always saves; after that only a changed encoding
          // is written.
          if (last == route) return;
          last = route;
          vesk_reactive::untrack([&] { vesk_core::nav::nav_store_save(stored_key, route); });
        },
        vesk_reactive::kEffectPriority);
  }

  if (joined) {
    Scope::current().on_cleanup([state] {
      // Once the host's node is gone its pages need no patches, so only the entries are released.
      // Otherwise the vote is withdrawn and the pages leave from the top down.
      if (!node_alive(state->host.node)) {
        state->entries.clear();
        return;
      }
      if (state->voted) {
        state->voted = false;
        state->host.vote_guard(false);
      }
      while (!state->entries.empty()) {
        Entry top = std::move(state->entries.back());
        state->entries.pop_back();
        drop_pushed_page(state->host, state->native_pops, top.scope, top.page, false);
      }
      relayout_now();
    });
  } else {
    BuildCx node_cx{result};
    handle_host_requests(node_cx, state->host);
  }

  register_route_surface_in_layer(
      NavLayer::enclosing(),
      [list](std::string_view path) {
        // Only the empty path is handled, as a return to the root; false reports that nothing was
        // done, also when the stack is already there.
        if (!path.empty()) return false;
        if (list.with_untracked([](const std::vector<R>& value) { return value.empty(); })) {
          return false;
        }
        list.set({});
        return true;
      },
      [list, weak] {
        if (list.with_untracked([](const std::vector<R>& value) { return value.empty(); })) {
          return false;
        }
        // Passes false, so the guard is consulted; the request counts as handled even if the guard
        // keeps the page.
        if (auto alive = weak.lock()) (*alive->page_back)(false);
        return true;
      },
      [list] {
        return list.with_untracked([](const std::vector<R>& value) {
          return value.empty() ? std::string() : Route<R>::key(value.back());
        });
      },
      [list](std::string_view segment) {
        // A segment that does not convert to a route leaves the list untouched and is reported as
        // not handled.
        std::optional<R> route = Route<R>::from_key(segment);
        if (!route) return false;
        std::vector<R> next = list.get_untracked();
        next.push_back(std::move(*route));
        list.set(std::move(next));
        return true;
      },
      [list] {
        return list.with_untracked([](const std::vector<R>& value) { return keys_of(value); });
      });
  return result;
}

}  // namespace vesk_pieces::nav
