// Navigation: pieces that show one of several places register a controller, and `navigate`
// hands a route's segments to them, outermost first, keeping segments nobody can take yet for
// controllers that register later. Back requests go to controllers, then fallbacks, then the
// winning back handler; the tree is told whether to capture the system back command. A store
// persists what navigation pieces show, a launch deep link or a route request from outside the
// main loop is navigated to, and one observer hears every change of the current route.
// Everything runs on the main thread, except `request_route` and the notifier it installs.
#pragma once

#include <vesk_core/nav/route.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_core::tree {
struct EventRoutes;
class TreeOps;
}  // namespace vesk_core::tree

namespace vesk_core::nav {

// Names one registration: a controller, a fallback controller or a back handler.
using NavToken = std::uint64_t;

// What a navigation piece offers the core. The callbacks are trusted: what they throw reaches
// the caller of `navigate` or `nav_back`.
struct NavController {
  // Show this segment at the controller's level (the empty segment: return to its root).
  std::function<bool(std::string_view segment)> navigate_to;
  // Go back one step at its level; false when there is nothing to go back from.
  std::function<bool()> back;
  // The segment shown now (empty at the root).
  std::function<std::string()> key;
  // Take one further segment below what it shows; false refuses it.
  std::function<bool(std::string_view segment)> push;
  // Its part of the current route, outermost first.
  std::function<std::vector<std::string>()> segments;
  // The rank of its presentation layer, read at every use; higher layers come first.
  std::function<std::uint64_t()> layer;
  // Whether it takes part now.
  std::function<bool()> is_active;
  // Nesting order, fixed at registration: larger for controllers nested deeper.
  std::size_t order = 0;
};
using SharedController = std::shared_ptr<NavController>;

// A page's wish to intercept back.
struct BackHandler {
  tree::RNode node;  // the page's node; deeper nodes win within a layer
  std::function<std::uint64_t()> layer;
  std::function<bool()> is_active;
  std::function<bool()> enabled;
  std::function<void()> action;
};
using SharedBackHandler = std::shared_ptr<BackHandler>;

// Where navigation pieces keep what they show across launches; values come back exactly as saved.
class NavStore {
 public:
  virtual ~NavStore() = default;
  virtual std::optional<std::string> load(std::string_view key) = 0;
  virtual void save(std::string_view key, std::string_view value) = 0;
};

// Hears each change of the current route: (route, label of a piece's own report or none).
using NavObserver =
    std::shared_ptr<const std::function<void(std::string_view, std::optional<std::string_view>)>>;

// The navigation module's group of the per-thread root.
struct TlsGroupSlots {
  LoanedCell<std::vector<std::pair<NavToken, SharedController>>> nav_stack;
  LoanedCell<std::vector<std::pair<NavToken, SharedController>>> fallback_nav;
  LoanedCell<std::vector<std::pair<NavToken, SharedBackHandler>>> back_handlers;
  PlainCell<std::optional<std::string>> launch_deeplink;
  LoanedCell<std::vector<std::string>> pending;
  PlainCell<std::string> last_route;
  PlainCell<SharedParams> params{std::make_shared<const Params>()};
  PlainCell<NavToken> next_token{1};
  PlainCell<std::shared_ptr<NavStore>> nav_store;
  PlainCell<NavObserver> nav_observer;
  PlainCell<bool> back_armed{false};
};

}  // namespace vesk_core::nav

VESK_CORE_ROOT_GROUP(vesk_core::nav::TlsGroupSlots)

namespace vesk_core::nav {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::nav_stack> NAV_STACK{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::fallback_nav> FALLBACK_NAV{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::back_handlers> BACK_HANDLERS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::launch_deeplink> LAUNCH_DEEPLINK{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pending> PENDING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::last_route> LAST_ROUTE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::params> PARAMS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_token> NEXT_TOKEN{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::nav_store> NAV_STORE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::nav_observer> NAV_OBSERVER{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::back_armed> BACK_ARMED{};

// ---- Controllers and navigate ----

// Appends the controller and hands it the segments waiting for a controller.
NavToken register_nav(NavController controller);
// Appends a fallback controller, asked only after every regular one declined.
NavToken register_nav_fallback(NavController controller);
// Removes the token's controller, fallback or back handler; re-synchronises system back when a
// back handler went. An unknown token is ignored.
void unregister_nav(NavToken token);
// Forgets every controller, fallback, back handler, pending segment and parameter; tokens go on
// counting, so no token is given twice in a process. The tree calls it whenever a tree is
// installed, removed or remounted.
void clear_controllers();
// Distributes the route over the controllers; true when its first segment was taken (or, without
// segments, when a controller returned to its root).
bool navigate(std::string_view route);
// The route the active controllers show now; none when no controller is registered.
std::optional<std::string> current_route();
// The controllers after `index` in nesting order (stable by `order`).
std::vector<SharedController> nested_after(const std::vector<SharedController>& controllers,
                                           std::size_t index);
// Offers something to the active controllers, highest (layer, order) first and newest first
// among equals, then to the active fallbacks; true at the first that accepts.
bool dispatch(const std::function<bool(NavController&)>& offer);

// ---- Back ----

NavToken register_back_handler(BackHandler handler);
std::vector<SharedBackHandler> back_handlers_newest_first();
// Ranks (depth, handler) pairs, given newest first, by layer, then depth, both descending; the
// first active and enabled handler wins. Untracked.
SharedBackHandler winning_back_handler(
    const std::vector<std::pair<std::size_t, SharedBackHandler>>& pairs);
// Runs the winning handler's action; false when none won.
bool run_back_handler();
// Whether any handler is active and enabled. Untracked.
bool any_back_handler_wants(const std::vector<SharedBackHandler>& handlers);
// Back through the controllers, the fallbacks, then the back handlers.
bool nav_back();
// The platform's back command: back handlers only; releases the capture when none took it.
void system_back();
// Tells the tree whether back is to be captured, when that changed; defers itself while the tree
// is in use.
void sync_system_back();
// The number of ancestors of the node.
std::size_t tree_depth(const tree::TreeOps& tree, tree::RNode node);

// ---- Store, deep links, route requests, route changes ----

void set_nav_store(std::shared_ptr<NavStore> store);
bool has_nav_store();
std::optional<std::string> nav_store_load(std::string_view key);
void nav_store_save(std::string_view key, std::string_view value);

void set_launch_deeplink(std::string_view route);
// VESK_DEEPLINK when set and not empty, else the pending route request, else the route set with
// `set_launch_deeplink` when not empty.
std::optional<std::string> launch_deeplink();
bool has_launch_deeplink();

// Installs the notifier and records the route as the pending request. Any thread.
void request_route(std::string_view route);
std::optional<std::string> take_requested_route();
// Installs the notifier that posts each request to the main thread (nothing before the back end
// installed its main-thread poster, so that the request waits for the launch). Any thread.
void install_route_notifier();
// Navigates to a requested route unless it is current; warns when it matched nothing.
void apply_route_request(std::string_view route);

// Installs or removes (null) the observer; the route current now is not reported to it.
void set_nav_observer(NavObserver observer);
// A navigation a piece makes on the user's behalf; reported unless it is the last route reported.
void note_navigation(std::string_view route, std::optional<std::string_view> label);
// Reports the current route when it differs from the last route reported.
void maybe_notify_route_change();

// Puts system back, the route-change check and the system-back sync into the pump's routes.
void plug_into(tree::EventRoutes& routes);

}  // namespace vesk_core::nav

namespace vesk_core {

// The window root's entry for route-request events: `nav::apply_route_request`.
void handle_route_request(std::string_view route);

}  // namespace vesk_core
