// Splits and inspectors in a shown window: the divider's first placement, the user's drags and
// their limits, patches, panes reporting their size, and the inspector's column.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <limits>

#include "panes_internal.hpp"
#include "support.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_geometry::Rect;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;

constexpr NodeId kSplit{50};

// Drives real GtkPaned widgets through the toolkit and reads results from two places: the split's
// own state, and the events the toolkit sent. GTK works from the main loop, so tests pump before
// they read a position or a size that depends on layout.
class SplitTest : public ShownWindowTest {
 protected:
  // A split of node 50 framed in a shown window and laid out.
  View shown(const vesk_spec::AnyRecord& record, Rect frame) {
    // The window is opened once per test; a second call adds its split to the same content.
    if (!opened) content = open();
    opened = true;
    View view = toolkit.realize("vesk.split", record, kSplit);
    toolkit.insert(content, view, 0);
    toolkit.set_frame(view, frame, std::nullopt);
    // A width above zero shows that GTK has allocated the paned. The pump after it lets work
    // queued by that layout, such as the divider's placement, run before the test looks.
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_width(paned(view)) > 0; }));
    pump();
    return view;
  }

  // The state belongs to the widget, so the reference is good only while the view lives. The
  // pointer is dereferenced unchecked: pass only views realized as "vesk.split".
  static panes::SplitState& split(const View& view) { return *panes::split_state(widget(view)); }
  static GtkWidget* paned(const View& view) { return split(view).paned; }
  static int position(const View& view) { return gtk_paned_get_position(GTK_PANED(paned(view))); }

  // The user moves the divider (GTK reports a drag the same way).
  void drag_to(const View& view, int at) {
    gtk_paned_set_position(GTK_PANED(paned(view)), at);
    // The limits and the report are a reaction to the move, so the loop runs before anything is
    // read.
    pump();
  }

  // Gives the shares reported for node 50 since the test began, oldest first. Comparing the whole
  // list also proves that no extra report came in between.
  std::vector<double> reported() const {
    std::vector<double> values;
    for (const auto& [node, event] : events) {
      if (const auto* value = std::get_if<ev::ValueChanged>(&event); value && node == kSplit) {
        values.push_back(value->value);
      }
    }
    return values;
  }

  // Later events overwrite earlier ones, so this is the node's newest size, or nullopt if it never
  // reported one.
  std::optional<vesk_geometry::Size> last_size(NodeId node) const {
    std::optional<vesk_geometry::Size> size;
    for (const auto& [to, event] : events) {
      if (const auto* resized = std::get_if<ev::Resized>(&event); resized && to == node) {
        size = resized->size;
      }
    }
    return size;
  }

  View content;
  // A test that calls open() itself sets this too, so that shown() does not open again.
  bool opened = false;
};

// Realizes each record without showing it. A NaN fraction falls back to 0.5 and a NaN minimum to
// 0, while a record of another type gives 0.5, 80 and side by side.
TEST_F(SplitTest, PropsClampTheFractionAndOtherRecordsGiveTheDefaults) {
  struct Case {
    vesk_spec::AnyRecord record;
    double fraction, min_size;
    props::SplitAxis axis;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {props::SplitProps{1.7, 20, props::SplitAxis::Stacked}, 1, 20, props::SplitAxis::Stacked},
      {props::SplitProps{-0.2, 20, props::SplitAxis::SideBySide}, 0, 20,
       props::SplitAxis::SideBySide},
      {props::SplitProps{nan, nan, props::SplitAxis::SideBySide}, 0.5, 0,
       props::SplitAxis::SideBySide},
      {props::ButtonProps{}, 0.5, 80, props::SplitAxis::SideBySide},
  };
  for (const Case& c : cases) {
    const View view = toolkit.realize("vesk.split", c.record, kSplit);
    panes::SplitState& s = split(view);
    EXPECT_EQ(s.track.fraction, c.fraction);
    EXPECT_EQ(s.track.min_size, c.min_size);
    EXPECT_EQ(s.axis, c.axis);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(s.paned)),
              c.axis == props::SplitAxis::Stacked ? GTK_ORIENTATION_VERTICAL
                                                  : GTK_ORIENTATION_HORIZONTAL);
    // Each round realizes node 50 anew, so its view is released before the next one.
    toolkit.release(view);
  }
}

