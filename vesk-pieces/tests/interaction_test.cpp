// Tap, cursor, selection and drag modifiers on the recording back end; interaction signals;
// scope-bound drag sources and drop targets; the accessibility modifier.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/shapes/shape.hpp>

#include <vesk_core/gesture.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/transfer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::decorators;
using vesk_pieces::leaves::Label;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::NativeLeaf;
using vesk_reactive::Signal;
using vesk_spec::A11yProps;
using vesk_spec::Event;
using vesk_spec::Role;

class InteractionTest : public ModifierFixture {
 protected:
  void flush() { vesk_reactive::flush_sync(); }
  // Sends the event through the recording toolkit under the node's id, so handlers run the way
  // they do for a native event, outside any scope the test has entered for building.
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
  }
  // Counts since the log was last cleared, so tests compare it with a value taken earlier.
  std::size_t a11y_calls() const { return log_of("set_a11y").size(); }
};

TEST_F(InteractionTest, TwoTapHandlersRunInOrderOnOneNodeAndOtherEventsAreIgnored) {
  std::vector<std::string> calls;
  NativeLeaf leaf;
  auto inner = leaf.built;
  const RNode node =
      build(decorate(std::move(leaf)).on_tap([&] { calls.push_back("first"); }).on_tap([&] {
        calls.push_back("second");
      }));
  EXPECT_EQ(node, **inner);  // no node of their own
  // Two handlers ask for the same gesture, and the native view is left with just Tap in its set.
  EXPECT_EQ(view_of(node).input().gestures,
            std::set<vesk_spec::GestureKind>{vesk_spec::GestureKind::Tap});
  emit(node, Event(Event::Tap{{3, 4}}));
  // Neither a long press nor an activation counts as a tap; the list below would show extra
  // entries if one did.
  emit(node, Event(Event::LongPress{{3, 4}}));
  emit(node, Event(Event::Activated{}));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(InteractionTest, TapsRunInTheBuildsScopeAndNotAfterItIsDisposed) {
  int taps = 0;
  std::optional<vesk_geometry::Point> at;
  bool in_scope = false;
  auto scope = vesk_reactive::Scope::child();
  // The scope is current only during the build. The handlers remember it and run later under it.
  const RNode node = scope.enter([&] {
    return build(decorate(NativeLeaf{})
                     .on_tap([&] {
                       ++taps;
                       // The tap is emitted after enter has returned, so this is true only if the
                       // handler enters the build's scope again.
                       in_scope = vesk_reactive::Scope::current() == scope;
                     })
                     .on_tap_at([&](vesk_geometry::Point point) { at = point; }));
  });
  emit(node, Event(Event::Tap{{7, 9}}));
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(in_scope);
  EXPECT_EQ(at, (vesk_geometry::Point{7, 9}));
  // After disposal the node still receives the event, but neither handler may run: the count stays
  // 1 and the point stays {7, 9} instead of {1, 1}.
  scope.dispose();
  emit(node, Event(Event::Tap{{1, 1}}));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(at, (vesk_geometry::Point{7, 9}));
}

TEST_F(InteractionTest, AComputedCursorIsSetAgainOnlyWhenItsShapeChanges) {
  Signal<int> mode(0);
  const RNode node = build(decorate(NativeLeaf{}).cursor([mode] {
    // Modes 0 and 1 give the pointing hand and 2 gives the I-beam, so going from 0 to 1 changes
    // the signal but not the shape.
    return mode.get() > 1 ? vesk_spec::Cursor(vesk_spec::CursorShape::IBeam)
                          : vesk_spec::Cursor(vesk_spec::CursorShape::PointingHand);
  }));
  const std::size_t at_build = log_of("set_cursor").size();
  EXPECT_EQ(view_of(node).input().cursor, vesk_spec::Cursor(vesk_spec::CursorShape::PointingHand));
  mode.set(1);
  // The computation may run again here, yet an equal result must not reach the native view.
  flush();
  EXPECT_EQ(log_of("set_cursor").size(), at_build);
  mode.set(2);
  flush();
  EXPECT_EQ(log_of("set_cursor").size(), at_build + 1);
  EXPECT_EQ(view_of(node).input().cursor, vesk_spec::Cursor(vesk_spec::CursorShape::IBeam));

  // A constant cursor after padding is set on the padding's host, once.
  toolkit_->clear_log();
  NativeLeaf leaf;
  auto inner = leaf.built;
  const RNode host =
      build(decorate(std::move(leaf)).padding(4.0).cursor(vesk_spec::CursorShape::Crosshair));
  // Padding made a node of its own, and the cursor set after it belongs to that node.
  EXPECT_NE(host, **inner);
  EXPECT_EQ(log_of("set_cursor").size(), 1u);
}

TEST_F(InteractionTest, SelectableMarksTheNode) {
  const RNode node = build(Label("a").decorated().selectable());
  EXPECT_TRUE(view_of(node).input().selectable);
}

TEST_F(InteractionTest, DragStepsCarryLocationTranslationPhaseAndVelocity) {
  std::vector<vesk_pieces::shapes::Drag> steps;
  std::vector<vesk_geometry::Point> reported;
  // Filled only after the build, since the handler needs the node's id and the id does not exist
  // earlier. No event is emitted before that, so the handler never reads it empty.
  std::optional<vesk_spec::NodeId> id;
  const RNode node =
      build(decorate(NativeLeaf{}).on_drag([&](const vesk_pieces::shapes::Drag& step) {
        steps.push_back(step);
        // Read inside the handler because the reported velocity belongs to this moment; reading it
        // after the loop of events would compare different states.
        reported.push_back(vesk_core::gesture::velocity(*id, vesk_spec::GestureKind::Drag));
      }));
  id = vesk_core::tree::to_node_id(node);
  EXPECT_EQ(view_of(node).input().gestures.count(vesk_spec::GestureKind::Drag), 1u);
  using vesk_spec::GesturePhase;
  emit(node, Event(Event::Drag{{10, 10}, {0, 0}, GesturePhase::Began}));
  // A tap in the middle of a drag is no drag step: four events are emitted and three steps arrive.
  emit(node, Event(Event::Tap{{10, 10}}));
  const Event::Drag moved{{40, 10}, {30, 0}, GesturePhase::Changed};
  emit(node, Event(moved));
  emit(node, Event(Event::Drag{{70, 10}, {60, 0}, GesturePhase::Ended}));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1].location, (vesk_geometry::Point{40, 10}));
  EXPECT_EQ(steps[1].translation, (vesk_geometry::Point{30, 0}));
  // Each step carries what gesture recognition reports for the node at that moment.
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].velocity, reported[i]);
  // The step's phase is a plain number here: Began arrives as 0 and Ended as 2.
  EXPECT_EQ(steps[0].phase, 0);
  EXPECT_EQ(steps[2].phase, 2);
}

