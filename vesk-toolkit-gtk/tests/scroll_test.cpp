// Scroll views in a shown window: the document, offsets at a magnification, zooms, phases from
// wheels and the quiet timer, snapping, programmatic scrolls; and the arithmetic the native list
// uses to place rows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <limits>

#include "scroll_internal.hpp"
#include "support.hpp"
#include "vesk_core/motion.hpp"
#include "vesk_spec/props.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/keysym.h>

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_spec::NodeId;
using vesk_spec::ScrollPhase;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// ---- Arithmetic ----

TEST(ScrollArithmeticTest, RevealMovesLeastAndKeepsTheViewportInsideATallSpan) {
  struct Case {
    double current, viewport, start, length, expected;
  };
  const Case cases[] = {
      {100, 200, 150, 50, 100},   // inside: unchanged
      {100, 200, 100, 200, 100},  // exactly the viewport
      {100, 200, 320, 30, 150},   // below: its bottom edge comes to the viewport's bottom
      {100, 200, 40, 30, 40},     // above: its top comes to the top
      {100, 200, 0, 1000, 100},   // taller, covering the viewport: unchanged
      {900, 200, 0, 1000, 800},   // taller, viewport past its end: brought back inside
      {-50, 200, 0, 1000, 0},     // taller, viewport before its start
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(scroll::reveal_origin(c.current, c.viewport, c.start, c.length), c.expected)
        << c.current << " " << c.start << "+" << c.length;
  }
}

TEST(ScrollArithmeticTest, RowOriginsByAlignment) {
  // Row 300..340 in a 200-point viewport at origin 0.
  EXPECT_DOUBLE_EQ(scroll::row_origin(0, 0, 200, 300, 340), 140);
  EXPECT_DOUBLE_EQ(scroll::row_origin(0, 200, 200, 300, 340), 200);
  EXPECT_DOUBLE_EQ(scroll::row_origin(1, 0, 200, 300, 340), 300);
  EXPECT_DOUBLE_EQ(scroll::row_origin(2, 0, 200, 300, 340), 220);
  EXPECT_DOUBLE_EQ(scroll::row_origin(3, 0, 200, 300, 340), 140);
  EXPECT_DOUBLE_EQ(scroll::row_origin(9, 0, 200, 300, 340), 140);  // beyond Bottom acts as it
  // The middle of two huge coordinates does not overflow.
  const double huge = std::numeric_limits<double>::max();
  const double centred = scroll::row_origin(2, 0, 0, huge * 0.75, huge);
  EXPECT_TRUE(std::isfinite(centred));
  EXPECT_DOUBLE_EQ(centred, huge * 0.75 / 2 + huge / 2);
}

