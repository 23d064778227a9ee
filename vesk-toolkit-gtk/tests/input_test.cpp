// Input in a shown window: presses through the window's input monitor, hit areas with slop and
// transparency, hover edges, taps held beside double taps, long presses, wheel pans, key routes
// and claims, modifiers, the pointer kind, disabled subtrees, context menus and drag and drop.
#include <X11/keysym.h>

#include <chrono>
#include <functional>

#include "input_internal.hpp"
#include "support.hpp"
#include "vesk_spec/keys.hpp"
#include "vesk_spec/props.hpp"

// After the project's headers: Xlib defines names they use.
#include <gdk/x11/gdkx.h>

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_geometry::Point;
using vesk_spec::GestureKind;
using vesk_spec::GesturePhase;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;

// Tests reach the input code in two ways. Real pointer and key events go through the X server and
// need a laid out window and pumping; direct calls into `input::` give exact points and an exact
// order, and their events can be read at once. Both end in the `events` list of the base fixture,
// which the helpers below filter by node.
class InputTest : public ShownWindowTest {
 protected:
  // The default GtkSettings object is shared by the whole process, so a value left changed would
  // reach the tests that run after this one.
  void TearDown() override {
    for (auto& [key, value] : restore_settings) {
      g_object_set(gtk_settings_get_default(), key.c_str(), value, nullptr);
    }
  }

  // Makes a container and places it in its parent's coordinates. It goes in at index 0, so a box
  // made later comes before its older siblings. The frame takes effect at a later layout, which is
  // why tests call laid_out before they use points.
  View box(std::uint64_t node, const View& parent, vesk_geometry::Rect frame) {
    View view = toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, NodeId(node));
    toolkit.insert(parent, view, 0);
    toolkit.set_frame(view, frame, std::nullopt);
    return view;
  }

  // Lays out what is pending and waits until `view` has its width.
  void laid_out(const View& view, int width) {
    // The width stands for the finished layout, so callers pass the width of the frame they set. A
    // failed ASSERT in a helper returns from the helper, not from the test, which then runs on.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == width; }));
    pump();
  }

  // Takes a point in the view's own coordinates and turns it into one on the root window, where
  // the X server's pointer lives. Buttons are numbered as in X: 1 is primary, 3 secondary, and 4
  // to 7 are wheel steps, which the wheel and menu tests use.
  void click(const View& view, double x, double y, unsigned button = 1) {
    const auto at = testing::root_point(widget(view), x, y);
    ASSERT_TRUE(at.has_value());
    testing::click_at(at->first, at->second, button);
  }

  // Keys go to the window under the pointer when no window manager sets the focus.
  void pointer_over(const View& view) {
    const auto at = testing::root_point(widget(view), 5, 5);
    ASSERT_TRUE(at.has_value());
    testing::move_pointer(at->first, at->second);
    pump_past(20);
  }

  // Pumps until a timeout of `ms` fired: what was due before it has run.
  static void pump_past(unsigned ms) {
    // The timer writes to this local variable, so the function stays until it has fired. Its low
    // priority lets sources of normal priority that are due at the same moment run first.
    bool fired = false;
    g_timeout_add_full(
        G_PRIORITY_LOW, ms,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &fired, nullptr);
    ASSERT_TRUE(pump_until([&] { return fired; }));
  }

  // Reads the old value before it writes the new one, so that TearDown can put it back. The
  // property must be an integer one, because g_object_get writes through an int pointer.
  void set_int_setting(const char* name, int value) {
    int old = 0;
    g_object_get(gtk_settings_get_default(), name, &old, nullptr);
    restore_settings.emplace_back(name, old);
    g_object_set(gtk_settings_get_default(), name, value, nullptr);
  }

  // The press events of a node: points (GTK computes in floats) and down flags.
  void expect_presses(std::uint64_t node, const std::vector<std::pair<Point, bool>>& expected) {
    // Gathers the node's pointer events and passes over its other kinds, so hover or tap events do
    // not upset the count. The sizes are asserted first because the loop indexes both lists
    // together.
    std::vector<std::pair<Point, bool>> seen;
    for (const auto& event : events_for(node)) {
      if (const auto* pointer = std::get_if<ev::Pointer>(&event)) {
        seen.emplace_back(pointer->point, pointer->down);
      }
    }
    ASSERT_EQ(seen.size(), expected.size()) << "node " << node;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_NEAR(seen[i].first.x, expected[i].first.x, 0.01) << node << " #" << i;
      EXPECT_NEAR(seen[i].first.y, expected[i].first.y, 0.01) << node << " #" << i;
      EXPECT_EQ(seen[i].second, expected[i].second) << node << " #" << i;
    }
  }

  // The order in which nodes received press events.
  std::vector<std::uint64_t> press_order() const {
    // Reads the shared list instead of one node's events, since the order between nodes is what
    // counts. A press and its release each add an entry, so one click on one node gives two.
    std::vector<std::uint64_t> order;
    for (const auto& [node, event] : events) {
      if (std::holds_alternative<ev::Pointer>(event)) order.push_back(node.value);
    }
    return order;
  }

  // The native widget is the window that holds the content. Its coordinates are the ones that the
  // press functions and gtk_widget_pick are given in these tests.
  GtkWidget* window_widget(const View& content) {
    return GTK_WIDGET(gtk_widget_get_native(widget(content)));
  }

  // The translation is dereferenced at once, so the view must already be inside the window. Call
  // it again after a frame changes, since the result holds for the current layout.
  Point in_window(const View& view, Point p) {
    return *input::translate(widget(view), window_widget(view), p);
  }

  // Setting names with the values they had before the test; filled by set_int_setting and read by
  // TearDown.
  std::vector<std::pair<std::string, int>> restore_settings;
};

// ---- Presses ----

