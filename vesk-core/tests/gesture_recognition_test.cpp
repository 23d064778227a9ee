// Gesture recognition: velocity estimates, the recognizer's updates (synthesised presses, long
// presses, double taps and touches, axis locks, cancellation) and the module's timers, which
// deliver held taps and long presses as main-thread tasks.
#include "support/gesture_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_core/gesture.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vesk_core::testing {
namespace {

using gesture::Action;
using gesture::Recognizer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_geometry::Point;
using vesk_spec::Event;
using vesk_spec::GesturePhase;
namespace action = gesture::action;

// ---- Velocity tracking ----

struct VelocityCase {
  const char* name;
  // Time in seconds and position in points, pushed in this order with the oldest first.
  std::vector<std::pair<double, Point>> samples;
  // The moment the velocity is asked for. Samples are aged against it and not against the last
  // push, which is how a tracker can hold samples and still answer zero.
  double now;
  // Points per second on each axis. Zero stands for "no estimate" as well as for no movement.
  Point expected;
};

// The estimate is the distance between the oldest and newest sample in the window, divided by the
// time between them. In the last case the sample at 0.00 is 0.15 s old and drops out, so (110 -
// 100) / 0.05 = 200 and -20 / 0.05 = -400; counting it would give about 733 across. Fewer than two
// samples in the window, or a span under 1 ms, give zero instead of a division by almost nothing.
TEST(VelocityTracker, EstimatesFromTheSamplesOfTheLastTenthOfASecond) {
  const std::vector<VelocityCase> cases = {
      {"empty", {}, 0.0, {0, 0}},
      {"one sample", {{0.0, {5, 5}}}, 0.0, {0, 0}},
      {"two samples 50 ms apart", {{0.00, {0, 0}}, {0.05, {10, 0}}}, 0.05, {200, 0}},
      {"all older than 0.1 s", {{0.00, {0, 0}}, {0.05, {10, 0}}}, 0.2, {0, 0}},
      {"less than 1 ms apart", {{0.0, {0, 0}}, {0.0005, {10, 10}}}, 0.001, {0, 0}},
      {"window ignores old samples",
       {{0.00, {0, 0}}, {0.10, {100, 0}}, {0.15, {110, -20}}},
       0.15,
       {200, -400}},
  };
  for (const VelocityCase& c : cases) {
    gesture::VelocityTracker tracker;
    for (const auto& [time, point] : c.samples) tracker.push(time, point);
    const Point v = tracker.velocity(c.now);
    // The tolerance is needed because differences such as 0.15 - 0.10 are not exact in binary
    // floating point.
    EXPECT_NEAR(v.x, c.expected.x, 1e-9) << c.name;
    EXPECT_NEAR(v.y, c.expected.y, 1e-9) << c.name;
  }
}

// Ageing goes by the pushed times alone, as size() is given no clock: the push at 0.3 is what puts
// the sample at 0.0 out of range.
TEST(VelocityTracker, KeepsOnlyTheLastFifthOfASecond) {
  gesture::VelocityTracker tracker;
  tracker.push(0.0, {0, 0});
  tracker.push(0.3, {1, 1});
  EXPECT_EQ(tracker.size(), 1u);
  tracker.reset();
  EXPECT_EQ(tracker.size(), 0u);
}

// ---- The recognizer ----

std::vector<Event> emitted(const std::vector<Action>& actions) {
  // Timer requests such as ArmTap are left out and the order is kept. A check through this helper
  // therefore says nothing about timers; tests that must rule those out as well look at the raw
  // actions.
  std::vector<Event> events;
  for (const Action& a : actions) {
    if (const auto* e = std::get_if<action::Emit>(&a)) events.push_back(e->event);
  }
  return events;
}

Event tap(double x, double y) {
  return Event::Tap{{x, y}};
}
Event press(double x, double y, bool down) {
  return Event::Pointer{{x, y}, down};
}
// Returns the Drag itself, unlike tap and press, because it is passed straight to
// Recognizer::drag. Comparisons wrap it in an Event.
Event::Drag drag(Point location, Point translation, GesturePhase phase) {
  return Event::Drag{location, translation, phase};
}

TEST(Recognizer, EmulatedDoubleTapsHoldSingleTapsBackWhenTapsAreWanted) {
  Recognizer r;
  r.emulate_double_tap = r.double_tap_enabled = r.tap_enabled = true;
  std::vector<Action> out;
  r.tap({10, 10}, 1.0, out);
  ASSERT_EQ(out.size(), 1u);
  // The number names this wait. The timer hands it back through tap_due, which acts on it just
  // while that wait is still the current one.
  EXPECT_EQ(std::get<action::ArmTap>(out[0]).sequence, 1u);

  // Close in time and space: only the double tap, at the second location.
  out.clear();
  // 0.2 s and 20 points after the first tap, so the two pair up. The pair also ends the wait,
  // which is why timer 1 finds nothing to deliver below.
  r.tap({30, 10}, 1.2, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(Event::DoubleTap{{30, 10}})));
  out.clear();
  r.tap_due(1, out);
  EXPECT_THAT(out, IsEmpty());