TEST_F(SplitTest, TheFirstLayoutPlacesTheDividerQuietlyAndDragsReportTheShare) {
  const View view =
      shown(props::SplitProps{0.25, 0, props::SplitAxis::SideBySide}, {{0, 0}, {801, 300}});
  // The positions below rest on a divider one unit thick: 801 - 1 leaves 800 to share, and 0.25 of
  // that is 200.
  ASSERT_EQ(panes::handle_thickness(paned(view)), 1);
  EXPECT_TRUE(split(view).track.placed);
  EXPECT_EQ(position(view), 200);
  EXPECT_TRUE(reported().empty());

  drag_to(view, 400);
  EXPECT_EQ(reported(), std::vector<double>{0.5});
  EXPECT_EQ(split(view).track.fraction, 0.5);

  // A new length keeps the share and reports nothing; the layout frames the split at once.
  toolkit.set_frame(view, {{0, 0}, {1001, 300}}, std::nullopt);
  // The usable length is now 1000, so the kept share of 0.5 moves the divider to 500. That move is
  // the back end's own, and the list of reports stays as it was.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(paned(view)) == 1001; }));
  pump();
  EXPECT_EQ(position(view), 500);
  EXPECT_EQ(reported(), std::vector<double>{0.5});

  // Moving the divider to where it is reports nothing.
  drag_to(view, 500);
  EXPECT_EQ(reported(), std::vector<double>{0.5});
}

// The usable length is 500, so positions run from 80 to 500 - 80 = 420.
TEST_F(SplitTest, DragsStayWithinTheMinimumOfEitherPane) {
  const View view =
      shown(props::SplitProps{0.5, 80, props::SplitAxis::SideBySide}, {{0, 0}, {501, 200}});
  EXPECT_EQ(position(view), 250);
  drag_to(view, 10);
  EXPECT_EQ(position(view), 80);
  drag_to(view, 480);
  EXPECT_EQ(position(view), 420);
  // Shares are reported after the limit is applied: 80 / 500 = 0.16 and 420 / 500 = 0.84. The raw
  // 10 / 500 = 0.02 never appears in the list.
  EXPECT_EQ(reported(), (std::vector<double>{0.16, 0.84}));
}

TEST_F(SplitTest, PatchesWaitForTheFirstLayoutThenApplyAtOnce) {
  content = open();
  opened = true;
  const View view = toolkit.realize(
      "vesk.split", props::SplitProps{0.5, 0, props::SplitAxis::SideBySide}, kSplit);
  toolkit.update(view, "vesk.split", props::SplitPatch(props::SplitPatch::Fraction{0.75}),
                 std::nullopt);
  // The patch changes the stored share at once, but without a length there is no position to set
  // yet.
  EXPECT_FALSE(split(view).track.placed);
  EXPECT_EQ(split(view).track.fraction, 0.75);

  toolkit.insert(content, view, 0);
  toolkit.set_frame(view, {{0, 0}, {401, 301}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return split(view).track.placed; }));
  pump();
  // 0.75 of the usable 400. The original 0.5 would have given 200.
  EXPECT_EQ(position(view), 300);

  toolkit.update(view, "vesk.split", props::SplitPatch(props::SplitPatch::Fraction{1.5}),
                 std::nullopt);
  // 1.5 is clamped to 1, the whole 400. No pump comes before this check: once placed, a split
  // moves its divider within the update call.
  EXPECT_EQ(position(view), 400);
  toolkit.update(view, "vesk.split",
                 props::SplitPatch(props::SplitPatch::Axis{props::SplitAxis::Stacked}),
                 std::nullopt);
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned(view))), GTK_ORIENTATION_VERTICAL);
  // Turning the axis makes the height the length that counts, 301 - 1 = 300, and the share of 1
  // fills it. The position follows only after the loop has run, unlike the orientation.
  pump();
  EXPECT_EQ(position(view), 300);
  // A patch of another type changes nothing.
  toolkit.update(view, "vesk.split", props::ButtonProps{}, std::nullopt);
  pump();
  EXPECT_EQ(position(view), 300);
  EXPECT_TRUE(reported().empty());
}

