// The scroll container: its node and props, scroll requests posted to a later turn, offsets,
// emulated and native phases on the recording platform's virtual clock, keyboard dismissal,
// and magnification that is clamped, not echoed and not sent at first.
#include "piece_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/containers/scroll.hpp>

#include <vesk_core/layout/pages.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using containers::kPhaseIdle;
using containers::kPhaseInteracting;
using containers::kPhaseMomentum;
using containers::Scroll;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vesk_core::testing::MainQueue;
using vesk_core::tree::ScrollTarget;
using vesk_process::Support;
using vesk_reactive::AnyBinding;
using vesk_reactive::Signal;
using vesk_spec::Cap;
using vesk_spec::Event;
using vesk_spec::ScrollPhase;
using vesk_spec::props::ScrollPatch;
using vesk_spec::props::ScrollProps;

// Fixture for scroll containers on the recording toolkit. A test drives a container from two
// sides: it emits view events through emit(), or writes signals made in scope_ and calls flush().
// flush() runs the reactive effects only; work posted to a later turn and timers wait until queue_
// is pumped or its virtual clock is advanced, so tests can check the state between the two.
class ScrollTest : public PieceFixture {
 protected:
  // The cast throws std::bad_any_cast when the node was not created with ScrollProps, so passing
  // the wrong node fails the test at once.
  const ScrollProps& props_of(RNode node) {
    return std::any_cast<const ScrollProps&>(view_of(node).props());
  }
  // Usable only where every patch sent to the node is a zoom: std::get throws on any other
  // alternative. The list covers all patches since the build, which is why later expectations
  // repeat the earlier values.
  std::vector<double> zoom_patches(RNode node) {
    std::vector<double> out;
    for (const auto& patch : view_of(node).patches()) {
      const auto& zoom = std::get<ScrollPatch::Zoom>(std::any_cast<const ScrollPatch&>(patch));
      EXPECT_TRUE(zoom.animated);
      out.push_back(zoom.zoom);
    }
    return out;
  }
  void emit(RNode node, Event event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  void offset(RNode node, double y) { emit(node, Event{vesk_spec::event::ScrollOffset{{0, y}}}); }
  // The signal and the binding made from it share one value, so a test writes or reads the signal
  // while the container uses the binding. Both are created inside scope_ and belong to it.
  template <typename T>
  std::pair<Signal<T>, AnyBinding<T>> binding(T initial) {
    return scope_.enter([&] {
      Signal<T> signal(std::move(initial));
      return std::pair{signal, AnyBinding<T>(signal)};
    });
  }
  // Every value the signal takes from now on.
  template <typename T>
  std::vector<T>& record(Signal<T> signal) {
    // The vector is owned by the watch callback and by kept_ together, so the returned reference
    // stays valid for the fixture's lifetime, even after the watching scope is disposed.
    auto seen = std::make_shared<std::vector<T>>();
    scope_.enter([&] {
      vesk_reactive::watch([signal] { return signal.get(); },
                           [seen](const T& value, const T&) { seen->push_back(value); });
    });
    kept_.push_back(seen);
    return *seen;
  }

  MainQueue queue_;
  std::vector<std::shared_ptr<void>> kept_;
};

TEST_F(ScrollTest, TheContentIsTheOnlyChildOfAGrowingMeasureBoundary) {
  const RNode scroll = build(Scroll(Label{"content"})
                                 .content_insets({1, 2, 3, 4})
                                 .hide_indicators(true)
                                 .bounce(0)
                                 .zoom_range(std::pair{0.5, 4.0})
                                 .snap(vesk_spec::props::ScrollSnap::Paging{}));
  EXPECT_EQ(*tree_->node_kind(scroll), "vesk.scroll");
  ASSERT_EQ(child_count(scroll), 1u);
  EXPECT_EQ(*tree_->node_kind(children(scroll)[0]), "vesk.label");
  const auto& data = *tree_->node_data(scroll);
  EXPECT_TRUE(data.measure_boundary);
  EXPECT_TRUE(data.facts.grow_x);
  EXPECT_TRUE(data.facts.grow_y);
  // The whole props value is compared, so a setter that touched any field besides these four would
  // fail here too. The insets are absent because they go to layout and not to the view.
  ScrollProps expected;
  expected.hide_scrollers = true;
  expected.bounce = 0;
  expected.zoom = std::pair{0.5, 4.0};
  expected.snap = vesk_spec::props::ScrollSnap::Paging{};
  EXPECT_EQ(props_of(scroll), expected);
  EXPECT_THAT(tree_->handlers_for(scroll), IsEmpty());

  // The insets reach the scroll layout: content 100 high in 300 is placed 1 down, 2 in.
  toolkit_->answers().node_sizes[vesk_core::tree::to_node_id(children(scroll)[0]).value] = {50,
                                                                                            100};
  place(scroll, {{0, 0}, {200, 300}});
  EXPECT_EQ(frame(children(scroll)[0]).origin, vesk_geometry::Point(2, 1));
  // The content is stretched to fill the viewport between the first and third insets: 300 - 1 - 3
  // = 296, although it measures only 100.
  EXPECT_EQ(frame(children(scroll)[0]).size.height, 296);
}

TEST_F(ScrollTest, ABadZoomRangeStopsAtTheSetter) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is tried on both sides because every ordered comparison with it is false, so a plain test
  // for minimum above maximum would let it through.
  const std::pair<double, double> bad[] = {{2, 1}, {nan, 1}, {1, nan}};
  for (const auto& range : bad) {
    try {
      static_cast<void>(Scroll(Label{"x"}).zoom_range(range));
      ADD_FAILURE() << "accepted " << range.first << " to " << range.second;
    } catch (const vesk::FatalError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("vesk-pieces: ")) << error.what();
    }
  }
  // Equal bounds are a valid range of a single zoom value.
  EXPECT_NO_THROW(static_cast<void>(Scroll(Label{"x"}).zoom_range(std::pair{1.0, 1.0})));
}

