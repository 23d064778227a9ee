/*
 * Ties popovers, and the tooltips built on them, to a node and a boolean signal. The signal drives
 * everything: when it turns true a fresh scope and content root are built and opened at the
 * anchor, and when it turns false, by the program, a timer or a native dismissal, the same binding
 * takes them down. Touch help is such a popover, opened by a long press and closed by a delayed
 * task. Ownership follows scopes, so the installing functions must run with the owning scope
 * current; its disposal closes what is showing and stops pending timers.
 */
#include <vesk_pieces/chrome/effects.hpp>
#include <vesk_pieces/context/popovers.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>

#include <vesk_async/task.hpp>
#include <vesk_core/frame.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vesk_pieces::context {
namespace {

using vesk_core::tree::TreeOps;
using vesk_core::tree::with_tree;
using vesk_reactive::Scope;
using vesk_reactive::Signal;

constexpr std::uint32_t kTouchHelpMs = 3000;
constexpr double kTouchHelpPadding = 8;

// Runs `once` on the current window's next display frame unless the current scope is disposed
// first.
void on_next_frame(std::move_only_function<void(const vesk_core::frame::Frame&)> once) {
  const vesk_core::frame::FrameClock clock = vesk_core::frame::FrameClock::current();
  vesk_core::frame::FrameHandle handle = clock.request(std::move(once));
  vesk_core::frame::arm(clock.window());
  std::move(handle).in_scope();
}

// The signal is taken by value, so the suspended coroutine has its own copy. Setting it to false
// lets the popover's binding do the closing.
vesk_async::Task<void> hide_later(Signal<bool> open) {
  vesk_core::present::Sleep delay = vesk_core::present::sleep(kTouchHelpMs);
  co_await delay;
  open.set(false);
}

// The popover on screen: its content root and the scope its content was built in.
struct Shown {
  RNode root;
  Scope scope;
};

// Takes the shown popover down: the native popover closes and its content is released. A scope
// may be disposed from inside a tree operation, so on disposal (`now` false) the close waits for
// the tree when it is in use.
void close_shown(std::optional<Shown>& cell, RNode anchor, bool now) {
  // Emptying the cell first makes a second call harmless: a cleanup that follows an ordinary close
  // finds nothing and returns.
  std::optional<Shown> shown = std::exchange(cell, std::nullopt);
  if (!shown) return;
  const RNode root = shown->root;
  if (now) {
    with_tree([&](TreeOps& tree) { tree.close_popover(anchor, root); });
  } else {
    // Captures just the two node handles by value, because the local Shown is gone by the time a
    // postponed close runs.
    vesk_core::tree::run_posted_or_defer([anchor, root] {
      vesk_core::tree::try_with_tree([&](TreeOps& tree) { tree.close_popover(anchor, root); });
    });
  }
  // Releases the content's bindings. This does not wait for a postponed close, which may still be
  // queued.
  shown->scope.dispose();
}

}  // namespace

// Binds the text as the node's tooltip and, where the tree asks for it, also arranges long-press
// help.
void install_tooltip_text(RNode node, sources::TextSource text) {
  const Scope installing = Scope::current();
  if (with_tree([](TreeOps& tree) { return tree.needs_touch_tooltip(); })) {
    // Waiting for a frame lets a context menu or long-press gesture attached to the node after
    // this call be seen, so that help does not compete with it. The text is copied here because it
    // is moved into the binding below.
    on_next_frame([node, text, installing](const vesk_core::frame::Frame&) mutable {
      const bool eligible = with_tree([&](TreeOps& tree) {
        return tree.node_exists(node) && !tree.context_menu_of(node) &&
               !tree.gesture_ancestor(node, vesk_spec::GestureKind::LongPress) &&
               !tree.gesture_target(node, vesk_spec::GestureKind::LongPress);
      });
      // Node and scope may both have gone during the wait. Entering the scope again gives the help
      // the same owner as the tooltip.
      if (!eligible || !installing.is_alive()) return;
      installing.enter([&] { install_touch_help_text(node, std::move(text)); });
    });
  }
  chrome_detail::bind_value(
      std::nullopt, [text = std::move(text)] { return text.resolve(); },
      [node](const std::string& shown) {
        with_tree([&](TreeOps& tree) { tree.set_tooltip(node, shown); });
      });
}