TEST_F(SplitTest, PanesGoToTheirSideFillItAndReportTheirSize) {
  const View view =
      shown(props::SplitProps{0.25, 0, props::SplitAxis::SideBySide}, {{0, 0}, {801, 300}});
  const View first = toolkit.realize("vesk.split_pane", props::SplitPaneProps{false}, NodeId(51));
  const View second = toolkit.realize("vesk.split_pane", props::SplitPaneProps{true}, NodeId(52));
  const View stray = toolkit.realize("vesk.split_pane", props::ButtonProps{}, NodeId(53));
  // The second pane goes in first, at index 0, to show that the side comes from the pane's props
  // and not from the insertion order.
  toolkit.insert(view, second, 0);
  toolkit.insert(view, first, 1);
  EXPECT_EQ(gtk_widget_get_parent(widget(first)), split(view).first);
  EXPECT_EQ(gtk_widget_get_parent(widget(second)), split(view).second);
  // Layout frames are ignored: the pane fills its side.
  toolkit.set_frame(first, {{5, 5}, {10, 10}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return last_size(NodeId(52)).has_value(); }));
  pump();
  // The handle takes 1 of 801: 200 for the first side and 600 for the second, both at the full
  // height of 300.
  EXPECT_EQ(last_size(NodeId(51)), (vesk_geometry::Size{200, 300}));
  EXPECT_EQ(last_size(NodeId(52)), (vesk_geometry::Size{600, 300}));

  drag_to(view, 400);
  // Both panes have reported a size by now, so the optional holds a value and can be read
  // directly.
  ASSERT_TRUE(pump_until([&] { return last_size(NodeId(51))->width == 400; }));
  EXPECT_EQ(last_size(NodeId(52)), (vesk_geometry::Size{400, 300}));

  toolkit.insert(view, stray, 2);
  // A pane realized from another record type lands on the first side, beside the pane already
  // there.
  EXPECT_EQ(gtk_widget_get_parent(widget(stray)), split(view).first);
  toolkit.remove(view, stray);
  EXPECT_EQ(gtk_widget_get_parent(widget(stray)), nullptr);
}

// Starts from a record of another type to read the defaults: 280 wide, hidden and trailing. Then
// the column is shown and hidden again by patches.
TEST_F(SplitTest, AnInspectorShowsItsFixedColumnOnTheTrailingSideWhenAsked) {
  content = open();
  const View view = toolkit.realize("vesk.inspector", props::ButtonProps{}, NodeId(60));
  panes::InspectorState& s = *panes::inspector_state(widget(view));
  EXPECT_EQ(s.width, 280);
  EXPECT_FALSE(s.shown);
  EXPECT_FALSE(s.leading);
  EXPECT_TRUE(gtk_widget_has_css_class(s.inspector, "background"));
  const View main =
      toolkit.realize("vesk.inspector_pane", props::InspectorPaneProps{false}, NodeId(61));
  const View side =
      toolkit.realize("vesk.inspector_pane", props::InspectorPaneProps{true}, NodeId(62));
  toolkit.insert(view, main, 0);
  toolkit.insert(view, side, 1);
  EXPECT_EQ(gtk_widget_get_parent(widget(main)), s.main);
  EXPECT_EQ(gtk_widget_get_parent(widget(side)), s.inspector);
  toolkit.insert(content, view, 0);
  toolkit.set_frame(view, {{0, 0}, {800, 400}}, std::nullopt);
  // The inspector is hidden, so the main pane gets the full 800 and only node 61 is waited for.
  ASSERT_TRUE(pump_until([&] { return last_size(NodeId(61)).has_value(); }));
  EXPECT_EQ(last_size(NodeId(61)), (vesk_geometry::Size{800, 400}));
  EXPECT_FALSE(gtk_widget_get_visible(s.inspector));

  toolkit.update(view, "vesk.inspector", props::InspectorPatch{true}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return last_size(NodeId(62)).has_value(); }));
  pump();
  // The separator's width is measured instead of assumed, because it is taken from the main pane
  // and not from the column's 280.
  const double line = gtk_widget_get_width(s.separator);
  EXPECT_EQ(last_size(NodeId(62)), (vesk_geometry::Size{280, 400}));
  EXPECT_EQ(last_size(NodeId(61)), (vesk_geometry::Size{800 - 280 - line, 400}));
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  ASSERT_TRUE(gtk_widget_compute_point(s.inspector, widget(view), &origin, &at));
  // The column's left edge, in the view's coordinates, is 800 - 280 = 520, which puts it at the
  // right end.
  EXPECT_EQ(at.x, 520);

  toolkit.update(view, "vesk.inspector", props::InspectorPatch{false}, std::nullopt);
  // The newest size was the narrower one, so a width of 800 can only come from a layout after the
  // hiding.
  ASSERT_TRUE(pump_until([&] { return last_size(NodeId(61))->width == 800; }));
  EXPECT_FALSE(gtk_widget_get_visible(s.inspector));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