  // 41 points away: the first tap is delivered at once and a new wait starts.
  r.tap({0, 0}, 2.0, out);
  out.clear();
  r.tap({41, 0}, 2.1, out);
  EXPECT_THAT(emitted(out), ElementsAre(tap(0, 0)));
  // The new wait is requested after the overdue tap is emitted, hence back(). Waits count up from
  // 1: the tap at 1.0 had 1, the one at 2.0 had 2 and this one has 3.
  EXPECT_EQ(std::get<action::ArmTap>(out.back()).sequence, 3u);
  out.clear();
  r.tap_due(2, out);  // the first wait's timer is no longer current
  EXPECT_THAT(out, IsEmpty());
  r.tap_due(3, out);
  EXPECT_THAT(emitted(out), ElementsAre(tap(41, 0)));
}

// With tap_enabled left off, no tap is held back for a possible second one. A pair then reports
// the double tap first and its second tap after it.
TEST(Recognizer, EmulatedDoubleTapsWithoutTapsDeliverEveryTapAtOnce) {
  Recognizer r;
  r.emulate_double_tap = r.double_tap_enabled = true;
  std::vector<Action> out;
  r.tap({5, 5}, 1.0, out);
  EXPECT_THAT(emitted(out), ElementsAre(tap(5, 5)));
  out.clear();
  r.tap({6, 6}, 1.1, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(Event::DoubleTap{{6, 6}}), tap(6, 6)));
  out.clear();
  // Just 0.1 s after the previous tap and at the same place, so it would pair again if the second
  // tap of a pair could also start a new one.
  r.tap({6, 6}, 1.2, out);  // the pair was used up
  EXPECT_THAT(emitted(out), ElementsAre(tap(6, 6)));
}

TEST(Recognizer, ATapRightAfterALongPressIsSwallowedOnce) {
  Recognizer r;
  r.emulate_long_press = true;
  std::vector<Action> out;
  r.press({1, 1}, true, 1.0, out);
  ASSERT_EQ(out.size(), 2u);
  // The timer request comes before the press event in the actions, so index 0 is the ArmLongPress.
  const std::uint64_t sequence = std::get<action::ArmLongPress>(out[0]).sequence;
  EXPECT_THAT(emitted(out), ElementsAre(press(1, 1, true)));
  out.clear();
  r.long_press_due(sequence, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(Event::LongPress{{1, 1}})));
  out.clear();
  r.press({1, 1}, false, 1.6, out);
  EXPECT_THAT(emitted(out), ElementsAre(press(1, 1, false)));
  out.clear();
  // The finger that made the long press may also yield a tap on release. The whole action list is
  // empty here, so no timer is armed for the swallowed tap either, and the next tap at 1.8 gets
  // through.
  r.tap({1, 1}, 1.7, out);
  EXPECT_THAT(out, IsEmpty());
  r.tap({1, 1}, 1.8, out);
  EXPECT_THAT(emitted(out), ElementsAre(tap(1, 1)));
  // A press end without a held press reports nothing.
  out.clear();
  r.press({1, 1}, false, 2.0, out);
  EXPECT_THAT(out, IsEmpty());
}

