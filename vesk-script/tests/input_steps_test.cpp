// Pointer, touch, key and gesture steps on a window over the recording back end: the events each
// step delivers to the node's handlers (kinds, payloads, order) and its failures.
#include "support/steps.hpp"

#include <vesk_script/executor.hpp>
#include <vesk_script/input.hpp>

#include <vesk_core/automation_input.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/keys.hpp>
#include <vesk_spec/transfer.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk_script {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ok;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;
using vesk_spec::Event;
using vesk_spec::GesturePhase;

// Runs single steps against one window and compares what comes out through two channels. Handlers
// attached with listen() fill seen_, while the process-wide event observer fills queued_ with
// pairs of node and event, including events that belong to no node. A step that names no point
// lands at the centre of its node, in the node's own coordinates. Both vectors keep growing, so a
// test clears them before it checks the next step. The second fixture puts a drop target on "n"
// and a child inside it, to follow a drop from the child up to the target.
class InputSteps : public testing::StepsOnWindow {
 protected:
  void SetUp() override {
    node_ = window_.add("n", Rect{{10, 10}, {100, 40}});
    listen(node_);
    vesk_core::tree::set_event_observer(
        std::make_shared<const std::function<void(vesk_spec::NodeId, const Event&)>>(
            [this](vesk_spec::NodeId node, const Event& event) {
              queued_.emplace_back(node, event);
            }));
  }
  // The observer is global and its lambda holds this fixture. If it stayed installed, an event
  // queued by a later test would be written into a destroyed queued_.
  void TearDown() override { vesk_core::tree::set_event_observer(nullptr); }

  RNode node_;
  // Every event queued, whichever module it goes to.
  std::vector<std::pair<vesk_spec::NodeId, Event>> queued_;
};

TEST_F(InputSteps, TapDeliversActionAndTapPairsAtTheCentreOrTheGivenPoint) {
  EXPECT_EQ(run(Step::Tap{.id = "n", .repeat = 3}), ok());
  // Half of the 100 by 40 frame gives {50, 20}. The frame's origin {10, 10} is not added, because
  // positions are local to the node.
  const Event pair[] = {Event::Activated{}, Event::Tap{{50, 20}}};
  EXPECT_THAT(seen_, ElementsAre(pair[0], pair[1], pair[0], pair[1], pair[0], pair[1]));
  seen_.clear();
  // A repeat of 0 still taps once, and a given point is passed on unchanged.
  EXPECT_EQ(run(Step::Tap{.id = "n", .repeat = 0, .at = vesk_script_protocol::Point{3, 4}}), ok());
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Activated{}), Event(Event::Tap{{3, 4}})));
}