void install_touch_help_text(RNode node, sources::TextSource text) {
  const Signal<bool> open(false);
  install_popover(node, open, [text] {
    const double pad = kTouchHelpPadding;
    return decorators::decorate(leaves::label(text))
        .padding(vesk_geometry::Insets{pad, pad, pad, pad});
  });
  with_tree([&](TreeOps& tree) { tree.enable_gesture(node, vesk_spec::GestureKind::LongPress); });

  // One handle shared by the press handler and the cleanup, so disposal stops the pending hide.
  auto hide = std::make_shared<vesk_core::present::TaskHandle>();
  Scope::current().on_cleanup([hide] { hide->abort(); });
  vesk_core::build::BuildCx{node}.on(node, [open, text, hide](const vesk_spec::Event& event) {
    if (!std::holds_alternative<vesk_spec::event::LongPress>(event)) return;
    if (text.initial().empty()) return;
    // A new press cancels the earlier countdown, so help pressed again after 2 seconds stays up
    // for the full 3 seconds from then.
    hide->abort();
    open.set(true);
    *hide = vesk_core::present::task(hide_later(open));
  });
  vesk_core::tree::pump_events();
  vesk_core::tree::run_deferred();
}

void install_popover(RNode anchor, Signal<bool> open, PopoverContent content) {
  const Scope installing = Scope::current();
  auto shown = std::make_shared<std::optional<Shown>>();

  // Used when the signal is already true at installation: the binding first yields false, and the
  // next frame turns ready true and opens the popover. Otherwise it stays empty and the signal
  // acts directly.
  std::optional<Signal<bool>> ready;
  if (open.peek()) {
    ready.emplace(false);
    on_next_frame([ready = *ready](const vesk_core::frame::Frame&) { ready.set(true); });
  }

  // Disposing the installing scope closes a popover that is showing.
  installing.on_cleanup([shown, anchor] { close_shown(*shown, anchor, false); });

  chrome_detail::bind_value(
      std::nullopt,
      [open, ready] {
        bool value = open.get();
        if (ready && value) value = ready->get();
        return value;
      },
      [=, content = std::move(content)](bool value) {
        // Runs for true as well as false, so a popover still showing is removed before another is
        // built and the cell holds at most one.
        close_shown(*shown, anchor, true);
        if (!value || !with_tree([&](TreeOps& tree) { return tree.node_exists(anchor); })) return;
        // A child scope lets the content be released on each close, while it still ends with the
        // installing scope.
        const Scope scope = Scope::create_child(installing);
        scope.enter([&] {
          const RNode root = with_tree([&](TreeOps& tree) {
            return tree.create_node("vesk.container", vesk_spec::props::ContainerProps{},
                                    std::make_shared<vesk_core::layout::PassThrough>(), {}, true,
                                    false, scope);
          });
          vesk_core::build::BuildCx cx{root};
          vesk_core::build::build_piece(content(), cx);
          // A dismissal on the native side just clears the signal; the binding then runs with
          // false and cleans up.
          cx.on(root, [open](const vesk_spec::Event& event) {
            if (std::holds_alternative<vesk_spec::event::PopoverDismissed>(event)) open.set(false);
          });
          *shown = Shown{root, scope};
          const bool opened =
              with_tree([&](TreeOps& tree) { return tree.open_popover(anchor, root); });
          // A failed opening is reported as a dismissal, so the signal returns to false and the
          // stored root and scope are released by the usual path. Queuing the event avoids
          // changing the signal while its own binding is still running.
          if (!opened) {
            vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(root),
                                           vesk_spec::Event{vesk_spec::event::PopoverDismissed{}});
          }
        });
      });
}

}  // namespace vesk_pieces::context
