// Pull-to-refresh on an existing scrolling node: a pull the back end reports (any custom event
// addressed to the node) or a toggle event true begins a refresh, which sets the application's
// refreshing flag and runs its refresh action once; the refresh lasts until the flag is false.
#pragma once

#include <vesk_core/build.hpp>

#include <vesk_process/support.hpp>
#include <vesk_reactive/signal.hpp>

#include <functional>

namespace vesk_pieces::pullrefresh {

// The refresh action; an empty function is no action.
using RefreshAction = std::function<void()>;

// The back end's answer for pull-to-refresh, where "unsupported" is answered as "emulated": the
// application can always begin a refresh itself.
vesk_process::Support support();
// The back end's answer for recognising the pull gesture, unchanged.
vesk_process::Support gesture_support();

// Registers the pull handler on `node`; it stops with the scope current now.
void wire(vesk_core::build::BuildCx& cx, vesk_core::build::RNode node,
          vesk_reactive::Signal<bool> refreshing, RefreshAction action);

// Begins a refresh unless one runs: sets the flag and runs the action. Main thread only.
void begin(vesk_reactive::Signal<bool> refreshing, const RefreshAction& action);

}  // namespace vesk_pieces::pullrefresh
