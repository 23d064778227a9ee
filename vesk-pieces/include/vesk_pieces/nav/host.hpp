// The navigation host and page context: the per-thread state through which navigation pieces
// built inside each other cooperate (enclosing hosts, page-active predicates, cover layers, routed
// one-of-N counts), route controllers registered for the life of a scope, and captured page frames
// that let a piece built later attach its chrome to the page that created it. Main thread only.
#pragma once

#include <vesk_core/layout/pages.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/toolbar/stores.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_core/build.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

using vesk_core::tree::RNode;
// The host's last reported size of each page node, shared with the host's layout.
using PageSizes = vesk_core::layout::PageSizes;
// A shared condition read while building or routing.
using Predicate = std::shared_ptr<const std::function<bool()>>;
// A page's back action; the flag is true when the native view already removed the page.
using BackAction = std::shared_ptr<const std::function<void(bool)>>;

// The context of a node that presents a stack of pages. Copies share every cell.
struct NavHostCx {
  RNode node;
  PageSizes page_sizes;
  std::shared_ptr<std::vector<BackAction>> back_actions;
  // While true, a stack built inside builds its own presentation instead of joining this host.
  std::shared_ptr<bool> closed;
  // Stacks with a back guard that show at least one pushed page on this host.
  std::shared_ptr<std::uint64_t> guard_votes;

  // A host over `node` with fresh cells (open, no votes) and the given page-size map (a fresh
  // one when null).
  static NavHostCx make(RNode node, PageSizes page_sizes = nullptr);

  // Adds a guard vote (`on`) or withdraws one (never below zero); when the count moves between
  // zero and non-zero the host node gets the guard patch saying whether it is now non-zero.
  void vote_guard(bool on) const;
};

// The modal layer a piece is built in, provided by covers through the scope chain.
struct NavLayer {
  std::shared_ptr<std::uint64_t> order;  // the layer's number; higher layers answer first
  std::uint64_t base_depth = 0;          // added to the host depth of controllers inside

  // Layer 0 at depth 0: what code outside every cover uses.
  static NavLayer fresh();
  // The nearest layer provided to the current scope, else a fresh one.
  static NavLayer enclosing();
};

// The navigation module's per-thread slots.
struct TlsGroupSlots {
  // Enclosing navigation hosts, innermost last; an empty entry still counts towards the depth.
  vesk_core::LoanedCell<std::vector<std::optional<NavHostCx>>> nav_host_cx;
  // Page-active predicates of the pages around what is being built, innermost last.
  vesk_core::LoanedCell<std::vector<Predicate>> nav_page_active;
  // The number the next cover's layer gets.
  vesk_core::PlainCell<std::uint64_t> next_cover_layer{1};
  // Routed one-of-N containers per host depth.
  vesk_core::LoanedCell<std::map<std::size_t, std::size_t>> routed_one_of_n;
};

}  // namespace vesk_pieces::nav

VESK_CORE_ROOT_GROUP(vesk_pieces::nav::TlsGroupSlots)

namespace vesk_pieces::nav {

inline constexpr vesk_core::CellName<TlsGroupSlots, &TlsGroupSlots::nav_host_cx> NAV_HOST_CX{};
inline constexpr vesk_core::CellName<TlsGroupSlots, &TlsGroupSlots::nav_page_active>
    NAV_PAGE_ACTIVE{};
inline constexpr vesk_core::CellName<TlsGroupSlots, &TlsGroupSlots::next_cover_layer>
    NEXT_COVER_LAYER{};
inline constexpr vesk_core::CellName<TlsGroupSlots, &TlsGroupSlots::routed_one_of_n>
    ROUTED_ONE_OF_N{};

// Runs `f` with `host` (possibly empty) as the innermost navigation host and pops it afterwards,
// also when `f` fails. The slot is held only for the push and the pop, so `f` may use it.
template <typename F>
decltype(auto) with_nav_host(std::optional<NavHostCx> host, F&& f) {
  NAV_HOST_CX.with([&](auto& hosts) { hosts.push_back(std::move(host)); });
  struct Pop {
    ~Pop() {
      NAV_HOST_CX.with([](auto& hosts) { hosts.pop_back(); });
    }
  } pop;
  return std::forward<F>(f)();
}

// The innermost host; none when there is none or the innermost entry is empty.
std::optional<NavHostCx> current_nav_host();
// The number of entries on the host stack, empty ones included.
std::size_t nav_host_depth();

// Runs `f` with `predicate` as the innermost page-active predicate and pops it afterwards.
template <typename F>
decltype(auto) with_page_active(Predicate predicate, F&& f) {
  NAV_PAGE_ACTIVE.with([&](auto& predicates) { predicates.push_back(std::move(predicate)); });
  struct Pop {
    ~Pop() {
      NAV_PAGE_ACTIVE.with([](auto& predicates) { predicates.pop_back(); });
    }
  } pop;
  return std::forward<F>(f)();
}

// Shares of every page-active predicate now, outermost first.
std::vector<Predicate> page_active_snapshot();
// Whether every predicate holds, asked outermost first and stopping at the first that does not.
bool all_hold(const std::vector<Predicate>& predicates);

// The number for a new cover layer (1 for the first).
std::uint64_t take_cover_layer();

// Registers a route controller for the container being built in `layer`: it is active while
// every page-active predicate around it now holds, ranked by the layer's current number and by
// `layer.base_depth` plus the host depth. It is withdrawn when the current scope is disposed.
// `also_active`, when given, must hold as well (asked after the page-active predicates).
vesk_core::nav::NavToken register_route_surface_in_layer(
    const NavLayer& layer, std::function<bool(std::string_view)> reset, std::function<bool()> back,
    std::function<std::string()> key, std::function<bool(std::string_view)> push,
    std::function<std::vector<std::string>()> segments, Predicate also_active = nullptr);

// A captured page frame of the toolbar page stack.
struct PageContext {
  RNode window;
  vesk_core::toolbar::Gate gate;  // the frame's visibility gate, if any
  std::optional<RNode> page;      // empty when no page frame was open
  vesk_core::toolbar::ToolbarColumn column = 0;

  // The innermost page frame now; outside every page: no page, no gate, column 0 and the window
  // being built (else the tree's root).
  static PageContext current();
  // A piece that, when built, builds `piece` inside the page frame stored in `cell` (or plainly
  // when the cell holds none or a context without a page).
  static vesk_core::build::AnyPiece enter(std::shared_ptr<std::optional<PageContext>> cell,
                                          vesk_core::build::AnyPiece piece);
};

}  // namespace vesk_pieces::nav
