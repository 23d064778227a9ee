// Routes of the navigation pieces: the route-key protocol (a key's segment in a route string and
// back), route paths, forwarding to the core navigation service, page back handlers, routed
// one-of-N bookkeeping, the page-active gates and the page nodes of a navigation presentation.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/nav/host.hpp>

#include <vesk_core/nav/route.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/list_props.hpp>

#include <concepts>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// The route-key protocol of a key type K: `key` its segment, `from_key` the key of a segment
// (none when the segment names none), `title` the title of its page.
template <typename K>
struct Route;

// A string is its own segment.
template <>
struct Route<std::string> {
  static std::string key(const std::string& value) { return value; }
  static std::optional<std::string> from_key(std::string_view segment) {
    return std::string(segment);
  }
  static std::string title(const std::string& value) { return value; }
};

// An absent optional string is the empty segment, and the empty segment the absent key.
template <>
struct Route<std::optional<std::string>> {
  static std::string key(const std::optional<std::string>& value) {
    return value ? *value : std::string();
  }
  static std::optional<std::optional<std::string>> from_key(std::string_view segment) {
    if (segment.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(segment));
  }
  static std::string title(const std::optional<std::string>& value) { return key(value); }
};

// The one route of something that is shown or not.
struct Shown {
  bool operator==(const Shown&) const = default;
};
template <>
struct Route<Shown> {
  static std::string key(const Shown&) { return "shown"; }
  static std::optional<Shown> from_key(std::string_view segment) {
    if (segment == "shown") return Shown{};
    return std::nullopt;
  }
  static std::string title(const Shown& value) { return key(value); }
};

// A key type with a route protocol, comparable and copyable.
template <typename K>
concept RouteKey = std::equality_comparable<K> && std::copyable<K> && requires(const K& value) {
  { Route<K>::key(value) } -> std::convertible_to<std::string>;
  { Route<K>::from_key(std::string_view()) } -> std::convertible_to<std::optional<K>>;
  { Route<K>::title(value) } -> std::convertible_to<std::string>;
};

// The route string of a key.
template <RouteKey K>
std::string route_key(const K& value) {
  return Route<K>::key(value);
}

// A route made of segments and query pairs.
struct RoutePath {
  std::vector<std::string> segments;  // outermost first
  vesk_core::nav::Params params;      // in order

  // The route string ("a/b", "a/b?k=v").
  std::string to_route() const;
  // Navigates to `to_route()`; whether the route was taken.
  bool navigate() const;

  bool operator==(const RoutePath&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RoutePath& path);

// The core navigation service, unchanged.
bool navigate(std::string_view route);
bool nav_back();
std::optional<std::string> current_route();
std::optional<std::string> route_param(std::string_view name);
vesk_core::nav::SharedParams route_params();

// The continuation of an intercepted back navigation.
struct BackRequest {
  std::shared_ptr<const std::function<void()>> resume;
  void proceed() const {
    if (resume) (*resume)();
  }
};

// Registers `handler` (true when it handled back) as the back handler of `node` while `enabled`
// holds and every page around it now is active; withdrawn with the current scope. An effect keeps
// the system back state in step whenever that combined condition changes; its key is returned.
vesk_reactive::NodeKey install_back_handler(RNode node, canvas::Reactive<bool> enabled,
                                            std::shared_ptr<const std::function<bool()>> handler);

// Counts one routed one-of-N container at the current host depth for the life of the current
// scope.
void note_routed_one_of_n();
// The count at a host depth (0 when none was ever noted there).
std::size_t routed_one_of_n_at(std::size_t depth);

// `inner`, further gated by the gate of the page being built when it has one.
Predicate within_page_gate(Predicate inner);
// The gate of a detail column's list layer: visible while `visible` holds (missing: holds,
// disposed: does not) and then, unless the columns stand side by side, while `covered` does not
// hold. Reads subscribe.
Predicate list_layer_gate(
    std::optional<vesk_reactive::Signal<bool>> visible,
    std::optional<vesk_reactive::Signal<vesk_spec::props::NavPresentation>> presentation,
    std::optional<vesk_reactive::Signal<std::shared_ptr<vesk_reactive::ErasedBinding<bool>>>>
        covered);

// Creates a "vesk.nav_page" under `parent` whose size reports update `page_sizes` and, when the
// size changed (or on the first report), lay the page out again at once.
RNode nav_page(RNode parent, const vesk_spec::props::NavPageProps& props, PageSizes page_sizes);

}  // namespace vesk_pieces::nav
