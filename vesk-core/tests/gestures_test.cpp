// Gestures, hit areas, drag sources, drop targets, drag regions and cursors on the element tree:
// what the tree records and tells the back end, the routing answers (gesture targets, competing
// ancestors, offsets), and drag-and-drop through the targets the back end holds.
#include "support/gesture_fixture.hpp"

#include <vesk_log/capture.hpp>
#include <vesk_spec/cursor.hpp>
#include <vesk_spec/edges.hpp>
#include <vesk_spec/transfer.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_process::Support;
using vesk_spec::Event;
using vesk_spec::GestureKind;
namespace props = vesk_spec::props;
namespace transfer = vesk_spec::transfer;

class Gestures : public GestureFixture {};

// The wrapper has no view, so the request goes to the view of its single native child, while the
// record and the recognizer state stay under the wrapper. The back end is told of both nodes:
// first the one that hosts the gesture, then the one it belongs to.
TEST_F(Gestures, EnablingRecordsEachKindOnceAndTellsTheBackEndEveryTime) {
  const RNode wrapper = under(root(), layout_only());
  const RNode box = under(wrapper, native());
  tree_->enable_gesture(wrapper, GestureKind::Tap);
  tree_->enable_gesture(wrapper, GestureKind::Tap);
  tree_->enable_gesture(wrapper, GestureKind::Drag);

  EXPECT_THAT(tree_->gestures().at(wrapper), ElementsAre(GestureKind::Tap, GestureKind::Drag));
  const std::string told = "enable_gesture " + name(box) + " " + name(wrapper) + " ";
  EXPECT_THAT(log_of("enable_gesture"), ElementsAre(told + "Tap", told + "Tap", told + "Drag"));
  EXPECT_TRUE(gesture::has_state(tree::to_node_id(wrapper)));
}

TEST_F(Gestures, TouchesAreInstalledAsDragsAndEmulated) {
  const RNode box = under(root(), native());
  // The back end cannot report touches here, so it is asked for drags, and the recognizer turns
  // those into touch events.
  tree_->enable_gesture(box, GestureKind::Touches);
  EXPECT_THAT(view_of(box).input().gestures, ElementsAre(GestureKind::Drag));
  // The recognizer is read inside the callback, while shared access to the node table is held.
  // at() throws if the node has no state, so this also checks that enabling created it.
  EXPECT_TRUE(gesture::NODES.with_shared([&](const auto& nodes) {
    return nodes.at(tree::to_node_id(box)).recognizer.emulate_touches;
  }));
  // The tree passes on the toolkit's own answer, while gesture::gesture_support also counts what
  // the recognizer can emulate. Touches therefore differ between the two. Pinch has no emulation
  // to fall back on, so Unsupported stays Unsupported.
  EXPECT_EQ(tree_->gesture_support(GestureKind::Touches), Support::Unsupported);
  EXPECT_EQ(tree_->gesture_support(GestureKind::Pinch), Support::Native);
  EXPECT_EQ(gesture::gesture_support(GestureKind::Touches), Support::Emulated);
  toolkit_->set_gesture_support(GestureKind::Pinch, Support::Unsupported);
  EXPECT_EQ(gesture::gesture_support(GestureKind::Pinch), Support::Unsupported);
}

TEST_F(Gestures, EnablingWithoutANativeHostOrOnAButtonWarns) {
  vesk_log::Capture capture;
  // With two native children there is no single view to stand for the split, unlike a wrapper
  // around one child. The gesture is still recorded on the split, but no view can host it.
  const RNode split = under(root(), layout_only());
  under(split, native());
  under(split, native());
  tree_->enable_gesture(split, GestureKind::LongPress);
  EXPECT_THAT(tree_->gestures().at(split), ElementsAre(GestureKind::LongPress));

  const RNode button = under(root(), native("vesk.button", props::ButtonProps{}));
  // The id appears in the warning text, so it has to be set before the gesture is enabled.
  tree_->set_id(button, "add_task");
  tree_->enable_gesture(button, GestureKind::Tap);
  // Both warnings are matched word for word and in order, so a change to either text must be made
  // here too.
  EXPECT_THAT(
      capture.messages(vesk_log::Level::Warn),
      ElementsAre("enable_gesture(LongPress) found no native view under the target node — the "
                  "gesture will not fire natively (attach it to a piece with a native handle)",
                  "tap gesture attached to native button " + name(button) +
                      " (id: Some(\"add_task\")): use .action(...) instead of .on_tap(...) or "
                      ".on_tap_at(...). A separate gesture recognizer can delay pressed feedback "
                      "and bypass native keyboard, accessibility, and disabled behavior"));
  // The button still gets its recognizer.
  EXPECT_THAT(view_of(button).input().gestures, ElementsAre(GestureKind::Tap));
}