TEST(ScrollArithmeticTest, VisibleSpanSkipsRowsOutsideTheBand) {
  // Rows of 20 points from y = 0.
  const auto extent = [](std::uint64_t row) { return std::pair{row * 20.0, 20.0}; };
  EXPECT_EQ(scroll::visible_span(0, 0, extent, 0, 100), std::nullopt);
  // Rows 0..9; the band 30..70 touches rows 1, 2 and 3.
  EXPECT_EQ(scroll::visible_span(0, 10, extent, 30, 70),
            (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
  // Edges that only touch do not count: 40..80 shows rows 2 and 3.
  EXPECT_EQ(scroll::visible_span(0, 10, extent, 40, 80),
            (std::pair<std::uint64_t, std::uint64_t>{2, 3}));
  // A band beyond every row leaves the last row (the forward pass stops there).
  EXPECT_EQ(scroll::visible_span(0, 10, extent, 500, 600),
            (std::pair<std::uint64_t, std::uint64_t>{9, 9}));
  // A range starting later.
  EXPECT_EQ(scroll::visible_span(5, 3, extent, 0, 1000),
            (std::pair<std::uint64_t, std::uint64_t>{5, 7}));
}

TEST(ScrollArithmeticTest, SnappingByPageAndInterval) {
  const std::optional<props::ScrollSnap> paging = props::ScrollSnap(props::ScrollSnap::Paging{});
  // Viewport 100, document 1000 (maximum offset 900).
  // A flick from page 2 that ends past page 4 rests one page on.
  EXPECT_EQ(scroll::snap_offset(paging, 200, 410, 100, 1000), 300);
  EXPECT_EQ(scroll::snap_offset(paging, 200, 610, 100, 5000), 300);
  EXPECT_EQ(scroll::snap_offset(paging, 200, 20, 100, 1000), 100);
  EXPECT_EQ(scroll::snap_offset(paging, 200, 240, 100, 1000), 200);
  // Nearer the end of the content than the next page boundary: the end.
  EXPECT_EQ(scroll::snap_offset(paging, 900, 880, 100, 980), 880);
  EXPECT_EQ(scroll::snap_offset(paging, 700, 760, 100, 950), 800);
  EXPECT_EQ(scroll::snap_offset(paging, 700, 830, 100, 950), 850);
  // A zero or non-finite page never snaps.
  EXPECT_EQ(scroll::snap_offset(paging, 0, 10, 0, 1000), std::nullopt);
  EXPECT_EQ(scroll::snap_offset(paging, 0, 10, kNan, 1000), std::nullopt);

  const auto interval = [](double p) {
    return std::optional<props::ScrollSnap>(props::ScrollSnap(props::ScrollSnap::Interval{p}));
  };
  EXPECT_EQ(scroll::snap_offset(interval(50), 0, 74, 100, 1000), 50);
  EXPECT_EQ(scroll::snap_offset(interval(50), 0, 75, 100, 1000), 100);  // halves away from zero
  EXPECT_EQ(scroll::snap_offset(interval(50), 0, 2000, 100, 1000), 900);
  for (const double p : {0.0, -1.0, kInf, kNan}) {
    EXPECT_EQ(scroll::snap_offset(interval(p), 0, 74, 100, 1000), std::nullopt) << p;
  }
  EXPECT_EQ(scroll::snap_offset(std::nullopt, 0, 74, 100, 1000), std::nullopt);
}

// ---- Scroll views ----

class ScrollTest : public ShownWindowTest {
 protected:
  void TearDown() override { vesk_core::REDUCE_MOTION_FORCED.set(false); }

  // A 200 × 200 scroll view of node 40 with a 1000 × `height` document, shown and laid out.
  View shown(const vesk_spec::AnyRecord& record, double height = 1000) {
    if (!opened) content = open();
    opened = true;
    View view = toolkit.realize("vesk.scroll", record, NodeId(40));
    toolkit.insert(content, view, 0);
    toolkit.set_frame(view, {{0, 0}, {200, 200}}, std::nullopt);
    toolkit.set_scroll_content(view, 1000, height);
    EXPECT_TRUE(pump_until([&] {
      GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget(view)));
      return gtk_adjustment_get_page_size(v) == 200 && gtk_adjustment_get_upper(v) >= height;
    }));
    pump();
    events.clear();
    return view;
  }

  std::vector<vesk_spec::Event> of_node() const {
    std::vector<vesk_spec::Event> list;
    for (const auto& [to, event] : events) {
      if (to == NodeId(40)) list.push_back(event);
    }
    return list;
  }

  std::vector<ScrollPhase> phases() const {
    std::vector<ScrollPhase> list;
    for (const auto& event : of_node()) {
      if (const auto* phase = std::get_if<ev::ScrollPhaseChanged>(&event)) {
        list.push_back(phase->phase);
      }
    }
    return list;
  }

  template <typename T>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& event : of_node()) n += std::holds_alternative<T>(event) ? 1 : 0;
    return n;
  }

  // Pumps until a timeout of `ms` fired: what was due before it has run.
  static void pump_past(unsigned ms) {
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

  View content;
  bool opened = false;
};

const ScrollPhase kIdle{0};
const ScrollPhase kTracking{1};
const ScrollPhase kDecelerating{2};