TEST(Recognizer, ALongPressFiresOnlyForTheCurrentUnmovedPress) {
  Recognizer r;
  r.emulate_long_press = true;
  std::vector<Action> out;
  // A drag that begins close to its start arms the long press too, without any press event before
  // it.
  r.drag(drag({10, 10}, {1, 0}, GesturePhase::Began), 1.0, out);
  const std::uint64_t armed = std::get<action::ArmLongPress>(out[0]).sequence;
  out.clear();
  r.drag(drag({21, 10}, {11, 0}, GesturePhase::Changed), 1.1, out);
  // The timer still carries the current number, but the drag has moved 11 points by now. As out
  // was not cleared after the Changed event, the match below shows that this call adds nothing.
  r.long_press_due(armed, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(drag({21, 10}, {11, 0}, GesturePhase::Changed))));

  // A drag that starts more than 5 points away arms nothing.
  Recognizer far;
  far.emulate_long_press = true;
  out.clear();
  far.drag(drag({10, 10}, {6, 0}, GesturePhase::Began), 1.0, out);
  EXPECT_TRUE(far.long_press_cancelled);
  // The Began event itself may still be emitted, so the check looks for the timer request alone.
  for (const Action& a : out) EXPECT_FALSE(std::holds_alternative<action::ArmLongPress>(a));
}

TEST(Recognizer, EmulatedPressesAccompanyTapsButNotInQuickSuccession) {
  Recognizer r;
  r.emulate_press = true;
  std::vector<Action> out;
  r.tap({2, 2}, 1.0, out);
  EXPECT_THAT(emitted(out), ElementsAre(press(2, 2, true), press(2, 2, false), tap(2, 2)));
  out.clear();
  r.tap({2, 2}, 1.2, out);
  EXPECT_THAT(emitted(out), ElementsAre(tap(2, 2)));
  out.clear();
  // 0.6 s after the last synthesised press and 0.4 s after the last tap, which is long enough for
  // the press pair to come back. The tap itself is delivered in all three cases.
  r.tap({2, 2}, 1.6, out);
  EXPECT_THAT(emitted(out), ElementsAre(press(2, 2, true), press(2, 2, false), tap(2, 2)));
}

TEST(Recognizer, AnAxisLockHoldsTheBeganEventUntilTheDragCrossesThreePoints) {
  Recognizer r;
  r.axis = gesture::Axis::Vertical;
  std::vector<Action> out;
  const auto began = drag({50, 50}, {0, 2}, GesturePhase::Began);
  r.drag(began, 1.0, out);
  EXPECT_THAT(out, IsEmpty());
  EXPECT_EQ(r.drag_state, gesture::DragState::Waiting);
  const auto changed = drag({51, 58}, {1, 8}, GesturePhase::Changed);
  // The vertical translation is now 8 points, past the threshold of 3. The held Began goes out
  // first and unchanged, so a listener still sees a drag start before it changes.
  r.drag(changed, 1.1, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(began), Event(changed)));
  out.clear();
  const auto ended = drag({51, 60}, {1, 10}, GesturePhase::Ended);
  r.drag(ended, 1.2, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(ended)));
  EXPECT_EQ(r.drag_state, gesture::DragState::Idle);
}

