// What automation reads of where a view shows: its frame in the parent as laid out, whether it is
// shown, and that the record was filled at all.
#include "support.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;

class PlacementTest : public ShownWindowTest {};

TEST_F(PlacementTest, FramesAndVisibilityAreReadFromTheLayout) {
  const View content = open();
  const View outer =
      toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, NodeId(11));
  const View inner =
      toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, NodeId(12));
  toolkit.insert(content, outer, 0);
  toolkit.insert(outer, inner, 0);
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

}  // namespace
}  // namespace vesk_toolkit_gtk