TEST_F(InputTest, NestedPressesReportInnerFirstEachInItsOwnCoordinates) {
  const View content = open();
  // The inner box starts at (10, 10) in the outer one, so the click at (5, 6) in the inner box is
  // (15, 16) in the outer. Each node must report the point in its own terms.
  const View outer = box(31, content, {{20, 20}, {200, 200}});
  const View inner = box(32, outer, {{10, 10}, {50, 50}});
  toolkit.enable_gesture(outer, NodeId(31), GestureKind::Press);
  toolkit.enable_gesture(inner, NodeId(32), GestureKind::Press);
  laid_out(outer, 200);
  click(inner, 5, 6);
  ASSERT_TRUE(pump_until([&] { return press_order().size() >= 4; }));
  // Both the press and the release travel from the inner node outwards: 32 then 31 going down, and
  // 32 then 31 again coming up.
  EXPECT_EQ(press_order(), (std::vector<std::uint64_t>{32, 31, 32, 31}));
  expect_presses(32, {{{5, 6}, true}, {{5, 6}, false}});
  expect_presses(31, {{{15, 16}, true}, {{15, 16}, false}});
  // A press that outlived its release would still be listed here and could take part in the next
  // click.
  EXPECT_TRUE(input::active_presses().empty());
}

TEST_F(InputTest, LeavingTheHitAreaReleasesAtTheOutsidePointAndComingBackSendsNothing) {
  const View content = open();
  const View view = box(41, content, {{20, 20}, {100, 50}});
  toolkit.enable_gesture(view, NodeId(41), GestureKind::Press);
  laid_out(view, 100);
  GtkWidget* native = window_widget(content);
  // The input functions are called directly because the test needs points exactly on the edge, and
  // moves in a fixed order.
  input::press_down(native, in_window(view, {10, 10}));
  input::press_moved(native, in_window(view, {99, 49}));  // still inside
  EXPECT_EQ(input::active_presses().size(), 1u);
  // The box is 100 by 50 and its far edges do not belong to it: (99, 49) is inside, x = 100 is
  // not. The release is sent at this move, with the outside point, and the press is then over.
  input::press_moved(native, in_window(view, {100, 20}));  // the maximum edge is outside
  input::press_moved(native, in_window(view, {50, 20}));   // back inside: nothing
  // The press ended when the pointer left, so the real release finds nothing to report and the
  // list keeps two entries.
  input::press_up(native, in_window(view, {50, 20}));
  expect_presses(41, {{{10, 10}, true}, {{100, 20}, false}});
}

TEST_F(InputTest, DisablingEndsAPressWithoutARelease) {
  const View content = open();
  const View outer = box(51, content, {{0, 0}, {200, 200}});
  const View view = box(52, outer, {{20, 20}, {50, 50}});
  toolkit.enable_gesture(view, NodeId(52), GestureKind::Press);
  laid_out(outer, 200);
  GtkWidget* native = window_widget(content);
  // The press begins on the inner box, while the disabling below is applied to its parent: a press
  // must end when an ancestor is disabled, too.
  input::press_down(native, in_window(view, {5, 5}));
  toolkit.set_subtree_enabled(outer, false);
  // The press is already gone, so this sends nothing. The one event expected is the press, without
  // a matching release.
  input::press_up(native, in_window(view, {5, 5}));
  expect_presses(52, {{{5, 5}, true}});
  // Balances the disabling above, as such calls are counted for each subtree.
  toolkit.set_subtree_enabled(outer, true);
}

// ---- Hit testing ----

TEST_F(InputTest, SlopAtAContainersEdgeTakesClicksOutsideIt) {
  const View content = open();
  const View holder = box(61, content, {{100, 100}, {100, 100}});
  // The child sits in the holder's corner, so its slop to the left and above lies wholly outside
  // the holder. Those points are hit only if the holder lets picking go past its own bounds.
  const View child = box(62, holder, {{0, 0}, {40, 40}});
  toolkit.enable_gesture(child, NodeId(62), GestureKind::Press);
  toolkit.set_hit_slop(child, {10, 10, 10, 10});
  laid_out(holder, 100);
  GtkWidget* native = window_widget(content);
  struct Case {
    Point at;  // in the child
    bool hits;
  };
  // The child is 40 wide, so with a slop of 10 it takes points from -10 up to but not including
  // 50. Hence -10 and 49.5 hit, while -10.5 and 50 miss.
  for (const Case& c : {Case{{-10, 20}, true}, Case{{20, -10}, true}, Case{{-10.5, 20}, false},
                        Case{{49.5, 20}, true}, Case{{50, 20}, false}}) {
    const Point p = in_window(child, c.at);
    EXPECT_EQ(gtk_widget_pick(native, p.x, p.y, GTK_PICK_DEFAULT) == widget(child), c.hits)
        << c.at.x << "," << c.at.y;
  }
  // A container nobody wants input from lets points through.
  const Point empty = in_window(holder, {80, 80});
  // The point (80, 80) is past the child's reach, which ends at 50, and the holder has no gesture
  // of its own, so the pick must not stop at the holder.
  EXPECT_NE(gtk_widget_pick(native, empty.x, empty.y, GTK_PICK_DEFAULT), widget(holder));
}