// Tab moves the focus to a field below the view's edge, and the view follows it there; a field
// already in view is left where it is.
TEST_F(ScrollTest, TabBringsTheFocusedControlIntoView) {
  const View view = shown(props::ScrollProps{}, 1000);
  std::vector<View> fields;
  for (const double y : {20.0, 60.0, 600.0}) {
    const View field =
        toolkit.realize("vesk.text_field", props::TextFieldProps{}, NodeId(50 + fields.size()));
    toolkit.insert(view, field, fields.size());
    toolkit.set_frame(field, {{10, y}, {150, 30}}, std::nullopt);
    fields.push_back(field);
  }
  GtkWidget* w = widget(view);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(fields.back())) > 0; }));
  // Keys go to the window under the pointer when no window manager sets the focus.
  const auto focused = [&](const View& field) {
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(w));
    return focus != nullptr &&
           (focus == widget(field) || gtk_widget_is_ancestor(focus, widget(field)));
  };
  const auto at = testing::root_point(widget(fields.front()), 20, 15);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second);
  ASSERT_TRUE(pump_until([&] { return focused(fields.front()); }));
  testing::key(XK_Tab, true);
  testing::key(XK_Tab, false);
  ASSERT_TRUE(pump_until([&] { return focused(fields[1]); }));
  pump();
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 0})) << "a field in view moved the view";
  testing::key(XK_Tab, true);
  testing::key(XK_Tab, false);
  ASSERT_TRUE(pump_until([&] { return focused(fields[2]); }));
  // The field's bottom edge (and a little below it) comes to the view's bottom.
  EXPECT_TRUE(pump_until([&] {
    const double y = toolkit.scroll_offset(view).y;
    return y >= 630 - 200 && y <= 600;
  })) << toolkit.scroll_offset(view).y;
}

TEST_F(ScrollTest, PropsOfAnotherTypeGiveAVerticalViewThatReportsNothing) {
  const View view = shown(props::ButtonProps{});
  GtkWidget* w = widget(view);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(w));
  GtkPolicyType h = GTK_POLICY_ALWAYS, v = GTK_POLICY_ALWAYS;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(w), &h, &v);
  EXPECT_EQ(v, GTK_POLICY_AUTOMATIC);
  EXPECT_EQ(h, GTK_POLICY_EXTERNAL);
  // Children go into the document.
  const View child = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(41));
  toolkit.insert(view, child, 0);
  EXPECT_EQ(gtk_widget_get_parent(widget(child)), scroll::document_of(w));
  scroll::settle_clip_at(w, 0, 300);
  toolkit.update(view, "vesk.scroll", props::ScrollPatch(props::ScrollPatch::Zoom{2, false}),
                 std::nullopt);
  scroll::wheel(w, scroll::WheelCode::None, scroll::WheelCode::None);
  pump();
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 300}));
  EXPECT_EQ(scroll::magnification(w), 1);
  EXPECT_EQ(scroll::phase(w), kIdle);
  EXPECT_TRUE(events.empty());
  toolkit.release(child);
}

TEST_F(ScrollTest, AtMagnificationTwoTheOffsetIsTwiceTheDocumentOrigin) {
  props::ScrollProps p;
  p.zoom = std::pair{0.5, 4.0};
  p.report_offset = true;
  const View view = shown(p);
  GtkWidget* w = widget(view);
  toolkit.update(view, "vesk.scroll", props::ScrollPatch(props::ScrollPatch::Zoom{2, false}),
                 std::nullopt);
  EXPECT_EQ(scroll::magnification(w), 2);
  events.clear();
  scroll::settle_clip_at(w, 100, 50);
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{200, 100}));
  const Rect bounds = scroll::clip_bounds(w);
  EXPECT_EQ(bounds, (Rect{{100, 50}, {100, 100}}));
  ASSERT_FALSE(of_node().empty());
  EXPECT_EQ(of_node().back(), vesk_spec::Event(ev::ScrollOffset{{200, 100}}));
  // The same offset again reports nothing.
  events.clear();
  scroll::settle_clip_at(w, 100, 50);
  EXPECT_TRUE(events.empty());
  // The document is drawn at twice its size: the scrolled extent follows once laid out.
  ASSERT_TRUE(pump_until([&] {
    return gtk_adjustment_get_upper(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w))) ==
           2000;
  }));
}

