// Views in a shown window: the container box places children at their frames, keeps their order,
// draws its surface, and children of a scroll view stay in its document.
#include "support.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

// Builds small widget trees through the toolkit's calls and checks the GTK side: parents, sibling
// order, bounds and drawn pixels. A test opens a window, realizes views, inserts them and gives
// them frames. Layout happens later in the main loop, so tests that measure or render first wait
// for a widget to reach its expected width.
class ViewsTest : public ShownWindowTest {
 protected:
  View container(std::uint64_t node, props::ContainerProps container_props = {}) {
    return toolkit.realize("vesk.container", container_props, NodeId(node));
  }

  // Lists direct children in GTK's sibling order, the order that moves must change.
  static std::vector<GtkWidget*> children_of(GtkWidget* parent) {
    std::vector<GtkWidget*> list;
    for (GtkWidget* child = gtk_widget_get_first_child(parent); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      list.push_back(child);
    }
    return list;
  }

  // The result is in the parent's coordinates. If GTK can't relate the two widgets, the
  // expectation fails but the test goes on with an empty rectangle.
  static graphene_rect_t bounds_in(GtkWidget* child, GtkWidget* parent) {
    graphene_rect_t bounds{};
    EXPECT_TRUE(gtk_widget_compute_bounds(child, parent, &bounds));
    return bounds;
  }
};

TEST_F(ViewsTest, ChildrenSitAtTheirFramesAndMoveKeepsTheNewOrder) {
  const View content = open();
  const View a = container(11), b = container(12), c = container(13);
  for (const View* child : {&a, &b, &c}) toolkit.insert(content, *child, 0);
  toolkit.set_frame(a, {{10, 20}, {100, 50}}, std::nullopt);
  toolkit.set_frame(b, {{0, 0}, {30, 30}}, std::nullopt);
  toolkit.set_frame(c, {{200, 300}, {40, 60}}, std::nullopt);
  // The frames take effect at the next layout, so bounds read before this wait could still be the
  // old ones. The view given its frame last is the one watched.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(c)) == 40; }));
  const graphene_rect_t at = bounds_in(widget(a), widget(content));
  EXPECT_FLOAT_EQ(at.origin.x, 10);
  EXPECT_FLOAT_EQ(at.origin.y, 20);
  EXPECT_FLOAT_EQ(at.size.width, 100);
  EXPECT_FLOAT_EQ(at.size.height, 50);
  const graphene_rect_t ct = bounds_in(widget(c), widget(content));
  EXPECT_FLOAT_EQ(ct.origin.x, 200);
  EXPECT_FLOAT_EQ(ct.origin.y, 300);

  // The tree moves each child in the new order: C, A, B.
  for (const View* child : {&c, &a, &b}) toolkit.move_child(content, *child, 0);
  // Every move passed index 0, yet the result follows the order of the calls; taken as a position,
  // 0 would have given B, A, C. A caller therefore has to move all the children, in their final
  // order.
  EXPECT_EQ(children_of(widget(content)),
            (std::vector<GtkWidget*>{widget(c), widget(a), widget(b)}));

  toolkit.remove(content, b);
  // Removing only detaches the widget: the view still resolves to it until release.
  EXPECT_EQ(gtk_widget_get_parent(widget(b)), nullptr);
  toolkit.release(b);
}

TEST_F(ViewsTest, AMovedChildOfAScrollViewStaysInItsDocument) {
  const View content = open();
  GtkWidget* scroller = gtk_scrolled_window_new();
  // The type is looked up by its registered name, which works only once something has registered
  // it.
  GtkWidget* document = GTK_WIDGET(g_object_new(g_type_from_name("VeskBox"), nullptr));
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), document);
  const View scroll = toolkit.adopt(scroller);
  toolkit.insert(content, scroll, 0);
  toolkit.set_frame(scroll, {{0, 0}, {200, 200}}, std::nullopt);
  const View a = container(21), b = container(22);
  toolkit.insert(scroll, a, 0);
  toolkit.insert(scroll, b, 1);
  // Inserting into the adopted scroll view must reach through to the document, not make the child
  // a direct child of the scroller.
  ASSERT_EQ(gtk_widget_get_parent(widget(a)), document);
  toolkit.move_child(scroll, b, 0);
  toolkit.move_child(scroll, a, 1);
  EXPECT_EQ(children_of(document), (std::vector<GtkWidget*>{widget(b), widget(a)}));
  EXPECT_EQ(gtk_widget_get_parent(widget(a)), document);
}