TEST_F(ScrollTest, ScrollRequestsScrollOnALaterTurnAndClearTheBindingAtOnce) {
  auto [target, bound] = binding<std::optional<ScrollTarget>>(ScrollTarget::Top{});
  const RNode scroll = build(Scroll(Label{"x"}).scroll_to(bound));
  flush();
  queue_.run_until_idle();
  // A target written before the build is neither acted on nor cleared.
  EXPECT_THAT(log_of("scroll_to"), IsEmpty());
  EXPECT_EQ(target.get_untracked(), std::optional<ScrollTarget>(ScrollTarget::Top{}));

  target.set(ScrollTarget::Bottom{});
  flush();
  // The two stages are checked apart: flush() clears the binding, while the scroll call is only
  // posted and appears in the log once the queue runs.
  EXPECT_EQ(target.get_untracked(), std::nullopt);
  EXPECT_THAT(log_of("scroll_to"), IsEmpty());
  queue_.run_until_idle();
  EXPECT_THAT(log_of("scroll_to"), SizeIs(1));

  // The same target can be requested again because the first request reset the binding, so going
  // from nullopt to Bottom is a change once more.
  target.set(ScrollTarget::Bottom{});
  flush();
  queue_.run_until_idle();
  EXPECT_THAT(log_of("scroll_to"), SizeIs(2));
  EXPECT_EQ(target.get_untracked(), std::nullopt);
  static_cast<void>(scroll);
}

TEST_F(ScrollTest, OffsetsAreWrittenOnlyWhenTheyChange) {
  auto [point, bound] = binding(vesk_geometry::Point{0, 0});
  auto& seen = record(point);
  const RNode scroll = build(Scroll(Label{"x"}).offset(bound));
  EXPECT_TRUE(props_of(scroll).report_offset);
  EXPECT_FALSE(props_of(scroll).report_phases);
  // The repeated 10 produces no write, so three events give two recorded points.
  offset(scroll, 10);
  offset(scroll, 10);
  offset(scroll, 25);
  EXPECT_THAT(seen, ElementsAre(vesk_geometry::Point{0, 10}, vesk_geometry::Point{0, 25}));
}

TEST_F(ScrollTest, EmulatedPhasesTurnInteractingOnceAndIdleAQuietSpellAfterTheLastOffset) {
  toolkit_->set_capability(Cap::ScrollPhases, Support::Emulated);
  auto [phase, bound] = binding(kPhaseIdle);
  auto& seen = record(phase);
  const RNode scroll = build(Scroll(Label{"x"}).phase(bound));
  // Emulated phases are derived from offsets, so the view must report them even though no offset
  // binding was given. With native phases the same description leaves report_offset off.
  EXPECT_TRUE(props_of(scroll).report_offset);
  EXPECT_TRUE(props_of(scroll).report_phases);

  for (int step = 0; step < 5; ++step) {
    offset(scroll, step * 10.0);
    queue_.advance_ms(100);
    flush();
  }
  EXPECT_THAT(seen, ElementsAre(kPhaseInteracting));
  // The offsets came at 0, 100, 200, 300 and 400 ms, each restarting the quiet spell before it ran
  // out. The clock now stands at 500, so 49 more makes 149 ms of quiet, still interacting, and one
  // more reaches the 150 ms that turn the phase idle.
  queue_.advance_ms(49);
  flush();
  EXPECT_THAT(seen, ElementsAre(kPhaseInteracting));
  queue_.advance_ms(1);
  flush();
  EXPECT_THAT(seen, ElementsAre(kPhaseInteracting, kPhaseIdle));
  // Phase events of the view are not trusted when phases are emulated.
  emit(scroll, Event{vesk_spec::event::ScrollPhaseChanged{kPhaseMomentum}});
  EXPECT_THAT(seen, ElementsAre(kPhaseInteracting, kPhaseIdle));
}