// The move to (1, 6) is mostly vertical and settles the drag as refused. The later (20, 6) is
// mostly horizontal but cannot revive it. Since out is not cleared until the end, each emptiness
// check covers all calls before it, and the later drags show that Ended leaves the recognizer
// ready for a new one.
TEST(Recognizer, ADragAgainstTheLockDeliversNothingToItsEnd) {
  Recognizer r;
  r.axis = gesture::Axis::Horizontal;
  std::vector<Action> out;
  r.drag(drag({0, 0}, {0, 1}, GesturePhase::Began), 1.0, out);
  r.drag(drag({1, 6}, {1, 6}, GesturePhase::Changed), 1.1, out);
  r.drag(drag({20, 6}, {20, 6}, GesturePhase::Changed), 1.2, out);
  r.drag(drag({20, 6}, {20, 6}, GesturePhase::Ended), 1.3, out);
  EXPECT_THAT(out, IsEmpty());

  // A drag that never leaves the dead zone delivers nothing either.
  r.drag(drag({0, 0}, {1, 0}, GesturePhase::Began), 2.0, out);
  r.drag(drag({0, 0}, {2, 0}, GesturePhase::Ended), 2.1, out);
  EXPECT_THAT(out, IsEmpty());

  // Ending while still waiting, but past the threshold in the locked direction, delivers both.
  r.drag(drag({0, 0}, {1, 0}, GesturePhase::Began), 3.0, out);
  r.drag(drag({5, 0}, {5, 0}, GesturePhase::Ended), 3.1, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(drag({0, 0}, {1, 0}, GesturePhase::Began)),
                                        Event(drag({5, 0}, {5, 0}, GesturePhase::Ended))));
}

TEST(Recognizer, AFreeAxisDeliversEveryDragEventUnchanged) {
  Recognizer r;
  std::vector<Action> out;
  // Half a point is far below the threshold that applies under a lock, yet with the default axis
  // Began is not held.
  const auto a = drag({0, 0}, {0.5, 0}, GesturePhase::Began);
  const auto b = drag({1, 0}, {1, 0}, GesturePhase::Changed);
  const auto c = drag({1, 0}, {1, 0}, GesturePhase::Ended);
  r.drag(a, 1, out);
  r.drag(b, 1.1, out);
  r.drag(c, 1.2, out);
  EXPECT_THAT(emitted(out), ElementsAre(Event(a), Event(b), Event(c)));
}

TEST(Recognizer, EmulatedTouchesFollowTheDrag) {
  Recognizer r;
  r.emulate_touches = true;
  std::vector<Action> out;
  r.drag(drag({4, 4}, {0, 0}, GesturePhase::Began), 1, out);
  r.drag(drag({6, 4}, {2, 0}, GesturePhase::Changed), 1.1, out);
  r.drag(drag({6, 4}, {2, 0}, GesturePhase::Ended), 1.2, out);
  std::vector<std::uint8_t> phases;
  for (const Event& e : emitted(out)) {
    if (const auto* t = std::get_if<Event::Touches>(&e)) phases.push_back(t->touches.at(0).phase);
  }
  // Began, Changed and Ended map to 0, 1 and 3; the numbering skips 2. Events other than Touches
  // are passed over by the loop.
  EXPECT_THAT(phases, ElementsAre(0, 1, 3));
}

TEST(Recognizer, CancellingEndsAHeldPressAndDropsWaitingInput) {
  Recognizer r;
  r.axis = gesture::Axis::Vertical;
  r.emulate_double_tap = r.double_tap_enabled = r.tap_enabled = true;
  std::vector<Action> out;
  r.press({7, 8}, true, 1.0, out);
  r.tap({7, 8}, 1.0, out);
  r.drag(drag({7, 8}, {0, 1}, GesturePhase::Began), 1.0, out);
  out.clear();
  // Three things are open at this point: a held press, a tap waiting for its partner and a Began
  // waiting for the axis lock. Just the press had been reported, so it alone needs a closing
  // event; the other two vanish unseen.
  r.cancel(1.1, out);
  EXPECT_THAT(emitted(out), ElementsAre(press(7, 8, false)));
  EXPECT_FALSE(r.pending_tap.has_value());
  EXPECT_EQ(r.drag_state, gesture::DragState::Idle);
  out.clear();
  // The real release arrives after the cancellation and must not report the end of the press a
  // second time.
  r.press({7, 8}, false, 1.2, out);
  EXPECT_THAT(out, IsEmpty());
}

