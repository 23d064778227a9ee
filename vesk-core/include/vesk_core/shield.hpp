// Shield stacks: pieces that want to keep the user from an interaction while they are shown push
// a request and pop it by token when they go. Dismiss-disabled requests keep presented layers
// from being dismissed; gesture deferrals combine into the screen edges whose system gestures
// wait for the application; status-bar requests hide the status bar while any asks for it. Main
// thread only.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/edges.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_core::shield {

using ShieldToken = std::uint64_t;

// The shield module's group of the per-thread root.
struct TlsGroupSlots {
  PlainCell<ShieldToken> next{1};
  LoanedCell<std::vector<ShieldToken>> dismiss_disabled;
  LoanedCell<std::vector<std::pair<ShieldToken, vesk_spec::Edges>>> deferrals;
  LoanedCell<std::vector<std::pair<ShieldToken, bool>>> status_bar;
  // Created on first use, in the root scope.
  PlainCell<std::optional<vesk_reactive::Signal<std::uint64_t>>> changed;
};

}  // namespace vesk_core::shield

VESK_CORE_ROOT_GROUP(vesk_core::shield::TlsGroupSlots)

namespace vesk_core::shield {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next> NEXT{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::dismiss_disabled> DISMISS_DISABLED{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::deferrals> DEFERRALS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::status_bar> STATUS_BAR{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::changed> CHANGED{};

// Answers the counter and increments it; one counter serves all three stacks.
ShieldToken next_token();

ShieldToken push_dismiss_disabled();
void pop_dismiss_disabled(ShieldToken token);
// Reactive: subscribes the running computation to the change signal.
bool dismiss_disabled();

ShieldToken push_gesture_deferral(vesk_spec::Edges edges);
void pop_gesture_deferral(ShieldToken token);
// The union of every deferred edge (the empty set when none). A plain read.
vesk_spec::Edges deferred_edges();
// Tells the tree which edges to defer. Without a tree nothing happens; while the tree is in use
// the tree is told the union current once it is free.
void apply_deferral(vesk_spec::Edges edges);

ShieldToken push_status_bar_request(bool hidden);
// Changes the request's flag; the tree is told only when the flag changed.
void set_status_bar_request(ShieldToken token, bool hidden);
void pop_status_bar_request(ShieldToken token);
// True while any request hides the status bar. A plain read.
bool status_bar_hidden();
// Tells the tree whether to hide the status bar, deferred like `apply_deferral`.
void apply_status_bar(bool hidden);

void notify_changed();
vesk_reactive::Signal<std::uint64_t> changed_signal();

}  // namespace vesk_core::shield