// A competitor is an ancestor with a gesture that could claim the same input, not necessarily the
// same kind. LongPress competes with Tap and Drag but not with Pinch.
TEST_F(Gestures, CompetingAncestorsDependOnTheKind) {
  const RNode grandparent = under(root(), native());
  const RNode parent = under(grandparent, native());
  const RNode node = under(parent, native());
  tree_->enable_gesture(grandparent, GestureKind::LongPress);
  tree_->enable_gesture(node, GestureKind::Tap);

  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Tap), grandparent);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Drag), grandparent);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Pinch), std::nullopt);
  // Never the node itself.
  EXPECT_EQ(tree_->gesture_ancestor(grandparent, GestureKind::LongPress), std::nullopt);

  // The parent is now the nearest ancestor with a gesture, but a pinch does not compete with a
  // tap. The search for Tap passes over it and still ends at the grandparent.
  tree_->enable_gesture(parent, GestureKind::Pinch);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Pinch), parent);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Tap), grandparent);
  // Press does compete with Tap, so the nearer parent now wins over the grandparent.
  tree_->enable_gesture(parent, GestureKind::Press);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Tap), parent);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Hover), std::nullopt);

  // The grandparent and parent keep their gestures; the answer is empty because the starting node
  // no longer exists.
  tree_->remove_subtree(node);
  EXPECT_EQ(tree_->gesture_ancestor(node, GestureKind::Tap), std::nullopt);
}

TEST_F(Gestures, GestureTargetsClimbToTheElementsOuterNode) {
  // outer (Tap) > layout > inner: the element spans outer..inner.
  const RNode outer = under(root(), native());
  const RNode middle = under(outer, native());
  const RNode inner = under(middle, native());
  tree_->enable_gesture(outer, GestureKind::Tap);
  // An ancestor with the gesture is not enough. Until the two nodes are declared one element, a
  // tap on inner does not belong to outer.
  EXPECT_EQ(tree_->gesture_target(inner, GestureKind::Tap), std::nullopt);
  tree_->set_element_outer(inner, outer);
  EXPECT_EQ(tree_->gesture_target(inner, GestureKind::Tap), outer);
  // The climb looks for the kind asked about: outer has Tap alone, so Drag finds no target.
  EXPECT_EQ(tree_->gesture_target(inner, GestureKind::Drag), std::nullopt);
}

TEST_F(Gestures, OffsetsAddTheFramesOfNativeAncestorsOnly) {
  // root (view) > panel (view, 10,20) > layout (no view, 1000,1000) > node (5,6)
  const RNode panel = under(root(), native());
  const RNode wrapper = under(panel, layout_only());
  const RNode node = under(wrapper, native());
  frame(root(), 0, 0);
  frame(panel, 10, 20);
  frame(wrapper, 1000, 1000);
  frame(node, 5, 6);

  // The wrapper between the two has an origin of (1000, 1000), but without a view it does not
  // shift its children. The node's frame alone gives the answer.
  EXPECT_EQ(tree_->offset_in(node, panel), (vesk_geometry::Point{5, 6}));
  // Two views lie on the way, so their frames add up: 10 + 5 = 15 and 20 + 6 = 26.
  EXPECT_EQ(tree_->offset_in(node, root()), (vesk_geometry::Point{15, 26}));
  // The layout-only parent's origin is not added: the node's own frame is relative to the view.
  EXPECT_EQ(tree_->offset_in(node, wrapper), (vesk_geometry::Point{-1000 + 5, -1000 + 6}));
  // The second node must be a proper ancestor of the first: the node itself and a descendant both
  // give no answer, rather than a zero or negative offset.
  EXPECT_EQ(tree_->offset_in(node, node), std::nullopt);
  EXPECT_EQ(tree_->offset_in(panel, node), std::nullopt);

  // A node that has not been given a frame has no position, which is reported as no answer and not
  // as (0, 0).
  const RNode unplaced = under(panel, native());
  EXPECT_EQ(tree_->offset_in(unplaced, panel), std::nullopt);
  // The panel's origin does not show in the (5, 6) found above, yet its frame must exist for the
  // offset to be known.
  tree_->node_data(panel)->frame.reset();
  EXPECT_EQ(tree_->offset_in(node, panel), std::nullopt);
}