// Picking skips a container whose views all lie inside it (GTK clips it); whatever reaches or
// draws outside — a child moved out, a slop set later deep inside, a shadow, a widget that is
// no container — keeps it open.
TEST_F(InputTest, ContainersAreSkippedByPickingOnlyWhileNothingReachesOutside) {
  const View content = open();
  const View holder = box(65, content, {{100, 100}, {100, 100}});
  // The nesting gives the offsets used below: the middle starts at (10, 10) in the holder and the
  // leaf at the middle's origin, so a leaf point is 10 more each way in the holder.
  const View middle = box(66, holder, {{10, 10}, {80, 80}});
  const View leaf = box(67, middle, {{0, 0}, {20, 20}});
  toolkit.enable_gesture(leaf, NodeId(67), GestureKind::Press);
  laid_out(holder, 100);
  GtkWidget* native = window_widget(content);
  // Asks GTK itself which widget lies under the point, so the check covers both the leaf's hit
  // area and whether its ancestors let the pick through.
  const auto hits = [&](const View& view, Point at) {
    const Point p = in_window(view, at);
    return gtk_widget_pick(native, p.x, p.y, GTK_PICK_DEFAULT) == widget(view);
  };
  // Hidden overflow is what allows GTK to pass over the container and its children when a point is
  // outside it. It is right only while no descendant reaches or draws beyond the holder.
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_HIDDEN);
  EXPECT_TRUE(hits(leaf, {5, 5}));

  // A slop set after layout, two levels down, reaching out of the holder.
  toolkit.set_hit_slop(leaf, {30, 30, 0, 0});
  // This is (-15, -15) in the holder. The slop of 30 carries the leaf to -20 there, so the point
  // belongs to the leaf, although it is beyond both of its ancestors.
  EXPECT_TRUE(hits(leaf, {-25, -25}));  // outside the holder
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_VISIBLE);
  toolkit.set_hit_slop(leaf, {0, 0, 0, 0});
  EXPECT_FALSE(hits(leaf, {-25, -25}));
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_HIDDEN);

  // The leaf moved partly out of the holder.
  toolkit.set_frame(leaf, {{70, 70}, {40, 40}}, std::nullopt);
  // The new frame is applied by a later layout. Until the width has changed, a pick would still
  // see the old place.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(leaf)) == 40; }));
  pump();
  EXPECT_TRUE(hits(leaf, {35, 35}));  // at 115,115 in the holder
  toolkit.set_frame(leaf, {{0, 0}, {20, 20}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(leaf)) == 20; }));
  pump();
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_HIDDEN);

  // A shadow draws outside its container; so may any widget that is not a container.
  vesk_spec::props::ContainerProps shadowed;
  // The leaf keeps its size and place inside the middle, so the shadow alone is the reason for the
  // change in overflow.
  shadowed.shadow = vesk_spec::props::Shadow{vesk_geometry::Color{0, 0, 0, 1}, 4, 0, 2};
  toolkit.update(
      leaf, "vesk.container",
      vesk_spec::props::ContainerPatch(vesk_spec::props::ContainerPatch::Surface{shadowed}),
      std::nullopt);
  EXPECT_EQ(gtk_widget_get_overflow(widget(leaf)), GTK_OVERFLOW_VISIBLE);
  // The state passes up through the middle to the holder: one descendant that draws outside its
  // bounds is enough to keep the ancestors open.
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_VISIBLE);
  toolkit.update(leaf, "vesk.container",
                 vesk_spec::props::ContainerPatch(vesk_spec::props::ContainerPatch::Surface{}),
                 std::nullopt);
  // Nothing is pumped after the update, so taking the shadow off must close the holder again
  // within the call and not at the next layout.
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_HIDDEN);
  // The label's frame runs from 30 to 50 in a box of 80, well inside. It opens the containers by
  // its kind, not by its position.
  const View label =
      toolkit.realize("vesk.label", vesk_spec::props::LabelProps{.text = "x"}, NodeId(68));
  toolkit.insert(middle, label, 1);
  toolkit.set_frame(label, {{30, 30}, {20, 20}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(label)) == 20; }));
  pump();
  EXPECT_EQ(gtk_widget_get_overflow(widget(middle)), GTK_OVERFLOW_VISIBLE);
  EXPECT_EQ(gtk_widget_get_overflow(widget(holder)), GTK_OVERFLOW_VISIBLE);
}

TEST_F(InputTest, HitAreasFollowDirectionAndNeverGoBelowZero) {
  const View content = open();
  const View view = box(71, content, {{0, 0}, {100, 40}});
  laid_out(view, 100);
  GtkWidget* w = widget(view);
  gtk_widget_set_direction(w, GTK_TEXT_DIR_RTL);
  // From right to left, leading is the right side: x stays 0 and the width grows to 120. From left
  // to right the same slop moves x to -20 instead. The direction is changed with no new slop set,
  // so the side is worked out when the area is asked for.
  toolkit.set_hit_slop(view, {0, 20, 0, 0});  // leading 20
  EXPECT_EQ(input::hit_area(w), (vesk_geometry::Rect{{0, 0}, {120, 40}}));
  gtk_widget_set_direction(w, GTK_TEXT_DIR_LTR);
  EXPECT_EQ(input::hit_area(w), (vesk_geometry::Rect{{-20, 0}, {120, 40}}));
  // The values are top, leading, bottom and trailing; negative ones shrink the area. Across, 100 -
  // 60 - 50 is -10, which is held at 0, while x still moves to 60. Down, y moves to 30 and 40 - 30
  // leaves 10.
  toolkit.set_hit_slop(view, {-30, -60, 0, -50});
  EXPECT_EQ(input::hit_area(w), (vesk_geometry::Rect{{60, 30}, {0, 10}}));
  toolkit.set_hit_slop(view, {0, 0, 0, 0});
  EXPECT_EQ(input::hit_area(w), (vesk_geometry::Rect{{0, 0}, {100, 40}}));
}