TEST_F(ViewsTest, UnknownKindsShowTheirNameAndReleasingAWindowsContentClosesIt) {
  const View content = open();
  const View unknown = toolkit.realize("vesk.mystery", std::any(), NodeId(30));
  ASSERT_TRUE(GTK_IS_LABEL(widget(unknown)));
  // The label shows the kind's name between the angle brackets U+27E8 and U+27E9.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(unknown))), "\u27e8vesk.mystery\u27e9");

  auto* window = static_cast<GtkWidget*>(window_of(content));
  ASSERT_NE(window, nullptr);
  // This extra reference keeps the window object alive past the release, so that its visibility
  // can still be read below.
  g_object_ref(window);
  toolkit.release(content);
  EXPECT_EQ(window_of(content), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(window));
  g_object_unref(window);
}

// The surface as drawn: a red box 40 × 40 with radius 10 on the top corners only, and a border.
TEST_F(ViewsTest, SurfaceRoundsOnlyTheMaskedCornersAndDrawsItsBorder) {
  const View content = open();
  props::ContainerProps red;
  red.background = vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{1, 0, 0, 1}));
  red.corner_radius = 10;
  // The corners are given as edges, and a corner is rounded only when both of its edges are in the
  // set. The bottom-left one has Leading but not Bottom, so it stays square.
  red.corners = vesk_spec::Edges::of(vesk_spec::Edges::Top | vesk_spec::Edges::Leading |
                                     vesk_spec::Edges::Trailing);
  const View box = container(40, red);
  toolkit.insert(content, box, 0);
  toolkit.set_frame(box, {{0, 0}, {40, 40}}, std::nullopt);

  props::ContainerProps framed;
  framed.background = vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{1, 1, 1, 1}));
  // The border is blue over a white background, so any gap in it would show up as white.
  framed.border = props::Border{vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 1, 1}), 8};
  framed.corner_radius = 20;
  const View thin = container(41, framed);
  toolkit.insert(content, thin, 1);
  toolkit.set_frame(thin, {{0, 100}, {30, 10}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(thin)) == 30; }));

  const auto image = testing::render(widget(box));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 40);
  // Pixels read as red, green, blue, alpha from the highest byte down, so the masks with 0xff
  // below test alpha alone.
  EXPECT_EQ(image->at(20, 20), 0xff0000ffu);
  // The centre of this pixel is about 13.4 from the arc's centre at (10, 10), beyond the radius of
  // 10, so nothing is drawn there.
  EXPECT_EQ(image->at(0, 0) & 0xff, 0u) << "the top-left corner is rounded off";
  EXPECT_EQ(image->at(39, 0) & 0xff, 0u) << "the top-right corner is rounded off";
  EXPECT_EQ(image->at(0, 39), 0xff0000ffu) << "the bottom corners stay square";
  EXPECT_EQ(image->at(39, 39), 0xff0000ffu);

  // Radius 20 on 30 × 10 rounds by 5; a border of 8 draws 5 wide and so covers the box.
  const auto bar = testing::render(widget(thin));
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->at(0, 0) & 0xff, 0u);
  EXPECT_EQ(bar->at(15, 1), 0x0000ffffu);
  // The centre of row 5 is 4.5 from the bottom edge, just inside the 5-wide border, so no white is
  // left in the middle.
  EXPECT_EQ(bar->at(15, 5), 0x0000ffffu);
}

TEST_F(ViewsTest, AContainerPatchReplacesTheBackground) {
  const View content = open();
  const View box = container(50);
  toolkit.insert(content, box, 0);
  toolkit.set_frame(box, {{0, 0}, {20, 20}}, std::nullopt);
  // The box was made with default properties, so the green can only come from this patch.
  toolkit.update(box, "vesk.container",
                 props::ContainerPatch(props::ContainerPatch::Background{
                     vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{0, 1, 0, 1}))}),
                 std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(box)) == 20; }));
  const auto image = testing::render(widget(box));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->at(10, 10), 0x00ff00ffu);
  // A patch of another kind's type is ignored.
  toolkit.update(box, "vesk.container", props::ContainerProps{}, std::nullopt);
  // Rendered afresh, since the earlier image was taken before the second update.
  EXPECT_EQ(testing::render(widget(box))->at(10, 10), 0x00ff00ffu);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