TEST_F(InteractionTest, AnAxisLockKeepsDragsAlongItsAxis) {
  // The gesture routes are filled in and installed before any drag is emitted, so all three cases
  // below run with them in place.
  vesk_core::tree::EventRoutes routes;
  vesk_core::gesture::plug_into(routes);
  vesk_core::tree::set_event_routes(routes);
  using vesk_core::gesture::Axis;
  using vesk_spec::GesturePhase;
  // Each call builds a new node with its own list, so the three cases do not mix. The list is
  // shared because the handler can outlive this call.
  const auto drag_down = [&](std::optional<Axis> axis) {
    auto steps = std::make_shared<std::vector<vesk_pieces::shapes::Drag>>();
    const RNode node = build(
        decorate(NativeLeaf{})
            .on_drag([steps](const vesk_pieces::shapes::Drag& step) { steps->push_back(step); },
                     axis));
    emit(node, Event(Event::Drag{{10, 10}, {0, 0}, GesturePhase::Began}));
    emit(node, Event(Event::Drag{{10, 50}, {0, 40}, GesturePhase::Changed}));
    emit(node, Event(Event::Drag{{10, 90}, {0, 80}, GesturePhase::Ended}));
    // Counts the steps that moved down. The first step has no translation and never counts, so the
    // result is at most 2, for 40 and 80.
    return std::count_if(steps->begin(), steps->end(),
                         [](const auto& step) { return step.translation.y > 0; });
  };
  EXPECT_GT(drag_down(std::nullopt), 0);
  EXPECT_GT(drag_down(Axis::Vertical), 0);
  // Holds whether the locked drag reports no step at all or reports steps with no vertical
  // movement.
  EXPECT_EQ(drag_down(Axis::Horizontal), 0);
}

TEST_F(InteractionTest, InteractionSignalsStartFalseAndAreTracked) {
  InteractionState state;
  EXPECT_FALSE(state.hovered() || state.pressed() || state.focused());
  int runs = 0;
  auto scope = vesk_reactive::Scope::child();
  scope.enter([&] {
    // The effect object goes away with this lambda, yet the effect keeps reacting: the scope owns
    // it until disposal.
    vesk_reactive::Effect effect([&] {
      (void)state.pressed();
      ++runs;
    });
  });
  // Copies share their signals, so a write through the copy reruns the effect that reads the
  // original.
  const InteractionState copy = state;
  copy.pressed_signal().set(true);
  flush();
  EXPECT_EQ(runs, 2);
  // Ends the effect before the locals it refers to go out of scope.
  scope.dispose();
}

