// The scroll container's node, its bindings and its handlers.
#include <vesk_pieces/containers/scroll.hpp>

#include <vesk_core/layout/pages.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_async/task.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/builtin.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

namespace vesk_pieces::containers {

namespace tree = vesk_core::tree;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;
using vesk_process::Support;
using vesk_spec::ScrollPhase;

vesk_spec::props::ScrollProps row_scroll_props() {
  vesk_spec::props::ScrollProps props;
  props.axis = vesk_core::layout::ScrollLayout::kHorizontal;
  return props;
}

namespace detail {

namespace {

// The phase as the container last passed it on, and what a change of it does.
struct PhaseState {
  // Starting at idle means that a first report of idle is no change and is not passed on.
  ScrollPhase current = kPhaseIdle;
  std::optional<vesk_reactive::AnyBinding<ScrollPhase>> binding;
  bool dismiss_here = false;
  // The pending turn to idle of emulated phases.
  std::optional<vesk_core::present::TaskHandle> quiet;

  // Repeated phases stop here, so a run of offset events counts as one start of interaction. The
  // new phase is stored before the focus is taken away or the binding written, so a nested call
  // with the same phase returns at once.
  void change(ScrollPhase next) {
    if (next == current) return;
    current = next;
    if (next == kPhaseInteracting && dismiss_here) {
      if (const std::optional<RNode> focused = tree::focused_node()) {
        tree::with_tree([&](tree::TreeOps& ops) { ops.focus_node(*focused, false); });
      }
    }
    if (binding) binding->set_if_changed(next);
  }
};

// Holds the state by shared pointer, since the coroutine outlives the event handler that started
// it.
vesk_async::Task<void> settle(std::shared_ptr<PhaseState> state) {
  co_await vesk_core::present::sleep(kQuietMs);
  // The handle is dropped before the phase changes, so that code reacting to idle does not find
  // and abort the very task that is running.
  state->quiet.reset();
  state->change(kPhaseIdle);
}

}  // namespace

// The NaN tests are needed because minimum > maximum is false for NaN. Equal limits pass. The
// std::clamp in attach relies on this order.
void check_zoom_range(double minimum, double maximum) {
  if (std::isnan(minimum) || std::isnan(maximum) || minimum > maximum) {
    vesk::fatal(fmt::format(
        "vesk-pieces: a zoom range needs a minimum no greater than its maximum, got {} to {}",
        minimum, maximum));
  }
}

// Settles what the back end can do, turns the settings into props and creates the node. attach
// later reads the flags kept here, so both halves agree on whether phases are native or derived
// from offsets.
ScrollBuild::ScrollBuild(BuildCx& cx, const ScrollSettings& settings) {
  const Support phases = tree::capability(vesk_spec::Cap::ScrollPhases);
  native_phases_ = phases == Support::Native;
  // A back end that dismisses by itself reads the flag from the props; one that cannot gets
  // nothing; one that only half can has the container take the focus away.
  dismiss_here_ = settings.dismiss_keyboard &&
                  tree::capability(vesk_spec::Cap::ScrollKeyboardDismiss) == Support::Emulated;
  // Taking the focus away hangs on the change to interacting, so phases are needed for it even
  // when nobody has bound them.
  phases_wanted_ = settings.phase.has_value() || dismiss_here_;
  // Without native phases the offsets are the sign of movement, so they are reported for a phase
  // binding even if no offset is bound.
  const bool report_offset = settings.offset.has_value() || (phases_wanted_ && !native_phases_);

  vesk_spec::props::ScrollProps props;
  props.zoom = settings.zoom_range;
  props.snap = settings.snap;
  props.axis = settings.axis;
  props.hide_scrollers = settings.hide_indicators;
  props.report_offset = report_offset;
  props.report_phases = phases_wanted_;
  props.bounce = settings.bounce;
  props.dismiss_keyboard = settings.dismiss_keyboard;

  const vesk_geometry::Insets& insets = settings.content_insets;
  auto layout = std::make_shared<vesk_core::layout::ScrollLayout>(
      insets.top, insets.leading, insets.bottom, insets.trailing, settings.axis);
  vesk_core::layout::LayoutFlex facts;
  facts.grow_x = true;
  facts.grow_y = true;
  node_ = cx.native(vesk_spec::kind::kScroll, props, std::move(layout), facts, true);
}

// Connects the settings to the node made by the constructor. It registers watches and a cleanup,
// so it has to run inside the scope that should own them.
void ScrollBuild::attach(BuildCx& cx, ScrollSettings settings) const {
  const RNode node = node_;

  // A scroll target is a request used once. Resetting the binding lets the same target be asked
  // for again; the reset wakes this watch with an empty target, which the first test drops.
  if (settings.scroll_to) {
    const auto binding = *settings.scroll_to;
    vesk_reactive::watch([binding] { return binding.get(); },
                         [binding, node](const std::optional<tree::ScrollTarget>& target,
                                         const std::optional<tree::ScrollTarget>&) {
                           if (!target) return;
                           // The scroll waits for a later turn, after this turn's layout.
                           vesk_reactive::on_main([node, target = *target] {
                             tree::try_with_tree([&](tree::TreeOps& ops) {
                               ops.scroll_to_target(node, target, true);
                             });
                           });
                           binding.set(std::nullopt);
                         });
  }

  // Also entered without an offset binding, because phases or keyboard dismissal may need the
  // events.
  if (settings.offset || phases_wanted_) {
    auto state = std::make_shared<PhaseState>();
    state->binding = settings.phase;
    state->dismiss_here = dismiss_here_;
    // A quiet timer must not fire into bindings whose scope is gone.
    vesk_reactive::Scope::current().on_cleanup([state] {
      if (state->quiet) std::exchange(state->quiet, std::nullopt)->abort();
    });
    cx.on(node, [state, offset = settings.offset, phases_wanted = phases_wanted_,
                 native = native_phases_](const vesk_spec::Event& event) {
      if (const auto* phase = std::get_if<vesk_spec::event::ScrollPhaseChanged>(&event)) {
        // Phase events count when the back end's phases are native; otherwise they are dropped, so
        // they cannot mix with the emulated ones.
        if (native) state->change(phase->phase);
        return;
      }
      const auto* moved = std::get_if<vesk_spec::event::ScrollOffset>(&event);
      if (moved == nullptr) return;
      if (offset) offset->set_if_changed(moved->offset);
      if (!phases_wanted || native) return;
      // Each offset event means movement and restarts the wait. With events at 0 and at half of
      // kQuietMs, idle follows one and a half times kQuietMs after the first. Without the abort
      // the first timer would announce idle in mid-scroll.
      state->change(kPhaseInteracting);
      if (state->quiet) std::exchange(state->quiet, std::nullopt)->abort();
      state->quiet = vesk_core::present::task(settle(state));
    });
  }

  if (settings.zoom) {
    const auto binding = *settings.zoom;
    // Remembers the zoom the view last reported, shared between the event handler that fills it
    // and the watch that consumes it.
    auto reported = std::make_shared<std::optional<double>>();
    cx.on(node, [binding, reported](const vesk_spec::Event& event) {
      const auto* zoomed = std::get_if<vesk_spec::event::ZoomChanged>(&event);
      if (zoomed == nullptr) return;
      *reported = zoomed->zoom;
      binding.set_if_changed(zoomed->zoom);
    });
    vesk_reactive::watch(
        [binding] { return binding.get(); },
        [reported, node, range = settings.zoom_range](double value, double) {
          // Taking the value out makes it count once. A report of 1.5 sets the binding, and the
          // watch sees 1.5 and stops; a later 2.0 set by the program finds no report and is sent.
          const std::optional<double> echo = std::exchange(*reported, std::nullopt);
          // The view's own report comes back through the binding: not sent.
          if (echo && std::abs(*echo - value) <= 1e-9) return;
          // With a range of 1 to 4, a bound value of 6 is sent as 4. The binding itself is not
          // corrected here.
          const double sent = range ? std::clamp(value, range->first, range->second) : value;
          tree::with_tree([&](tree::TreeOps& ops) {
            ops.patch(
                node,
                vesk_spec::props::ScrollPatch{vesk_spec::props::ScrollPatch::Zoom{sent, true}},
                false);
          });
        });
  }
}

}  // namespace detail

}  // namespace vesk_pieces::containers