// The last argument of Reply::fail marks a failure as retryable. A missing, invisible or disabled
// element and an unsettled window may change with time, so they carry true; a repeat above the
// limit cannot, so it carries false.
TEST_F(InputSteps, TapWaitsForIdleVisibleAndEnabledElementsAndBoundsItsRepeats) {
  seen_.clear();
  // With if_present a missing element is a success with nothing delivered, where the same step
  // without it fails.
  EXPECT_EQ(run(Step::Tap{.id = "gone", .if_present = true}), ok());
  EXPECT_EQ(run(Step::Tap{.id = "gone"}), Reply::fail("no element \"gone\"", true));
  // A height of 0 is enough for the frame to count as not visible.
  window_.add("flat", Rect{{0, 0}, {10, 0}});
  EXPECT_EQ(run(Step::Tap{.id = "flat"}), Reply::fail("\"flat\" has no visible frame", true));
  const RNode button = window_.add("b", Rect{{0, 0}, {10, 10}});
  listen(button);
  window_.tree().set_subtree_enabled(button, false);
  EXPECT_EQ(run(Step::Tap{.id = "b"}), Reply::fail("\"b\" is disabled", true));
  window_.tree().set_subtree_enabled(button, true);
  EXPECT_EQ(run(Step::Tap{.id = "n", .repeat = 10'001}),
            Reply::fail("tap: repeat 10001 is above the limit of 10000 events per step", false));
  window_.toolkit().answers().ui_idle = false;
  EXPECT_EQ(run(Step::Tap{.id = "n"}), Reply::fail("ui transitions still settling", true));
  // Both "n" and "b" are listened to, so this covers the refusals above: a refused step delivers
  // nothing, not even the first 10000 taps of a repeat that is one too many.
  EXPECT_THAT(seen_, IsEmpty());
  window_.toolkit().answers().ui_idle = true;
  EXPECT_EQ(run(Step::Tap{.id = "b"}), ok());
  EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(InputSteps, ScriptedModifiersHoldOnlyDuringTheStep) {
  std::vector<vesk_spec::Modifiers> during;
  // The tap events themselves carry no modifiers, so the handler samples the global state while it
  // is being called. The step has to set that state before it delivers and restore it afterwards.
  window_.tree().on_event(node_,
                          std::make_shared<const std::function<void(const Event&)>>(
                              [&](const Event&) { during.push_back(vesk_core::modifiers()); }));
  const vesk_spec::Modifiers before = vesk_core::modifiers();
  // Names match in any case here: "SHIFT" gives kShift and "Cmd" gives kPrimary. The two samples
  // come from the Activated and Tap events of the one tap.
  EXPECT_EQ(run(Step::Tap{.id = "n", .modifiers = {"SHIFT", "Cmd"}}), ok());
  const vesk_spec::Modifiers expected(vesk_spec::Modifiers::kShift |
                                      vesk_spec::Modifiers::kPrimary);
  EXPECT_THAT(during, ElementsAre(expected, expected));
  EXPECT_EQ(vesk_core::modifiers(), before);
  during.clear();
  // One move makes three events: began, changed and ended. The modifier must already be held at
  // the first of them.
  EXPECT_EQ(run(Step::Drag{.id = "n", .steps = 1, .modifiers = {"option"}}), ok());
  EXPECT_EQ(during.size(), 3u);
  EXPECT_EQ(during.front(), vesk_spec::Modifiers(vesk_spec::Modifiers::kAlternate));
  EXPECT_EQ(vesk_core::modifiers(), before);

  // Several names can set the same bit, and the unknown name "hyper" is dropped without an error.
  // No kControl appears in the result although "control" is listed, which differs from the key
  // step tested below.
  EXPECT_EQ(
      parse_modifiers({"ctrl", "META", "primary", "Alt", "control", "hyper"}),
      vesk_spec::Modifiers(vesk_spec::Modifiers::kPrimary | vesk_spec::Modifiers::kAlternate));
}

TEST_F(InputSteps, KeysAreTypedTextOrNamedKeysWithTheirPhase) {
  const auto id = vesk_core::tree::to_node_id(node_);
  // Marks the node in the key registry. The node "plain" further down is left unmarked and
  // receives the same "a" as a named key.
  vesk_spec::keys::mark(id);
  vesk_spec::keys::mark_text(id);
  using vesk_spec::KeyEvent;
  using vesk_spec::Modifiers;
  struct Case {
    Step::Key step;
    Event event;
  };
  // On a marked node "a" arrives as typed text, and Shift is carried along without changing that.
  // Cmd, ctrl or Control turns it into a named key. For key steps "ctrl" becomes kPrimary and
  // "Control" becomes kControl, so the two spellings are not interchangeable. Enter and F12 are
  // named keys even with no modifier.
  const Case cases[] = {
      {{.key = "a", .id = "n"}, Event::Key{KeyEvent::typed_text("a", {})}},
      {{.key = "a", .id = "n", .modifiers = {"shift"}},
       Event::Key{KeyEvent::typed_text("a", Modifiers(Modifiers::kShift))}},
      {{.key = "a", .id = "n", .modifiers = {"cmd"}},
       Event::Key{KeyEvent::named("a", Modifiers(Modifiers::kPrimary))}},
      {{.key = "a", .id = "n", .modifiers = {"ctrl"}},
       Event::Key{KeyEvent::named("a", Modifiers(Modifiers::kPrimary))}},
      {{.key = "a", .id = "n", .modifiers = {"Control"}},
       Event::Key{KeyEvent::named("a", Modifiers(Modifiers::kControl))}},
      {{.key = "Enter", .id = "n"}, Event::Key{KeyEvent::named("Enter", {})}},
      {{.key = "F12", .id = "n", .phase = "repeat"},
       Event::Key{KeyEvent::named("F12", {}).with_phase(vesk_spec::KeyPhase::Repeat)}},
      {{.key = "a", .id = "n", .phase = "up"},
       Event::Key{KeyEvent::typed_text("a", {}).with_phase(vesk_spec::KeyPhase::Up)}},
  };
  for (const Case& c : cases) {
    seen_.clear();
    EXPECT_EQ(run(c.step), ok()) << c.step.key;
    EXPECT_THAT(seen_, ElementsAre(c.event)) << c.step.key;
  }
  // A node that takes no typed text gets the named key.
  const RNode plain = window_.add("plain", Rect{{0, 0}, {10, 10}});
  listen(plain);
  seen_.clear();
  EXPECT_EQ(run(Step::Key{.key = "a", .id = "plain"}), ok());
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Key{KeyEvent::named("a", {})})));

  // Phase names are compared with their case, so "Down" is refused although "down" is valid.
  EXPECT_EQ(run(Step::Key{.key = "a", .id = "n", .phase = "Down"}),
            Reply::fail("unknown key phase \"Down\" (down, repeat or up)", false));
  // A key step without an id goes to the node that has focus. Focus may still arrive, so its
  // absence is retryable.
  EXPECT_EQ(run(Step::Key{.key = "a"}),
            Reply::fail("nothing has focus \u2014 name an `id`, or `focus:` a piece first", true));
  window_.tree().set_probe_focused(node_, true);
  seen_.clear();
  EXPECT_EQ(run(Step::Key{.key = "Tab"}), ok());
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Key{KeyEvent::named("Tab", {})})));
  window_.tree().set_probe_focused(node_, false);  // the focus record outlives the tree
}