TEST_F(Gestures, HitSlopsAreRecordedAndGoToTheHost) {
  const RNode wrapper = under(root(), layout_only());
  const RNode box = under(wrapper, native());
  // A node without a record answers with empty insets, so callers need no separate check.
  EXPECT_EQ(tree_->hit_slop(wrapper), vesk_geometry::Insets{});
  const vesk_geometry::Insets slop{4, 8, 4, 8};
  tree_->set_hit_slop(wrapper, slop);
  EXPECT_EQ(tree_->hit_slop(wrapper), slop);
  EXPECT_EQ(view_of(box).looks().hit_slop, slop);

  // Capturing starts here, so the warning matched below comes from the node without a view and not
  // from the wrapper.
  vesk_log::Capture capture;
  const RNode empty = under(root(), layout_only());
  tree_->set_hit_slop(empty, slop);
  // The missing view costs the effect but not the record: the slop is kept on the node and can
  // still be read back.
  EXPECT_EQ(tree_->hit_slop(empty), slop);
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("hit_slop found no native view under the target node — the piece keeps "
                          "its own bounds as its input area"));
}

TEST_F(Gestures, DropTargetsReceiveDropsThroughTheBackEnd) {
  const RNode list = under(root(), native());
  std::vector<std::string> dropped;
  transfer::Target target({"text/plain"});
  // The list holds the types the target takes. on_drop runs when a drop is delivered, and its
  // result becomes the result of deliver.
  target.on_drop = [&](transfer::Drop drop) {
    for (const transfer::Item& item : drop.items) {
      auto bytes = item.get("text/plain");
      dropped.emplace_back(bytes->begin(), bytes->end());
    }
    return true;
  };
  tree_->set_drop_target(list, target);
  ASSERT_TRUE(view_of(list).input().drop_target.has_value());
  EXPECT_EQ(tree_->drop_target(list)->accepts, std::vector<std::string>{"text/plain"});

  // The back end asks the target it holds while a drag moves over the view, then drops.
  const transfer::Target& held = *view_of(list).input().drop_target;
  transfer::Location over{{"text/plain"}, {transfer::Operation::Copy}, {12, 30}, false};
  EXPECT_EQ(held.proposal(over), transfer::Operation::Copy);
  // The view's target was asked, but the tree's shows the drag as inside. The two share this
  // state, and a change that gave each its own would break the check.
  EXPECT_TRUE(tree_->drop_target(list)->is_inside());
  transfer::Item item;
  item.representations.emplace_back("text/plain", std::string_view("Buy milk"));
  // Delivering passes the item to on_drop and also ends the hover, so is_inside is false again
  // without a separate leave call.
  EXPECT_TRUE(held.deliver(over, {item}));
  EXPECT_THAT(dropped, ElementsAre("Buy milk"));
  EXPECT_FALSE(tree_->drop_target(list)->is_inside());

  // A drag of another type is refused and dropping it hands nothing over.
  transfer::Location files{{"text/uri-list"}, {transfer::Operation::Copy}, {0, 0}, false};
  EXPECT_EQ(held.proposal(files), transfer::Operation::None);
  // The item still carries text/plain, which the target accepts. The refusal goes by the types
  // named in the location, so on_drop does not run and the count stays at 1.
  EXPECT_FALSE(held.deliver(files, {item}));
  EXPECT_EQ(dropped.size(), 1u);
}

TEST_F(Gestures, ADropTargetIsReplacedAndAViewlessNodeOnlyRecordsIt) {
  const RNode box = under(root(), native());
  tree_->set_drop_target(box, transfer::Target({"text/plain"}));
  // The second call replaces the first target as a whole; the accepted types are not merged,
  // neither in the tree nor at the view.
  tree_->set_drop_target(box, transfer::Target::files());
  EXPECT_EQ(tree_->drop_target(box)->accepts, std::vector<std::string>{"text/uri-list"});
  EXPECT_EQ(view_of(box).input().drop_target->accepts, std::vector<std::string>{"text/uri-list"});

  // No descendant is searched.
  const RNode wrapper = under(root(), layout_only());
  const RNode inner = under(wrapper, native());
  // The two calls above were logged as well, so the log must be emptied before checking that this
  // one reaches no view.
  toolkit_->clear_log();
  // Gestures and hit slops would pass from the wrapper to its native child. A drop target stays on
  // the exact node it was set on, so inner gets neither a view target nor a record.
  tree_->set_drop_target(wrapper, transfer::Target({"text/plain"}));
  EXPECT_TRUE(tree_->drop_target(wrapper).has_value());
  EXPECT_THAT(log_of("set_drop_target"), IsEmpty());
  EXPECT_FALSE(view_of(inner).input().drop_target.has_value());
  EXPECT_EQ(tree_->drop_target(inner), std::nullopt);
}