TEST_F(InputTest, AnImageOverAButtonHidesItOnlyWhenItTakesThePointer) {
  const View content = open();
  const View button =
      toolkit.realize("vesk.button", vesk_spec::props::ButtonProps{.title = "Go"}, NodeId(81));
  toolkit.insert(content, button, 0);
  toolkit.set_frame(button, {{10, 10}, {80, 40}}, std::nullopt);
  const View image = toolkit.realize("vesk.image", vesk_spec::props::ImageProps{}, NodeId(82));
  // Index 1 puts the image after the button, thus on top of it, and the equal frames make it cover
  // the button fully.
  toolkit.insert(content, image, 1);
  toolkit.set_frame(image, {{10, 10}, {80, 40}}, std::nullopt);
  laid_out(image, 80);
  GtkWidget* native = window_widget(content);
  const Point p = in_window(button, {40, 20});
  GtkWidget* hit = gtk_widget_pick(native, p.x, p.y, GTK_PICK_DEFAULT);
  ASSERT_NE(hit, nullptr);
  // A pick answers the deepest widget at the point, which may be the label inside the button, so a
  // descendant counts as the button.
  EXPECT_TRUE(hit == widget(button) || gtk_widget_is_ancestor(hit, widget(button)));
  // A tooltip needs the pointer, so setting one makes the image a target, and the same point now
  // stops there.
  toolkit.set_tooltip(image, "A picture");
  EXPECT_EQ(gtk_widget_pick(native, p.x, p.y, GTK_PICK_DEFAULT), widget(image));
}

// Tooltips: a widget not on screen, or a tooltip that does not change, costs no request to the X
// server (GTK would ask where the pointer is); the widget keeps its visibility and focus.
TEST_F(InputTest, TooltipsOfWidgetsNotOnScreenOrUnchangedAskTheServerNothing) {
  const View content = open();
  Display* x_display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  // XNextRequest gives the serial number the next request will get, so the difference is the
  // number of requests issued while `change` ran. Nothing is pumped inside it, which keeps other
  // work of the toolkit out of the count.
  const auto requests_of = [&](const std::function<void()>& change) {
    XFlush(x_display);
    const unsigned long before = XNextRequest(x_display);
    change();
    return XNextRequest(x_display) - before;
  };

  GtkWidget* loose = gtk_button_new();
  // A new widget has a floating reference. Sinking it makes the test the owner, as no parent will
  // take the button; the unref below ends it.
  g_object_ref_sink(loose);
  EXPECT_EQ(requests_of([&] { input::set_tooltip_text(loose, "Loose"); }), 0u);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(loose), "Loose");
  EXPECT_TRUE(gtk_widget_get_visible(loose));
  // An empty text takes the tooltip away: GTK then answers null, not an empty string.
  EXPECT_EQ(requests_of([&] { input::set_tooltip_text(loose, ""); }), 0u);
  EXPECT_EQ(gtk_widget_get_tooltip_text(loose), nullptr);
  g_object_unref(loose);

  // Shown: a new text is set as GTK sets it; the same text again asks nothing.
  const View shown = box(95, content, {{0, 0}, {50, 30}});
  laid_out(shown, 50);
  // Not counted, since setting a new text on a shown widget may ask the server. The count that
  // matters is the one for the same text given again.
  input::set_tooltip_text(widget(shown), "Shown");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(widget(shown)), "Shown");
  EXPECT_EQ(requests_of([&] { input::set_tooltip_text(widget(shown), "Shown"); }), 0u);
  EXPECT_TRUE(gtk_widget_get_visible(widget(shown)));

  // Not mapped but holding its parent's focus: set as GTK sets it, the focus stays.
  GtkWidget* parent = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  g_object_ref_sink(parent);
  GtkWidget* focused = gtk_button_new();
  gtk_box_append(GTK_BOX(parent), focused);
  // The box is in no window, so the button is not mapped, yet it is its parent's focus child.
  // Hiding it for the change, even for a moment, could lose that place, so the focus child is
  // compared afterwards.
  gtk_widget_set_focus_child(parent, focused);
  input::set_tooltip_text(focused, "Focused");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(focused), "Focused");
  EXPECT_EQ(gtk_widget_get_focus_child(parent), focused);
  EXPECT_TRUE(gtk_widget_get_visible(focused));
  // The box holds the only reference to the button, so both go here.
  g_object_unref(parent);
}

TEST_F(InputTest, HoverCountsTheMaximumEdgeAsInsideAndAlwaysReportsTheEnd) {
  const View content = open();
  const View view = box(91, content, {{0, 0}, {50, 30}});
  toolkit.enable_gesture(view, NodeId(91), GestureKind::Hover);
  laid_out(view, 50);
  GtkWidget* w = widget(view);
  // The corner (50, 30) counts as inside for hover, although a press on a far edge counts as
  // outside.
  EXPECT_TRUE(input::report_hover(w, {50, 30}, GesturePhase::Began));
  // A move outside the area is still answered with true, as the widget has a hover gesture, but it
  // adds no event. The end at (80, 80) is reported in spite of its place, so a hover that began is
  // closed.
  EXPECT_TRUE(input::report_hover(w, {51, 10}, GesturePhase::Changed));
  EXPECT_TRUE(input::report_hover(w, {80, 80}, GesturePhase::Ended));
  const std::vector<vesk_spec::Event> expected{ev::Hover{{50, 30}, GesturePhase::Began},
                                               ev::Hover{{80, 80}, GesturePhase::Ended}};
  EXPECT_EQ(events_for(91), expected);
  // The content has no hover gesture, and false tells the caller that nobody took the call.
  EXPECT_FALSE(input::report_hover(widget(content), {1, 1}, GesturePhase::Began));
}

// ---- Gestures ----

TEST_F(InputTest, ATapBesideADoubleTapWaitsTheDoubleClickTime) {
  // A known, fairly long time makes the wait measurable, whatever the desktop's own setting is.
  set_int_setting("gtk-double-click-time", 400);
  const View content = open();
  const View view = box(101, content, {{0, 0}, {50, 50}});
  toolkit.enable_gesture(view, NodeId(101), GestureKind::Tap);
  toolkit.enable_gesture(view, NodeId(101), GestureKind::DoubleTap);
  GtkWidget* w = widget(view);
  // Taken before the click, so the measured time cannot come out shorter than the wait itself.
  const auto start = std::chrono::steady_clock::now();
  input::clicked(w, 1, {3, 4});
  // With a double tap on the same view, a first click might be half of one, so the tap is held
  // back until the time is up. It then carries the point of the click, (3, 4).
  EXPECT_TRUE(events_for(101).empty());
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Tap>(101) == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(events_for(101), (std::vector<vesk_spec::Event>{ev::Tap{{3, 4}}}));
}