TEST_F(ScrollTest, ZoomsLandOnTheLimitsKeepTheCentreAndReport) {
  props::ScrollProps p;
  p.zoom = std::pair{0.5, 3.0};
  const View view = shown(p);
  GtkWidget* w = widget(view);
  scroll::settle_clip_at(w, 400, 400);  // centre (500, 500)
  events.clear();
  struct Case {
    double request, expected;
  };
  for (const Case c : {Case{10, 3}, Case{0.1, 0.5}, Case{2, 2}}) {
    scroll::zoom(w, false, c.request);
    EXPECT_EQ(scroll::magnification(w), c.expected) << c.request;
    const Rect b = scroll::clip_bounds(w);
    EXPECT_NEAR(b.origin.x + b.size.width / 2, 500, 0.01) << c.request;
    EXPECT_NEAR(b.origin.y + b.size.height / 2, 500, 0.01) << c.request;
  }
  EXPECT_EQ(of_node(), (std::vector<vesk_spec::Event>{ev::ZoomChanged{3}, ev::ZoomChanged{0.5},
                                                      ev::ZoomChanged{2}}));
  // Not a number: ignored.
  events.clear();
  scroll::zoom(w, false, kNan);
  scroll::zoom(w, false, kInf);
  EXPECT_EQ(scroll::magnification(w), 2);
  EXPECT_TRUE(events.empty());
}

TEST_F(ScrollTest, ReducedMotionZoomsAtOnceAndANewerZoomWinsOverARunningOne) {
  props::ScrollProps p;
  p.zoom = std::pair{1.0, 4.0};
  const View view = shown(p);
  GtkWidget* w = widget(view);
  vesk_core::REDUCE_MOTION_FORCED.set(true);
  scroll::zoom(w, true, 3);
  EXPECT_EQ(scroll::magnification(w), 3);
  EXPECT_EQ(of_node(), (std::vector<vesk_spec::Event>{ev::ZoomChanged{3}}));
  vesk_core::REDUCE_MOTION_FORCED.set(false);

  events.clear();
  scroll::zoom(w, true, 1);
  EXPECT_EQ(scroll::magnification(w), 3);  // still animating
  scroll::zoom(w, true, 2);
  ASSERT_TRUE(pump_until([&] { return scroll::magnification(w) == 2; }));
  pump_past(400);  // the first animation would have ended by now
  EXPECT_EQ(scroll::magnification(w), 2);
  ASSERT_FALSE(of_node().empty());
  EXPECT_EQ(of_node().back(), vesk_spec::Event(ev::ZoomChanged{2}));
}

TEST_F(ScrollTest, APlainWheelTracksUntilAQuietSpell) {
  props::ScrollProps p;
  p.report_phases = true;
  const View view = shown(p);
  GtkWidget* w = widget(view);
  // Two wheel ticks through the X server.
  const auto at = testing::root_point(w, 100, 100);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second, 5);
  testing::click_at(at->first, at->second, 5);
  ASSERT_TRUE(pump_until([&] { return scroll::phase(w) == kTracking; }));
  ASSERT_TRUE(pump_until([&] { return scroll::phase(w) == kIdle; }));
  EXPECT_GT(toolkit.scroll_offset(view).y, 0);
  EXPECT_EQ(phases(), (std::vector<ScrollPhase>{kTracking, kIdle}));
}

TEST_F(ScrollTest, GesturePhasesAndMomentum) {
  props::ScrollProps p;
  p.report_phases = true;
  const View view = shown(p);
  GtkWidget* w = widget(view);
  using scroll::WheelCode;
  scroll::wheel(w, WheelCode::MayBegin, WheelCode::None);
  EXPECT_EQ(scroll::phase(w), kIdle);
  scroll::wheel(w, WheelCode::Began, WheelCode::None);
  scroll::wheel(w, WheelCode::Changed, WheelCode::None);
  scroll::wheel(w, WheelCode::Ended, WheelCode::None);
  EXPECT_EQ(scroll::phase(w), kTracking);
  scroll::wheel(w, WheelCode::None, WheelCode::Began);  // the quiet timer is now stale
  scroll::wheel(w, WheelCode::None, WheelCode::Changed);
  pump_past(200);
  EXPECT_EQ(scroll::phase(w), kDecelerating);
  scroll::wheel(w, WheelCode::None, WheelCode::Ended);
  EXPECT_EQ(phases(), (std::vector<ScrollPhase>{kTracking, kDecelerating, kIdle}));
}