TEST_F(Gestures, DragSourcesGoToTheNodesOwnViewOrAreDropped) {
  const RNode row = under(root(), native());
  std::vector<vesk_geometry::Point> asked;
  // The offer is built when a drag asks for it, not when the source is set, and the callback gets
  // the point where it was asked. It writes to a local of the test, so it must not be called after
  // the test body ends.
  tree_->set_drag_source(row, [&](vesk_geometry::Point at) -> std::optional<transfer::Offer> {
    asked.push_back(at);
    transfer::Offer offer;
    offer.items.push_back(transfer::Item{{transfer::Representation("text/plain", "task 7")}});
    return offer;
  });
  ASSERT_TRUE(static_cast<bool>(view_of(row).input().drag_source));
  // Calling the stored source stands in for the start of a drag at (3, 4). The check on asked
  // further down shows that setting the source did not call it.
  const std::optional<transfer::Offer> offer = view_of(row).input().drag_source({3, 4});
  ASSERT_TRUE(offer.has_value());
  EXPECT_THAT(offer->types(), ElementsAre("text/plain"));
  EXPECT_THAT(asked, ElementsAre(vesk_geometry::Point{3, 4}));

  const RNode wrapper = under(root(), layout_only());
  under(wrapper, native());
  toolkit_->clear_log();
  // As with drop targets, the wrapper's native child is not used in its place, so nothing reaches
  // the back end.
  tree_->set_drag_source(wrapper,
                         [](vesk_geometry::Point) { return std::optional<transfer::Offer>(); });
  EXPECT_THAT(log_of("set_drag_source"), IsEmpty());
}

TEST_F(Gestures, DragRegionsAndCursorsGoToTheHost) {
  const RNode wrapper = under(root(), layout_only());
  const RNode bar = under(wrapper, native());
  tree_->set_node_drag_region(wrapper, true);
  // Both settings are made on the wrapper and arrive at its native child, the same search for a
  // host that gestures use.
  EXPECT_TRUE(view_of(bar).input().drags_window);
  const vesk_spec::Cursor hand(vesk_spec::CursorShape::PointingHand);
  tree_->set_node_cursor(wrapper, hand);
  EXPECT_EQ(view_of(bar).input().cursor, hand);

  vesk_log::Capture capture;
  const RNode empty = under(root(), layout_only());
  tree_->set_node_drag_region(empty, true);
  tree_->set_node_cursor(empty, hand);
  // Two calls found no view but there is one warning: a drag region without a host is reported, a
  // cursor is ignored silently.
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("window_drag_region found no native view under the target node; give "
                          "the region a piece with a native view (a background, a row)"));
}

TEST_F(Gestures, AxisLocksSystemEdgesAndInputAnswersPassThrough) {
  const RNode box = under(root(), native());
  // No gesture was enabled on the box, so setting the axis must create the recognizer state
  // itself; at() below would throw without it.
  tree_->set_drag_axis(box, gesture::Axis::Vertical);
  EXPECT_EQ(gesture::NODES.with_shared(
                [&](const auto& nodes) { return nodes.at(tree::to_node_id(box)).recognizer.axis; }),
            gesture::Axis::Vertical);
  tree_->defer_system_gestures(vesk_spec::Edges::of(vesk_spec::Edges::Bottom));
  // The edge set is logged as its number, and Bottom alone is 4.
  EXPECT_THAT(log_of("defer_system_gestures"), ElementsAre("defer_system_gestures 4"));
  toolkit_->answers().primary_pointer = vesk_spec::PointerKind::Touch;
  EXPECT_EQ(tree_->primary_pointer(), vesk_spec::PointerKind::Touch);
}

TEST_F(Gestures, ReleasingANodeSweepsItsRecordsAndGestureState) {
  const RNode box = under(root(), native());
  tree_->enable_gesture(box, GestureKind::Drag);
  tree_->set_hit_slop(box, {1, 1, 1, 1});
  tree_->set_drop_target(box, transfer::Target({"text/plain"}));
  // The id is taken while the node exists, so the gesture state can still be looked up after the
  // node is gone.
  const vesk_spec::NodeId id = tree::to_node_id(box);
  // Removing the node must clear four records: its gestures, its hit slop, its drop target and the
  // recognizer state, which is kept outside the tree under the node id.
  tree_->remove_subtree(box);
  EXPECT_FALSE(tree_->gestures().contains(box));
  EXPECT_EQ(tree_->hit_slop(box), vesk_geometry::Insets{});
  EXPECT_EQ(tree_->drop_target(box), std::nullopt);
  EXPECT_FALSE(gesture::has_state(id));

  // Operations on the stale key do nothing.
  toolkit_->clear_log();
  tree_->enable_gesture(box, GestureKind::Tap);
  tree_->set_hit_slop(box, {2, 2, 2, 2});
  tree_->set_drop_target(box, transfer::Target({"text/plain"}));
  tree_->set_drag_axis(box, gesture::Axis::Horizontal);
  // The whole log is checked, not one operation, so none of the four calls may reach the back end.
  // A stale key must not bring back records or state either, as no later removal would sweep them.
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_FALSE(tree_->gestures().contains(box));
  EXPECT_FALSE(gesture::has_state(id));
}