// ---- The module's timers and cancellation ----

class GestureTimers : public GestureFixture {
 protected:
  // Runs main-thread tasks when the test advances it, so no test sleeps. Its time is separate from
  // the timestamps given to gesture::step. As a member of the derived class it is created after
  // the base fixture and destroyed before it.
  MainQueue queue_;
};

TEST_F(GestureTimers, AHeldTapIsDeliveredWhenNoSecondTapFollows) {
  const RNode box = under(root(), native());
  const vesk_spec::NodeId id = tree::to_node_id(box);
  gesture::note_enabled(id, vesk_spec::GestureKind::Tap, false);
  gesture::note_enabled(id, vesk_spec::GestureKind::DoubleTap, true);
  auto seen = record(box);

  // The events to deliver at once are step's return value, and here there are none. The held tap
  // comes later through the timer task and reaches the recorder, which is why both are checked.
  EXPECT_THAT(gesture::step(id, tap(3, 4), 10.0), IsEmpty());
  // The two steps pin the wait at exactly 300 ms: nothing after 299, the tap after one more.
  queue_.advance_ms(299);
  EXPECT_THAT(*seen, IsEmpty());
  queue_.advance_ms(1);
  EXPECT_THAT(*seen, ElementsAre(tap(3, 4)));
}

TEST_F(GestureTimers, ALongPressFiresAfterHalfASecondUnlessTheNodeIsForgotten) {
  const RNode box = under(root(), native());
  const vesk_spec::NodeId id = tree::to_node_id(box);
  gesture::note_enabled(id, vesk_spec::GestureKind::LongPress, true);
  auto seen = record(box);

  EXPECT_THAT(gesture::step(id, press(1, 2, true), 10.0),
              ElementsAre(gesture::Pair{id, press(1, 2, true)}));
  queue_.advance_ms(500);
  // The recorder has the long press but not the press, because step hands its pairs back to the
  // caller without delivering them.
  EXPECT_THAT(*seen, ElementsAre(Event(Event::LongPress{{1, 2}})));

  seen->clear();
  gesture::step(id, press(1, 2, false), 11.0);
  gesture::step(id, press(1, 2, true), 12.0);
  // The second press has armed a timer that is still pending. Its task runs 500 ms later, finds
  // the node gone and must deliver nothing.
  tree_->remove_subtree(box);
  queue_.advance_ms(500);
  EXPECT_THAT(*seen, IsEmpty());
}

TEST_F(GestureTimers, DisablingASubtreeEndsThePressesHeldInIt) {
  const RNode panel = under(root(), native());
  const RNode button = under(panel, native());
  const RNode outside = under(root(), native());
  auto at_button = record(button);
  auto at_outside = record(outside);
  emit(button, press(5, 5, true));
  emit(outside, press(1, 1, true));
  at_button->clear();
  at_outside->clear();

  // The panel is in the set, not the button, so the press is found through its ancestor. No
  // gesture was enabled on these nodes; a press is tracked all the same.
  tree_->disabled_subtrees().insert(panel);
  gesture::cancel_disabled_presses();
  EXPECT_THAT(*at_button, ElementsAre(press(5, 5, false)));
  EXPECT_THAT(*at_outside, IsEmpty());

  // Input to the disabled subtree is dropped, a later press end produces nothing.
  emit(button, press(5, 5, false));
  emit(button, press(5, 5, true));
  emit(button, tap(5, 5));
  EXPECT_THAT(*at_button, ElementsAre(press(5, 5, false)));
}

}  // namespace
}  // namespace vesk_core::testing