TEST_F(InputTest, DoubleClicksLongPressesAndThirdClicks) {
  // Short, so that the waits of 150 ms below are well past it: a tap still held back would have
  // been sent by then.
  set_int_setting("gtk-double-click-time", 60);
  const View content = open();
  const View view = box(111, content, {{0, 0}, {50, 50}});
  for (GestureKind kind :
       {GestureKind::Tap, GestureKind::DoubleTap, GestureKind::LongPress, GestureKind::Tap}) {
    toolkit.enable_gesture(view, NodeId(111), kind);
  }
  GtkWidget* w = widget(view);
  // The same kind twice installs one controller.
  std::size_t clicks = 0;
  // The list and each item taken from it come with a reference of their own, hence the two kinds
  // of unref.
  GListModel* controllers = gtk_widget_observe_controllers(w);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    GObject* item = G_OBJECT(g_list_model_get_item(controllers, i));
    clicks += GTK_IS_GESTURE_CLICK(item) ? 1 : 0;
    g_object_unref(item);
  }
  g_object_unref(controllers);
  EXPECT_EQ(clicks, 1u);

  input::clicked(w, 1, {1, 1});
  // The second click comes within the time and drops the tap that the first one left waiting, so
  // one DoubleTap is the whole result.
  input::clicked(w, 2, {1, 1});
  pump_past(150);
  EXPECT_EQ(events_for(111), (std::vector<vesk_spec::Event>{ev::DoubleTap{{1, 1}}}));

  events.clear();
  input::clicked(w, 3, {2, 2});  // held back again like a single click
  EXPECT_TRUE(events_for(111).empty());
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Tap>(111) == 1; }));

  events.clear();
  input::long_pressed(w, {5, 5});
  // The click arrives between the long press and its end, as when the finger is lifted. It belongs
  // to the long press, so neither a Tap nor a DoubleTap follows, even after the double click time.
  input::clicked(w, 1, {5, 5});
  input::long_press_ended(w);
  pump_past(150);
  EXPECT_EQ(events_for(111), (std::vector<vesk_spec::Event>{ev::LongPress{{5, 5}}}));
}

TEST_F(InputTest, AHorizontalWheelOverAPanViewPansAndIsConsumedAVerticalOnePasses) {
  const View content = open();
  const View view = box(121, content, {{20, 20}, {100, 100}});
  toolkit.enable_gesture(view, NodeId(121), GestureKind::Pan);
  // Counts the scrolls that reach another controller on the same widget, which shows whether the
  // pan took a wheel step or let it pass.
  int seen = 0;
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(
      scroll, "scroll",
      G_CALLBACK(+[](GtkEventControllerScroll*, double, double, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return TRUE;
      }),
      &seen);
  gtk_widget_add_controller(widget(view), scroll);
  laid_out(view, 100);
  click(view, 30, 40, 7);  // wheel right
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Pan>(121) >= 1; }));
  const auto pan = std::get<ev::Pan>(events_for(121).front());
  EXPECT_GT(pan.delta.x, 0);
  EXPECT_NEAR(pan.location.x, 30, 0.01);
  EXPECT_NEAR(pan.location.y, 40, 0.01);
  click(view, 30, 40, 5);  // wheel down
  ASSERT_TRUE(pump_until([&] { return seen >= 1; }));
  // The vertical step came second, so a count of 1 in `seen` means that the horizontal one was
  // consumed before it got to the other controller, and the unchanged Pan count means the vertical
  // one was no pan.
  EXPECT_EQ(count_for<ev::Pan>(121), 1u);
  EXPECT_EQ(seen, 1);
}

// ---- Keys ----

TEST_F(InputTest, AHeldArrowGivesOnePressRepeatsAndOneConsumedRelease) {
  const View content = open();
  const View view = box(131, content, {{0, 0}, {50, 50}});
  toolkit.set_focusable(view, NodeId(131), true);
  // Marks the node as one that wants key events. The mark is set by node id and not through the
  // view, so the test takes it off again with forget.
  vesk_spec::keys::mark(NodeId(131));
  laid_out(view, 50);
  toolkit.focus(view, NodeId(131), true);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_has_focus(widget(view)); }));
  pointer_over(view);
  // Focusing and moving the pointer may have added events; the checks below are about what the key
  // alone causes.
  events.clear();
  // Held down, the server repeats the key.
  testing::key(XK_Down, true);
  // The outcome is kept and asserted after the key is let go. An early return with the key down
  // would leave the server repeating it into the tests that follow.
  const bool repeated = pump_until([&] { return count_for<ev::Key>(131) >= 3; });
  testing::key(XK_Down, false);
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(pump_until([&] {
    const auto keys = events_for(131);
    return !keys.empty() && std::get<ev::Key>(keys.back()).event.phase == vesk_spec::KeyPhase::Up;
  }));
  std::vector<vesk_spec::KeyPhase> phases;
  for (const auto& event : events_for(131)) {
    if (const auto* key = std::get_if<ev::Key>(&event)) {
      EXPECT_EQ(key->event.key.name(), "ArrowDown");
      phases.push_back(key->event.phase);
    }
  }
  using P = vesk_spec::KeyPhase;
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(phases.front(), P::Down);
  EXPECT_EQ(phases.back(), P::Up);
  // Between the first Down and the last Up there may be nothing but repeats. The number of them
  // depends on the server's rate, so the check is on their kind.
  for (std::size_t i = 1; i + 1 < phases.size(); ++i) EXPECT_EQ(phases[i], P::Repeat);
  vesk_spec::keys::forget(NodeId(131));
}