// ---- Through the event pump ----

TEST_F(Gestures, DragsDeliverUnderAFreeAxisAndTapsWithoutStateGoStraightThrough) {
  const RNode box = under(root(), native());
  tree_->enable_gesture(box, GestureKind::Drag);
  auto seen = record(box);
  const Event began(Event::Drag{{5, 5}, {1, 0}, vesk_spec::GesturePhase::Began});
  const Event ended(Event::Drag{{6, 5}, {2, 0}, vesk_spec::GesturePhase::Ended});
  // The translation of 1 point would be held under an axis lock. With the free axis both events
  // arrive at once and unchanged.
  emit(box, began);
  emit(box, ended);
  EXPECT_THAT(*seen, ElementsAre(began, ended));

  const RNode plain = under(root(), native());
  auto taps = record(plain);
  emit(plain, Event::Tap{{1, 2}});
  EXPECT_THAT(*taps, ElementsAre(Event(Event::Tap{{1, 2}})));
  // Passing a tap through must not create recognizer state for a node that never enabled a
  // gesture.
  EXPECT_FALSE(gesture::has_state(tree::to_node_id(plain)));
}

TEST_F(Gestures, UnclaimedDragsArePassedToTheCompetingAncestorInItsCoordinates) {
  // The card wants drags; the handle inside it only reports touches.
  const RNode card = under(root(), native());
  const RNode handle = under(card, native());
  frame(card, 100, 200);
  frame(handle, 10, 20);
  tree_->enable_gesture(card, GestureKind::Drag);
  // Touches are installed as drags, so the back end sends the handle drag events although it did
  // not ask for any. The handle gets them as touches, and the drag itself is left for the card.
  tree_->enable_gesture(handle, GestureKind::Touches);
  auto at_card = record(card);
  auto at_handle = record(handle);

  emit(handle, Event::Drag{{3, 4}, {0, 0}, vesk_spec::GesturePhase::Began});
  ASSERT_EQ(at_handle->size(), 1u);
  const auto& touches = std::get<Event::Touches>(at_handle->front()).touches;
  ASSERT_EQ(touches.size(), 1u);
  // The touch keeps the handle's own coordinates, as no conversion applies to the node that
  // received the input.
  EXPECT_EQ(touches[0].position, (vesk_geometry::Point{3, 4}));
  EXPECT_EQ(touches[0].pressure, 1.0);
  // The location is moved by the handle's frame within the card: 3 + 10 = 13 and 4 + 20 = 24. The
  // card's own frame at (100, 200) plays no part, and the translation is passed on as it is.
  EXPECT_THAT(*at_card,
              ElementsAre(Event(Event::Drag{{13, 24}, {0, 0}, vesk_spec::GesturePhase::Began})));
}

TEST_F(Gestures, ReportedVelocitiesBelongToTheGestureTarget) {
  const RNode box = under(root(), native());
  tree_->enable_gesture(box, GestureKind::Drag);
  emit(box, Event::Drag{{0, 0}, {0, 0}, vesk_spec::GesturePhase::Began});
  // The back end reports a velocity of its own during the drag. It takes precedence over an
  // estimate from the drag's samples and can still be read after Ended.
  emit(box, Event::Fling{{300, -40}, GestureKind::Drag});
  emit(box, Event::Drag{{9, 0}, {9, 0}, vesk_spec::GesturePhase::Ended});
  EXPECT_EQ(gesture::velocity(tree::to_node_id(box), GestureKind::Drag),
            (vesk_geometry::Point{300, -40}));
  // Velocities are kept by kind, so a report for Drag leaves Pan at zero.
  EXPECT_EQ(gesture::velocity(tree::to_node_id(box), GestureKind::Pan), vesk_geometry::Point{});
}

}  // namespace
}  // namespace vesk_core::testing
