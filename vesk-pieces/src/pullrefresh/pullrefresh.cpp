// The pull handler and the manual start of a refresh.
#include <vesk_pieces/pullrefresh/pullrefresh.hpp>

#include <vesk_core/tree/access.hpp>

#include <vesk_spec/event.hpp>

#include <memory>
#include <utility>
#include <variant>

namespace vesk_pieces::pullrefresh {

using vesk_process::Support;

// Runs a refresh on one shared flag: wire passes a node's events to begin, which raises the flag
// and calls the action, and an off toggle lowers it.
Support support() {
  const Support answer = vesk_core::tree::capability(vesk_spec::Cap::PullRefresh);
  return answer == Support::Unsupported ? Support::Emulated : answer;
}

Support gesture_support() {
  return vesk_core::tree::capability(vesk_spec::Cap::PullRefreshGesture);
}

void begin(vesk_reactive::Signal<bool> refreshing, const RefreshAction& action) {
  // A start while the flag is up does nothing. The flag rises before the action runs, so an action
  // that finishes at once can lower it itself.
  if (refreshing.get_untracked()) return;
  refreshing.set(true);
  if (action) action();
}

void wire(vesk_core::build::BuildCx& cx, vesk_core::build::RNode node,
          vesk_reactive::Signal<bool> refreshing, RefreshAction action) {
  cx.on(node, [refreshing, action = std::move(action)](const vesk_spec::Event& event) {
    // Any Custom event starts a refresh; its text is not read.
    if (std::holds_alternative<vesk_spec::Event::Custom>(event)) {
      begin(refreshing, action);
    } else if (const auto* toggled = std::get_if<vesk_spec::Event::Toggled>(&event)) {
      if (toggled->on) {
        begin(refreshing, action);
      } else {
        refreshing.set(false);
      }
    }
  });
}

}  // namespace vesk_pieces::pullrefresh