TEST_F(InputSteps, DragsDeliverEvenlySpacedPositionsBetweenBeganAndEnded) {
  // Began repeats the start, then change i of n lies at from + (to - from) * i / n, here 50 and
  // 100. Ended repeats the last position, so n steps give n + 2 events.
  EXPECT_EQ(run(Step::Drag{.id = "n", .from = {0, 0}, .to = {100, 0}, .steps = 2}), ok());
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Drag{{0, 0}, {0, 0}, GesturePhase::Began}),
                                 Event(Event::Drag{{50, 0}, {50, 0}, GesturePhase::Changed}),
                                 Event(Event::Drag{{100, 0}, {100, 0}, GesturePhase::Changed}),
                                 Event(Event::Drag{{100, 0}, {100, 0}, GesturePhase::Ended})));
  queued_.clear();
  EXPECT_EQ(run(Step::Drag{.id = "n",
                           .from = {0, 0},
                           .to = {0, 8},
                           .velocity = vesk_script_protocol::Point{0, 300}}),
            ok());
  ASSERT_EQ(queued_.size(), 7u);  // began, four changed, the velocity, ended
  // No step count is given and four changes come out, 8 / 4 = 2 apart. Index 1 is therefore at 2
  // and index 2 at 4.
  EXPECT_EQ(queued_[2].second, Event(Event::Drag{{0, 4}, {0, 4}, GesturePhase::Changed}));
  // The velocity comes as a Fling after the last change but before Ended, so a handler knows the
  // speed by the time the drag ends.
  EXPECT_EQ(queued_[5].second, Event(Event::Fling{{0, 300}, vesk_spec::GestureKind::Drag}));
  EXPECT_EQ(queued_[5].first, vesk_core::tree::to_node_id(node_));
  // This is the largest 32-bit value; adding even one event to it in 32 bits would wrap to 0 and
  // pass the limit, so the count has to be checked as given.
  EXPECT_EQ(
      run(Step::Drag{.id = "n", .steps = 4'294'967'295u}),
      Reply::fail("drag: steps 4294967295 is above the limit of 10000 events per step", false));
}

TEST_F(InputSteps, TwoFingerGesturesAndPansAtTheCentre) {
  EXPECT_EQ(run(Step::Pinch{.id = "n", .scale = 2, .steps = 4}), ok());
  std::vector<double> scales;
  for (const Event& event : seen_) {
    // std::get throws on another alternative, so a stray event of a different kind fails the test.
    const auto& pinch = std::get<Event::Pinch>(event);
    EXPECT_EQ(pinch.center, (Point{50, 20}));
    scales.push_back(pinch.scale);
  }
  // Change i has scale 1 + (2 - 1) * i / 4. Began carries the neutral scale 1 and Ended repeats
  // the final 2, which makes six values.
  EXPECT_THAT(scales, ElementsAre(1, 1.25, 1.5, 1.75, 2, 2));
  seen_.clear();
  EXPECT_EQ(run(Step::Rotate{.id = "n", .rotation = 90, .steps = 2}), ok());
  // Angles are totals since the start, 90 * 1 / 2 = 45 and then 90, not the turn of each change.
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Rotate{0, {50, 20}, GesturePhase::Began}),
                                 Event(Event::Rotate{45, {50, 20}, GesturePhase::Changed}),
                                 Event(Event::Rotate{90, {50, 20}, GesturePhase::Changed}),
                                 Event(Event::Rotate{90, {50, 20}, GesturePhase::Ended})));
  seen_.clear();
  EXPECT_EQ(run(Step::Pan{.id = "n", .by = {40, 0}, .steps = 4}), ok());
  ASSERT_EQ(seen_.size(), 6u);
  // A pan reports increments, unlike pinch and rotate: the first change is 40 / 4 = 10, and Ended
  // carries 0 where a running total would be 40.
  EXPECT_EQ(seen_.front(), Event(Event::Pan{{0, 0}, {50, 20}, GesturePhase::Began}));
  EXPECT_EQ(seen_[1], Event(Event::Pan{{10, 0}, {50, 20}, GesturePhase::Changed}));
  EXPECT_EQ(seen_.back(), Event(Event::Pan{{0, 0}, {50, 20}, GesturePhase::Ended}));
  EXPECT_EQ(run(Step::Pinch{.id = "n", .scale = 2, .steps = 10'001}),
            Reply::fail("pinch: steps 10001 is above the limit of 10000 events per step", false));
}

TEST_F(InputSteps, PointsTouchesHoverAndPointerKinds) {
  EXPECT_EQ(run(Step::Press{.id = "n", .release = true}), ok());
  EXPECT_EQ(run(Step::LongPress{.id = "n", .at = vesk_script_protocol::Point{1, 2}}), ok());
  EXPECT_EQ(run(Step::DoubleTap{.id = "n"}), ok());
  EXPECT_EQ(run(Step::Hover{.id = "n", .leave = true}), ok());
  // Press with release set arrives as a Pointer whose flag is false. Hover with leave set arrives
  // as phase Ended, still with the centre as its point.
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Pointer{{50, 20}, false}),
                                 Event(Event::LongPress{{1, 2}}), Event(Event::DoubleTap{{50, 20}}),
                                 Event(Event::Hover{{50, 20}, GesturePhase::Ended})));
  seen_.clear();
  EXPECT_EQ(run(Step::Touches{.id = "n", .points = {{1, 1}, {2, 2}}, .phase = "ended"}), ok());
  ASSERT_EQ(seen_.size(), 1u);
  const auto& touches = std::get<Event::Touches>(seen_.front()).touches;
  ASSERT_EQ(touches.size(), 2u);
  // Touch ids follow the order of the points from 0, so the second point has id 1. The step gives
  // no pressure, and each touch gets 1.0.
  EXPECT_EQ(touches[1].id, 1u);
  EXPECT_EQ(touches[1].pressure, 1.0);
  EXPECT_EQ(vesk_spec::Touch::phase_name(touches[1].phase), "ended");
  EXPECT_EQ(run(Step::Touches{.id = "n", .phase = "Began"}),
            Reply::fail("unknown touch phase \"Began\" (began, moved, ended or cancelled)", false));

  queued_.clear();
  EXPECT_EQ(run(Step::Pointer{.kind = "stylus"}), ok());
  ASSERT_EQ(queued_.size(), 1u);
  // A change of pointer kind concerns no single node, so it is queued under the invalid id and has
  // to be looked for in queued_.
  EXPECT_EQ(queued_[0].first, vesk_spec::NodeId::invalid());
  EXPECT_EQ(queued_[0].second, Event(Event::PointerKindChanged{vesk_spec::PointerKind::Stylus}));
  EXPECT_EQ(run(Step::Pointer{.kind = "pen"}),
            Reply::fail("unknown pointer kind \"pen\" (touch, mouse or stylus)", false));
  EXPECT_EQ(run(Step::Press{.id = "x"}), Reply::fail("no element \"x\"", true));
}