TEST_F(InputTest, FocusMovedBeforeTheReleaseSendsNoRelease) {
  const View content = open();
  const View a = box(141, content, {{0, 0}, {50, 50}});
  const View b = box(142, content, {{60, 0}, {50, 50}});
  for (const auto& [view, node] : {std::pair{a, 141}, std::pair{b, 142}}) {
    toolkit.set_focusable(view, NodeId(node), true);
    vesk_spec::keys::mark(NodeId(node));
  }
  laid_out(b, 50);
  toolkit.focus(a, NodeId(141), true);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_has_focus(widget(a)); }));
  pointer_over(a);
  testing::key(XK_7, true);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Key>(141) == 1; }));
  // The focus moves while 7 is still held, so its release arrives at b, which never saw the press,
  // and neither node may report it.
  toolkit.focus(b, NodeId(142), true);
  testing::key(XK_7, false);
  // The arrow's press and release come after the release of 7 in the same stream. Once b has both,
  // the earlier release has been dealt with, and a count of 1 for the first node is final.
  testing::key(XK_Up, true);
  testing::key(XK_Up, false);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Key>(142) == 2; }));
  EXPECT_EQ(count_for<ev::Key>(141), 1u);
  vesk_spec::keys::forget(NodeId(141));
  vesk_spec::keys::forget(NodeId(142));
}

TEST_F(InputTest, TheShortRouteTakesDigitsAndArrowsOnly) {
  vesk_spec::keys::mark(NodeId(151));
  GtkWidget* responder = gtk_label_new("");
  g_object_ref_sink(responder);
  struct Case {
    unsigned keyval;
    GdkModifierType state;
    bool handled;
  };
  const auto none = static_cast<GdkModifierType>(0);
  // Digits are taken only without Ctrl, while an arrow is taken with it. Shift with a digit key
  // arrives as another key value, here the exclamation mark, and is left alone like letters and
  // Return.
  for (const Case& c :
       {Case{GDK_KEY_7, none, true}, Case{GDK_KEY_a, none, false},
        Case{GDK_KEY_exclam, GDK_SHIFT_MASK, false}, Case{GDK_KEY_7, GDK_CONTROL_MASK, false},
        Case{GDK_KEY_Left, GDK_CONTROL_MASK, true}, Case{GDK_KEY_Return, none, false}}) {
    EXPECT_EQ(input::short_route_key_down(responder, NodeId(151), {c.keyval, 30, c.state, false}),
              c.handled)
        << c.keyval;
  }
  // A repeat of a key never claimed is passed on; an unmarked node takes nothing.
  EXPECT_FALSE(input::short_route_key_down(responder, NodeId(151), {GDK_KEY_8, 31, none, true}));
  // The key is a plain digit and no repeat, so the missing mark on node 152 is the one reason for
  // the refusal.
  EXPECT_FALSE(input::short_route_key_down(responder, NodeId(152), {GDK_KEY_8, 32, none, false}));
  vesk_spec::keys::forget(NodeId(151));
  g_object_unref(responder);
}

TEST_F(InputTest, TheFullRouteLeavesCtrlToMenusAndTurnsSuperIntoControlKeys) {
  GtkWidget* responder = gtk_label_new("");
  g_object_ref_sink(responder);
  int interpreted = 0;
  // Stands for the text input step of the route; the counter tells which keys were handed on to
  // it.
  const auto interpret = [&] { ++interpreted; };
  EXPECT_FALSE(input::full_route_key_down(
      responder, NodeId(161), {GDK_KEY_a, 38, GDK_CONTROL_MASK, false}, false, interpret));
  EXPECT_TRUE(input::full_route_key_down(responder, NodeId(161),
                                         {GDK_KEY_a, 38, GDK_SUPER_MASK, false}, false, interpret));
  EXPECT_TRUE(input::full_route_key_down(responder, NodeId(161),
                                         {GDK_KEY_b, 56, static_cast<GdkModifierType>(0), false},
                                         false, interpret));
  // A repeat of an unclaimed key is swallowed without an event.
  EXPECT_TRUE(input::full_route_key_down(responder, NodeId(161),
                                         {GDK_KEY_c, 54, static_cast<GdkModifierType>(0), true},
                                         false, interpret));
  // Four keys went in and one event came out. Ctrl with a was left to the menus, b went to the
  // interpreter, and the repeat of c was dropped. What remains is Super with a, reported with the
  // control modifier and without text, as it is a command and not typing.
  ASSERT_EQ(events_for(161).size(), 1u);
  const auto key = std::get<ev::Key>(events_for(161).front()).event;
  EXPECT_EQ(key.key.name(), "a");
  EXPECT_EQ(key.modifiers.bits(), vesk_spec::Modifiers::kControl);
  EXPECT_FALSE(key.text.has_value());
  EXPECT_EQ(interpreted, 1);
  g_object_unref(responder);
}

TEST_F(InputTest, ModifiersReportShiftAndCtrlAsThreeAndNeverTheControlBit) {
  open();
  testing::key(XK_Shift_L, true);
  testing::key(XK_Control_L, true);
  testing::key(XK_Super_L, true);
  // Three keys are down, but 3 has just the two lowest bits set, for Shift and Ctrl; Super must
  // add nothing here, although the full key route reports it as control. The keys are let go
  // before the result is checked, so none stays down.
  const bool seen = pump_until([&] { return toolkit.modifiers().bits() == 3; });
  testing::key(XK_Super_L, false);
  testing::key(XK_Control_L, false);
  testing::key(XK_Shift_L, false);
  EXPECT_TRUE(seen) << int(toolkit.modifiers().bits());
  EXPECT_TRUE(pump_until([&] { return toolkit.modifiers().bits() == 0; }));
}

