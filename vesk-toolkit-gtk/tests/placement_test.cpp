// What automation reads of where a view shows: its frame in the parent as laid out, whether it is
// shown, and that the record was filled at all.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;

class PlacementTest : public ShownWindowTest {
 protected:
  // Containers for the nodes given, each inside the one before it, the first inside `parent`.
  std::vector<View> nested(const View& parent, std::initializer_list<std::uint64_t> nodes) {
    std::vector<View> views;
    for (const std::uint64_t node : nodes) {
      const View view =
          toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, NodeId(node));
      toolkit.insert(views.empty() ? parent : views.back(), view, 0);
      views.push_back(view);
    }
    return views;
  }
};

TEST_F(PlacementTest, FramesAndVisibilityAreReadFromTheLayout) {
  const View content = open();
  const std::vector<View> views = nested(content, {11, 12});
  const View& outer = views[0];
  const View& inner = views[1];
  toolkit.set_frame(outer, {{10, 20}, {100, 50}}, std::nullopt);
  toolkit.set_frame(inner, {{5, 6}, {30, 40}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(inner)) == 30; }));

  const vesk_spec::NativeState read = toolkit.read_native(inner);
  EXPECT_TRUE(read.reported);
  EXPECT_EQ(read.visible, true);
  EXPECT_EQ(read.frame, (vesk_geometry::Rect{{5, 6}, {30, 40}}));
  EXPECT_EQ(toolkit.read_native(outer).frame, (vesk_geometry::Rect{{10, 20}, {100, 50}}));

  // A hidden ancestor hides the view.
  gtk_widget_set_visible(widget(outer), FALSE);
  EXPECT_EQ(toolkit.read_native(inner).visible, false);

  // Out of the window: reported, not shown, no frame.
  const View loose =
      toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, NodeId(13));
  const vesk_spec::NativeState alone = toolkit.read_native(loose);
  EXPECT_TRUE(alone.reported);
  EXPECT_EQ(alone.visible, false);
  EXPECT_EQ(alone.frame, std::nullopt);
  toolkit.release(loose);
}

// A frame set while GTK allocates another part of the window (here from a drawing area's resize,
// as the framework does from a list cell bound during the allocation) lands at once, and
// the frames set after it land too: GTK alone would drop the ask and keep the view at its old size.
TEST_F(PlacementTest, AFrameSetWhileGtkAllocatesElsewhereLands) {
  const View content = open();
  const std::vector<View> views = nested(content, {11, 12, 13});
  const View& outer = views[0];
  const View& holder = views[1];
  const View& inner = views[2];
  toolkit.set_frame(outer, {{0, 0}, {300, 300}}, std::nullopt);
  toolkit.set_frame(holder, {{0, 0}, {200, 200}}, std::nullopt);
  toolkit.set_frame(inner, {{0, 0}, {40, 43}}, std::nullopt);
  // Allocated after the holder, in the same pass of its parent.
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_parent(area, widget(outer));
  set_child_frame(area, {{0, 210}, {50, 20}});
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_height(widget(inner)) == 43 && gtk_widget_get_width(area) == 50;
  }));

  struct Asked {
    GtkToolkit* toolkit;
    const View* inner;
    double height;
  } asked{&toolkit, &inner, 95};
  const gulong handler = g_signal_connect(
      area, "resize", G_CALLBACK(+[](GtkDrawingArea*, int, int, gpointer data) {
        const auto* a = static_cast<const Asked*>(data);
        a->toolkit->set_frame(*a->inner, {{0, 0}, {40, a->height}}, std::nullopt);
      }),
      &asked);
  set_child_frame(area, {{0, 210}, {60, 20}});
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_height(widget(inner)) == 95; }))
      << "the view kept " << gtk_widget_get_height(widget(inner));
  EXPECT_TRUE(painted(widget(inner)));
  EXPECT_EQ(gtk_widget_get_height(widget(inner)), 95);
  g_signal_handler_disconnect(area, handler);
  // Asked again later, outside any allocation.
  toolkit.set_frame(inner, {{0, 0}, {40, 120}}, std::nullopt);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_height(widget(inner)) == 120; }))
      << "the view kept " << gtk_widget_get_height(widget(inner));
  gtk_widget_unparent(area);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