TEST_F(ScrollTest, NativePhasesIgnoreOffsets) {
  auto [phase, bound] = binding(kPhaseIdle);
  auto& seen = record(phase);
  const RNode scroll = build(Scroll(Label{"x"}).phase(bound));
  EXPECT_FALSE(props_of(scroll).report_offset);
  EXPECT_TRUE(props_of(scroll).report_phases);
  offset(scroll, 10);
  // This is well past the 150 ms quiet spell of the emulated case, so it also shows that no timer
  // was started.
  queue_.advance_ms(500);
  flush();
  EXPECT_THAT(seen, IsEmpty());
  emit(scroll, Event{vesk_spec::event::ScrollPhaseChanged{kPhaseInteracting}});
  emit(scroll, Event{vesk_spec::event::ScrollPhaseChanged{kPhaseInteracting}});
  emit(scroll, Event{vesk_spec::event::ScrollPhaseChanged{kPhaseMomentum}});
  EXPECT_THAT(seen, ElementsAre(kPhaseInteracting, kPhaseMomentum));
}

TEST_F(ScrollTest, KeyboardDismissalWhereUnsupportedNeverTakesFocus) {
  // Without a phase binding nothing is listened to at all.
  const RNode quiet = build(Scroll(Label{"x"}).dismiss_keyboard(true));
  EXPECT_THAT(tree_->handlers_for(quiet), IsEmpty());
  EXPECT_TRUE(props_of(quiet).dismiss_keyboard);
  EXPECT_FALSE(props_of(quiet).report_phases);
  EXPECT_FALSE(props_of(quiet).report_offset);

  toolkit_->set_capability(Cap::ScrollPhases, Support::Emulated);
  auto [phase, bound] = binding(kPhaseIdle);
  const RNode scroll = build(Scroll(Label{"x"}).dismiss_keyboard(true).phase(bound));
  // The label stands in for a focused text field; the probe marks it as focused without any real
  // input.
  const RNode field = children(scroll)[0];
  tree_->set_probe_focused(field, true);
  offset(scroll, 10);
  // The phase change proves that the offset was handled, so the missing focus call below is a
  // decision and not a lost event.
  EXPECT_EQ(phase.get_untracked(), kPhaseInteracting);
  EXPECT_EQ(vesk_core::tree::focused_node(), std::optional<RNode>(field));
  EXPECT_THAT(log_of("focus"), IsEmpty());
}

TEST_F(ScrollTest, KeyboardDismissalTheBackEndOnlyHalfDoesTakesFocusWhenScrollingStarts) {
  toolkit_->set_capability(Cap::ScrollPhases, Support::Emulated);
  toolkit_->set_capability(Cap::ScrollKeyboardDismiss, Support::Emulated);
  const RNode scroll = build(Scroll(Label{"x"}).dismiss_keyboard(true));
  // Here there is no phase binding; emulated dismissal alone makes the container follow phases,
  // since it has to know when scrolling starts.
  EXPECT_TRUE(props_of(scroll).report_phases);
  const RNode field = children(scroll)[0];
  tree_->set_probe_focused(field, true);
  offset(scroll, 10);
  EXPECT_THAT(log_of("focus"), SizeIs(1));
  EXPECT_FALSE(view_of(field).input().focused);
}

TEST_F(ScrollTest, ZoomIsClampedForTheViewNotSentAtFirstAndNotEchoed) {
  auto [zoom, bound] = binding(1.0);
  const RNode scroll = build(Scroll(Label{"x"}).zoom_range(std::pair{0.5, 2.0}).zoom(bound));
  flush();
  EXPECT_THAT(zoom_patches(scroll), IsEmpty());

  zoom.set(3.0);
  flush();
  // Only the value sent to the view is clamped, 3.0 to 2.0; the signal keeps what the application
  // wrote.
  EXPECT_THAT(zoom_patches(scroll), ElementsAre(2.0));
  EXPECT_EQ(zoom.get_untracked(), 3.0);

  // A zoom coming from the view updates the signal without a patch going back. The write of 0.75
  // afterwards checks that holding back this echo does not swallow the next real change.
  emit(scroll, Event{vesk_spec::event::ZoomChanged{1.5}});
  EXPECT_EQ(zoom.get_untracked(), 1.5);
  EXPECT_THAT(zoom_patches(scroll), ElementsAre(2.0));

  zoom.set(0.75);
  flush();
  EXPECT_THAT(zoom_patches(scroll), ElementsAre(2.0, 0.75));
}

TEST_F(ScrollTest, AQuietTimerDoesNotOutliveTheContainersScope) {
  toolkit_->set_capability(Cap::ScrollPhases, Support::Emulated);
  auto [phase, bound] = binding(kPhaseIdle);
  // The container lives in a child scope while the phase signal belongs to scope_, so the signal
  // can still be read after the container's scope is gone.
  const vesk_reactive::Scope inner = scope_.enter([] { return vesk_reactive::Scope::child(); });
  const RNode scroll = inner.enter([&, bound = bound] {
    BuildCx cx{root()};
    return std::move(Scroll(Label{"x"}).phase(bound)).build(cx);
  });
  offset(scroll, 10);
  inner.dispose();
  queue_.advance_ms(500);
  flush();
  // The 500 ms would have been enough for the quiet timer to write idle; the phase stays
  // interacting because disposing the scope stopped it.
  EXPECT_EQ(phase.get_untracked(), kPhaseInteracting);
}

}  // namespace
}  // namespace vesk_pieces::testing