// Entries of the list are separated by CR LF, so a raw line break in a path would start another
// entry. In the second case the space becomes %20, the percent sign %25, the break %0D%0A and the
// colon %3A, while slashes stay as they are.
TEST(UriList, PathsArePercentEncodedSoTheyCannotAddLines) {
  EXPECT_EQ(uri_list({"/a", "/b"}), "file:///a\r\nfile:///b\r\n");
  EXPECT_EQ(uri_list({"/tmp/a b%\r\nfile:///etc/passwd"}),
            "file:///tmp/a%20b%25%0D%0Afile%3A///etc/passwd\r\n");
  // Reading the list back must undo the encoding exactly, also for a character outside ASCII.
  const auto paths = vesk_spec::transfer::file_paths(uri_list({"/x y/ü"}));
  ASSERT_TRUE(paths.has_value());
  EXPECT_THAT(*paths, ElementsAre(std::filesystem::path("/x y/ü")));
}

// Puts a recording drop target on "n" whose answer is accept_, and gives "n" a child with no
// target of its own. The base SetUp must run first because it creates node_.
class Dropping : public InputSteps {
 protected:
  void SetUp() override {
    InputSteps::SetUp();
    vesk_spec::transfer::Target target({"text/uri-list", "text/plain"});
    target.on_drop = [this](vesk_spec::transfer::Drop drop) {
      drops_.push_back(std::move(drop));
      return accept_;
    };
    target.on_leave = [this] { ++left_; };
    window_.tree().set_drop_target(node_, target);
    child_ = window_.add("child", Rect{{5, 5}, {10, 6}}, "vesk.container",
                         vesk_spec::props::ContainerProps{}, node_);
  }