TEST_F(InteractionTest, ADisposedDragSourceOffersNothingAndADisposedTargetRefusesDrops) {
  using namespace vesk_spec::transfer;
  int payloads = 0;
  int drops = 0;
  int enters = 0;
  auto scope = vesk_reactive::Scope::child();
  // Both are created in the scope but returned out of it, so they can still be called after the
  // scope is gone.
  auto [source, target] = scope.enter([&] {
    DragPayload payload = scoped_drag_source([&](vesk_geometry::Point) {
      ++payloads;
      return std::optional<Offer>(Offer{});
    });
    Target plain({"text/plain"});
    // Counts the drop and accepts it, since the incremented count is above zero.
    plain.on_drop = [&](Drop) { return ++drops > 0; };
    plain.on_enter = [&](const Location&) { ++enters; };
    return std::pair{std::move(payload), scoped_drop_target(plain)};
  });
  Location over;
  over.types = {"text/plain"};
  over.allowed = {Operation::Copy};
  EXPECT_TRUE(source({1, 1}).has_value());
  // The location offers the accepted type and allows copying, so the target proposes a copy.
  EXPECT_EQ(target.proposal(over), Operation::Copy);
  EXPECT_TRUE(target.deliver(over, {}));
  // The enter callback ran once across the proposal and the delivery together.
  EXPECT_EQ(enters, 1);

  // Both objects stay callable after disposal but answer with nothing, None and false. The
  // unchanged counters prove that the closures were not called.
  scope.dispose();
  EXPECT_FALSE(source({1, 1}).has_value());
  EXPECT_EQ(payloads, 1);
  EXPECT_EQ(target.proposal(over), Operation::None);
  EXPECT_FALSE(target.deliver(over, {}));
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(enters, 1);
}

// ---- Accessibility ----

TEST_F(InteractionTest, AnEmptyDescriptionSendsOneRecordAndChangesNothing) {
  const RNode node =
      build(decorate(NativeLeaf{}).a11y([](A11yBuilder b) { return std::move(b).label("Name"); }));
  const std::size_t before = a11y_calls();
  // A copy of the first node's record, so that the comparison below can notice a change to it.
  const A11yProps held = *view_of(node).input().a11y;
  // An empty description on a second node still sends one record, and the first node's record
  // stays as it was.
  build(decorate(NativeLeaf{}).a11y([](A11yBuilder b) { return b; }));
  EXPECT_EQ(a11y_calls(), before + 1);
  EXPECT_EQ(*view_of(node).input().a11y, held);
}

TEST_F(InteractionTest, ARoleMergesOverWhatThePieceDeclaredAndHiddenStaysOn) {
  NativeLeaf leaf;
  auto inner = leaf.built;
  // The second description leaves out the label, so "Title" survives, and its hidden(false) does
  // not take back the earlier hidden().
  const RNode node = build(
      decorate(std::move(leaf))
          .a11y([](A11yBuilder b) { return std::move(b).label("Title").hidden(); })
          .a11y([](A11yBuilder b) { return std::move(b).role(Role::heading(1)).hidden(false); }));
  const A11yProps& props = *view_of(node).input().a11y;
  EXPECT_EQ(props.label, "Title");
  EXPECT_EQ(props.role, Role::heading(1));
  EXPECT_TRUE(props.hidden);
  EXPECT_EQ(node, **inner);
}

TEST_F(InteractionTest, ComputedTextsAndSelectionsAreSentAloneOnRealChanges) {
  Signal<std::string> name(std::string("a"));
  Signal<bool> chosen(false);
  int reads = 0;
  const RNode node = build(decorate(NativeLeaf{}).a11y([&](A11yBuilder b) {
    return std::move(b)
        .label([name, &reads] {
          ++reads;
          return name.get();
        })
        .hint("Opens it")
        .selected(chosen)
        .role(Role::Button);
  }));
  EXPECT_EQ(reads, 3);  // the initial record and the seed, then the binding's first run
  const std::size_t at_build = a11y_calls();
  EXPECT_EQ(view_of(node).input().a11y->selected, false);
  // An equal text sends nothing, even after a flush.
  name.set("a");
  flush();
  EXPECT_EQ(a11y_calls(), at_build);
  name.set("b");
  // Two properties changed before one flush give two records, one for each, hence the increase of
  // 2.
  chosen.set(true);
  flush();
  EXPECT_EQ(a11y_calls(), at_build + 2);
  const A11yProps& props = *view_of(node).input().a11y;
  EXPECT_EQ(props.label, "b");
  // The hint and the role were not part of either update and must still be there afterwards.
  EXPECT_EQ(props.hint, "Opens it");
  EXPECT_EQ(props.selected, true);
  EXPECT_EQ(props.role, Role(Role::Button));
}

TEST_F(InteractionTest, ADescriptionAfterPaddingDescribesTheHost) {
  NativeLeaf leaf;
  auto inner = leaf.built;
  // Padding comes first, so the label belongs to its host and the leaf inside stays undescribed.
  const RNode host = build(decorate(std::move(leaf)).padding(8.0).a11y([](A11yBuilder b) {
    return std::move(b).label("Card");
  }));
  EXPECT_NE(host, **inner);
  EXPECT_EQ(data(host).a11y().label, "Card");
  EXPECT_FALSE(data(**inner).a11y().label.has_value());
}

}  // namespace