TEST_F(InputTest, APenInProximitySwitchesToStylusOnceAndTheNextMouseEventBack) {
  using vesk_spec::PointerKind;
  const auto pen = std::optional<GdkDeviceToolType>(GDK_DEVICE_TOOL_TYPE_PEN);
  // Not each of these events tells a kind, hence the optional from kind_for. Those that do may
  // repeat the current kind, and observe_kind must then stay silent: three pen events give one
  // change, and three mouse events give one more.
  for (const auto& [type, source, tool] :
       {std::tuple{GDK_PROXIMITY_IN, GDK_SOURCE_PEN, pen},
        std::tuple{GDK_MOTION_NOTIFY, GDK_SOURCE_PEN, pen},
        std::tuple{GDK_PROXIMITY_OUT, GDK_SOURCE_PEN, pen},
        std::tuple{GDK_MOTION_NOTIFY, GDK_SOURCE_MOUSE, std::optional<GdkDeviceToolType>{}},
        std::tuple{GDK_BUTTON_PRESS, GDK_SOURCE_MOUSE, std::optional<GdkDeviceToolType>{}},
        std::tuple{GDK_PROXIMITY_IN, GDK_SOURCE_MOUSE, std::optional<GdkDeviceToolType>{}}}) {
    if (const auto kind = input::kind_for(type, source, tool)) input::observe_kind(*kind);
  }
  // A change of pointer kind belongs to no single view; it is sent under the id with all bits set,
  // which the loop picks out from the other events.
  const NodeId all(~std::uint64_t{0});
  std::vector<vesk_spec::Event> changes;
  for (const auto& [node, event] : events) {
    if (node == all) changes.push_back(event);
  }
  EXPECT_EQ(changes, (std::vector<vesk_spec::Event>{ev::PointerKindChanged{PointerKind::Stylus},
                                                    ev::PointerKindChanged{PointerKind::Mouse}}));
  EXPECT_EQ(toolkit.primary_pointer(), PointerKind::Mouse);
}

// ---- Disabled subtrees ----

TEST_F(InputTest, DisabledSubtreesNestAndKeepTheirViewsOwnState) {
  const View content = open();
  const View outer = box(171, content, {{0, 0}, {300, 300}});
  const View inner = box(172, outer, {{0, 0}, {100, 100}});
  auto button = [&](std::uint64_t node, const View& parent) {
    View view =
        toolkit.realize("vesk.button", vesk_spec::props::ButtonProps{.title = "B"}, NodeId(node));
    toolkit.insert(parent, view, 0);
    return view;
  };
  const View a = button(173, outer);
  const View b = button(174, inner);
  const View off = button(175, outer);
  // Switched off through GTK itself, not through the toolkit. Enabling a subtree must bring back
  // the state a view had before and not simply turn everything on.
  gtk_widget_set_sensitive(widget(off), FALSE);
  auto on = [&](const View& view) { return gtk_widget_is_sensitive(widget(view)) != FALSE; };

  // Twice disabled, once enabled: still disabled.
  toolkit.set_subtree_enabled(outer, false);
  toolkit.set_subtree_enabled(outer, false);
  toolkit.set_subtree_enabled(outer, true);
  EXPECT_FALSE(on(a));
  // The calls are counted: two to disable and two to enable bring the count back to zero, and only
  // then is the button sensitive again.
  toolkit.set_subtree_enabled(outer, true);
  EXPECT_TRUE(on(a));
  EXPECT_FALSE(on(off));  // disabled before: stays so

  // Inner then outer; enabling outer restores only what lies outside inner.
  toolkit.set_subtree_enabled(inner, false);
  toolkit.set_subtree_enabled(outer, false);
  toolkit.set_subtree_enabled(outer, true);
  EXPECT_TRUE(on(a));
  // The inner box has a count of its own, still at one, so b stays off although the outer box is
  // enabled again.
  EXPECT_FALSE(on(b));
  toolkit.set_subtree_enabled(inner, true);
  EXPECT_TRUE(on(b));
  EXPECT_FALSE(on(off));
  EXPECT_TRUE(input::subtree_disabled(widget(b)) == false);
}

TEST_F(InputTest, AFocusedFieldInsideLosesFocusWhenItsSubtreeIsDisabled) {
  const View content = open();
  const View outer = box(181, content, {{0, 0}, {300, 100}});
  const View field =
      toolkit.realize("vesk.text_field", vesk_spec::props::TextFieldProps{}, NodeId(182));
  toolkit.insert(outer, field, 0);
  toolkit.set_frame(field, {{0, 0}, {200, 30}}, std::nullopt);
  laid_out(outer, 300);
  toolkit.focus(field, NodeId(182), true);
  GtkRoot* root = gtk_widget_get_root(widget(field));
  ASSERT_TRUE(pump_until([&] {
    GtkWidget* focus = gtk_root_get_focus(root);
    // The focus may sit on a child widget that GTK puts inside the field, so the test looks for a
    // descendant and not for the field's own widget.
    return focus != nullptr && gtk_widget_is_ancestor(focus, widget(field));
  }));
  toolkit.set_subtree_enabled(outer, false);
  GtkWidget* focus = gtk_root_get_focus(root);
  // It does not matter where the focus went, or whether there is one, as long as it is neither the
  // field nor anything inside it.
  EXPECT_TRUE(focus == nullptr ||
              (focus != widget(field) && !gtk_widget_is_ancestor(focus, widget(field))));
  toolkit.set_subtree_enabled(outer, true);
}

// ---- Context menus ----