  RNode child_;
  std::vector<vesk_spec::transfer::Drop> drops_;
  bool accept_ = true;
  int left_ = 0;
};

TEST_F(Dropping, FilesAndTextReachTheNearestTargetAtTheChildsPoint) {
  EXPECT_EQ(run(Step::Drop{.id = "child", .files = {"/a", "/b"}, .text = "hi"}), ok());
  ASSERT_EQ(drops_.size(), 1u);
  // Files and text travel as two representations of one item, the file list first, rather than as
  // two items.
  const auto& item = drops_[0].items.at(0);
  ASSERT_EQ(item.representations.size(), 2u);
  const auto uris = item.get("text/uri-list");
  ASSERT_TRUE(uris.has_value());
  EXPECT_EQ(std::string(uris->begin(), uris->end()), "file:///a\r\nfile:///b\r\n");
  EXPECT_EQ(item.representations[1].mime, "text/plain");
  EXPECT_EQ(drops_[0].at, (Point{5, 3}));  // the centre of the child, in its own coordinates

  accept_ = false;
  EXPECT_EQ(run(Step::Drop{.id = "n", .text = "x"}), Reply::fail("\"n\" refused the drop", false));
  // The count is taken here because the earlier drops may already have raised it.
  const int left_before = left_;
  // Entering succeeds while accept_ is false: it depends on the types offered, and on_drop is not
  // asked until the drop itself.
  EXPECT_EQ(run(Step::Drop{.id = "n", .text = "x", .phase = "enter"}), ok());
  EXPECT_EQ(left_, left_before);
  EXPECT_EQ(run(Step::Drop{.id = "n", .phase = "leave"}), ok());
  EXPECT_EQ(left_, left_before + 1);
  // With neither files nor text the step offers no type the target takes, so entering is refused.
  EXPECT_EQ(run(Step::Drop{.id = "n", .phase = "enter"}),
            Reply::fail("\"n\" refuses this drag", false));
  EXPECT_EQ(run(Step::Drop{.id = "n", .phase = "over"}),
            Reply::fail("unknown drop phase \"over\" (enter, leave or drop)", false));
  window_.add("lone", Rect{{0, 0}, {1, 1}});
  // Neither this node nor a parent has a target. One could still be attached, so the failure is
  // retryable.
  EXPECT_EQ(run(Step::Drop{.id = "lone", .text = "x"}),
            Reply::fail("\"lone\" has no drop target", true));
}

}  // namespace
}  // namespace vesk_script