TEST_F(ScrollTest, PagingRestsAtMostOnePageFromWhereTheGestureBegan) {
  props::ScrollProps p;
  p.report_phases = true;
  p.snap = props::ScrollSnap(props::ScrollSnap::Paging{});
  const View view = shown(p, 4000);
  GtkWidget* w = widget(view);
  using scroll::WheelCode;
  scroll::settle_clip_at(w, 0, 400);  // page 2
  scroll::wheel(w, WheelCode::Began, WheelCode::None);
  scroll::settle_clip_at(w, 0, 1150);  // a fast flick far past the next page
  scroll::wheel(w, WheelCode::Ended, WheelCode::None);
  scroll::wheel(w, WheelCode::None, WheelCode::Ended);
  EXPECT_EQ(scroll::phase(w), kDecelerating);
  ASSERT_TRUE(pump_until([&] { return scroll::phase(w) == kIdle; }));
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 600}));
  EXPECT_EQ(phases(), (std::vector<ScrollPhase>{kTracking, kDecelerating, kIdle}));
}

TEST_F(ScrollTest, IntervalsThatAreNotPositiveAndFiniteNeverSnap) {
  for (const double interval : {0.0, -1.0, kInf}) {
    props::ScrollProps p;
    p.snap = props::ScrollSnap(props::ScrollSnap::Interval{interval});
    const View view = shown(p);
    GtkWidget* w = widget(view);
    scroll::wheel(w, scroll::WheelCode::Began, scroll::WheelCode::None);
    scroll::settle_clip_at(w, 0, 333);
    scroll::wheel(w, scroll::WheelCode::None, scroll::WheelCode::Ended);
    EXPECT_EQ(scroll::phase(w), kIdle) << interval;
    EXPECT_FALSE(scroll::clip_animating(w)) << interval;
    EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 333})) << interval;
    toolkit.release(view);
  }
}

TEST_F(ScrollTest, ScrollToMovesTheLeastAndAnimatedScrollsCompleteOnce) {
  const View view = shown(props::ScrollProps{});
  GtkWidget* w = widget(view);
  scroll::settle_clip_at(w, 0, 100);
  toolkit.scroll_to(view, {{0, 150}, {50, 50}}, false);  // already visible
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 100}));
  toolkit.scroll_to(view, {{0, 350}, {50, 50}}, false);  // below: its bottom edge shows
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 200}));
  toolkit.scroll_to(view, {{0, 100}, {50, 500}}, false);  // taller: the viewport stays inside
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 200}));
  toolkit.scroll_to(view, {{0, 500}, {50, 500}}, false);
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 500}));

  // Animated on the frame clock; the completion runs once.
  int completed = 0;
  scroll::scroll_clip_to(
      w, true, [&] { ++completed; }, 0, 5000);
  EXPECT_TRUE(scroll::clip_animating(w));
  ASSERT_TRUE(pump_until([&] { return completed > 0; }));
  EXPECT_EQ(toolkit.scroll_offset(view), (Point{0, 800}));  // constrained to the document
  pump_past(50);
  EXPECT_EQ(completed, 1);

  // A settle replaces a running scroll where it stands; the replaced completion still runs.
  int second = 0;
  scroll::scroll_clip_to(
      w, true, [&] { ++second; }, 0, 0);
  scroll::stop_clip_animation(w);
  EXPECT_FALSE(scroll::clip_animating(w));
  EXPECT_EQ(second, 1);
  const Point stopped = toolkit.scroll_offset(view);
  pump_past(300);
  EXPECT_EQ(toolkit.scroll_offset(view), stopped);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