TEST_F(InputTest, AContainersBuilderBeatsAFixedMenuInsideAndAnEmptyAnswerShowsNone) {
  const View content = open();
  const View holder = box(191, content, {{10, 10}, {200, 100}});
  const View label =
      toolkit.realize("vesk.label", vesk_spec::props::LabelProps{.text = "Hi"}, NodeId(192));
  toolkit.insert(holder, label, 0);
  toolkit.set_frame(label, {{20, 30}, {80, 20}}, std::nullopt);
  laid_out(label, 80);
  const std::vector<vesk_spec::MenuItem> fixed{
      vesk_spec::MenuItem{vesk_spec::MenuItem::Item{.title = "Fixed", .action = 1}}};
  // Both views now have a menu, and the label is the nearer one to the point. The builder on the
  // holder is still the one that must answer.
  toolkit.set_context_menu(label, NodeId(192), fixed);
  std::vector<Point> asked;
  bool empty = false;
  toolkit.set_context_menu_fn(holder, NodeId(191), [&](Point at) {
    asked.push_back(at);
    return empty ? std::vector<vesk_spec::MenuItem>{}
                 : std::vector<vesk_spec::MenuItem>{vesk_spec::MenuItem{
                       vesk_spec::MenuItem::Item{.title = "Built", .action = 2}}};
  });
  GtkWidget* anchor = nullptr;
  const auto items = input::context_menu_at(widget(label), {1, 2}, &anchor, nullptr);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  // Both menus have one item, so the size alone would not tell them apart; the anchor and the
  // recorded point do. The label starts at (20, 30) in the holder, so (1, 2) in the label reaches
  // the builder as (21, 32).
  EXPECT_EQ(anchor, widget(holder));
  EXPECT_EQ(asked, (std::vector<Point>{{21, 32}}));

  // A secondary click opens the menu at the point.
  click(label, 5, 5, 3);
  // The popover has to be on screen, not just created, before it can be closed in an orderly way.
  ASSERT_TRUE(pump_until([&] {
    return input::shown_context_menu() != nullptr &&
           gtk_widget_get_mapped(input::shown_context_menu());
  }));
  gtk_popover_popdown(GTK_POPOVER(input::shown_context_menu()));
  pump();

  empty = true;
  const auto none = input::context_menu_at(widget(label), {1, 2}, nullptr, nullptr);
  // An empty list is an answer: the builder was asked and wants no menu. It differs from no value
  // at all, and the label's fixed menu is not used in its place.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// ---- Drag and drop ----

TEST_F(InputTest, DropTargetsAlsoTakeOffersAndForeignFilesBecomeItems) {
  // The toolkit's own transfer type is added after the types the target names, so drags that carry
  // a whole offer are accepted as well.
  EXPECT_EQ(input::drop_formats(vesk_spec::transfer::Target({"image/png"})),
            (std::vector<std::string>{"image/png", "application/vnd.vesk.transfer"}));

  // Of these three lines one becomes an item: the comment and the web address are left out. The
  // file's address keeps its percent escape and ends in CR LF, as the format wants.
  const std::string list = "# comment\r\nfile:///tmp/a%20b.txt\r\nhttps://example.com/x\r\n";
  const auto items =
      input::foreign_items("text/uri-list", std::vector<std::uint8_t>(list.begin(), list.end()));
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  const auto bytes = items->front().get("text/uri-list");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "file:///tmp/a%20b.txt\r\n");

  // The limit is 256 files. One more refuses the whole list instead of cutting it short. The lines
  // here end in a bare LF, which is read as well as CR LF.
  for (const std::size_t n : {256u, 257u}) {
    std::string files;
    for (std::size_t i = 0; i < n; ++i) files += "file:///tmp/f" + std::to_string(i) + "\n";
    const auto many = input::foreign_items("text/uri-list",
                                           std::vector<std::uint8_t>(files.begin(), files.end()));
    EXPECT_EQ(many.has_value(), n == 256) << n;
  }
}

TEST_F(InputTest, ForeignDataIsReadWithinTheBudgetAndReadingStopsPastIt) {
  struct Case {
    std::size_t size;
    bool fits;
  };
  // With a budget of 1000 bytes these are the exact fit, one byte too many, and a size far beyond
  // it. Reading a single byte past the budget is enough to tell the first from the other two.
  for (const Case& c : {Case{1000, true}, Case{1001, false}, Case{300000, false}}) {
    auto* data = static_cast<guint8*>(g_malloc(c.size));
    std::fill(data, data + c.size, 'x');
    // The stream takes over the buffer and frees it with g_free, so it has to come from g_malloc.
    GInputStream* stream = g_memory_input_stream_new_from_data(data, c.size, g_free);
    // The outer optional says that the callback has run, the inner one whether the data fitted.
    // With one level, a refusal would look the same as a read still under way.
    std::optional<std::optional<std::vector<std::uint8_t>>> result;
    input::read_limited(stream, 1000, [&](auto bytes) { result = std::move(bytes); });
    ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->has_value(), c.fits) << c.size;
    if (c.fits) {
      EXPECT_EQ((*result)->size(), c.size);
    }
    // Nothing is read beyond one byte past the budget.
    EXPECT_LE(g_seekable_tell(G_SEEKABLE(stream)), 1001) << c.size;
    g_object_unref(stream);
  }
}

TEST_F(InputTest, DragsStartAtFourPixelsNotThree) {
  const View content = open();
  const View source = box(201, content, {{20, 20}, {100, 100}});
  int asked = 0;
  // The offer is asked for when a drag begins, so the counter shows the moment at which the
  // movement was accepted as one.
  toolkit.set_drag_source(source, [&](Point) -> std::optional<vesk_spec::transfer::Offer> {
    ++asked;
    vesk_spec::transfer::Offer offer;
    offer.items.push_back({{vesk_spec::transfer::Representation("text/plain", "moved")}});
    return offer;
  });
  laid_out(source, 100);
  const auto start = testing::root_point(widget(source), 50, 50);
  ASSERT_TRUE(start.has_value());
  testing::move_pointer(start->first, start->second);
  testing::button(1, true);
  testing::move_pointer(start->first + 3, start->second);
  pump_past(50);
  EXPECT_EQ(asked, 0);
  // Just one pixel further than the last move but four from the press, so the distance is measured
  // from where the button went down.
  testing::move_pointer(start->first + 4, start->second);
  const bool began = pump_until([&] { return asked > 0; });
  // Let go before the result is checked, so that no button stays pressed for later tests. The
  // pumping after it lets the drag end while `asked`, which the callback refers to, still exists.
  testing::button(1, false);
  pump_past(50);
  EXPECT_TRUE(began);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
