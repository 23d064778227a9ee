// What renderers of other libraries use, on a private X server: a producer placed in the
// link-time list serves its kind through the toolkit in a container view, and a window's header
// bar, work area and content height are reachable from outside.
#include "vesk_toolkit_gtk/renderers.hpp"
#include "support.hpp"
#include "vesk_spec/builtin.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;

// The renderer, its container view and the test's realize, update, measure and release calls share
// this one string, so the kind registered and the kind requested cannot drift apart.
constexpr std::string_view kOutsideKind = "vesk-test.outside";

// What the test renderer saw.
struct Calls {
  int updates = 0;
  int measures = 0;
  int releases = 0;
};
// The renderer's callbacks capture nothing, so they reach their counters through this
// function-local static, which is built on the first call and lives until the process ends.
Calls& calls() {
  static Calls seen;
  return seen;
}

GtkRenderer outside_renderer() {
  return GtkRenderer{
      kOutsideKind,
      [](GtkToolkit&, const vesk_spec::AnyRecord&, NodeId node) {
        return container_view(kOutsideKind, node);
      },
      [](GtkToolkit&, const View&, const vesk_spec::AnyRecord&) { ++calls().updates; },
      [](GtkToolkit&, const View&, const vesk_spec::SizeProposal& proposal) {
        ++calls().measures;
        // A missing dimension becomes 0 and a given one is echoed: a proposal of 300 by nothing
        // measures as 300 by 0, which the test checks.
        return vesk_geometry::Size{proposal.width.value_or(0), proposal.height.value_or(0)};
      },
      [](GtkToolkit&, const View&) { ++calls().releases; }};
}
// Registration happens here, outside any test body; the test then looks for this same function's
// address in the linked list.
VESK_GTK_RENDERER(outside_renderer);

using RenderersTest = ShownWindowTest;

TEST_F(RenderersTest, ALinkedProducerServesItsKindInAContainerView) {
  const std::vector<RendererProducer> linked = linked_renderers();
  EXPECT_NE(std::find(linked.begin(), linked.end(), &outside_renderer), linked.end());

  // The counters outlive a single test run, so they are zeroed before the exact counts below are
  // taken, for instance when the test is repeated in one process.
  calls() = {};
  const View view = toolkit.realize(kOutsideKind, {}, NodeId(11));
  GtkWidget* box = widget(view);
  ASSERT_NE(box, nullptr);
  const View label =
      toolkit.realize(vesk_spec::kind::kLabel, vesk_spec::props::LabelProps{}, NodeId(12));
  toolkit.insert(view, label, 0);
  EXPECT_EQ(gtk_widget_get_parent(widget(label)), box);
  // The renderer ignores the record it is given, so an arbitrary integer is enough to show that
  // the update callback runs.
  toolkit.update(view, kOutsideKind, vesk_spec::AnyRecord(1), std::nullopt);
  EXPECT_EQ(toolkit.measure(view, kOutsideKind, {300.0, std::nullopt}),
            (vesk_geometry::Size{300, 0}));
  toolkit.release_piece(kOutsideKind, view);
  EXPECT_EQ(calls().updates, 1);
  EXPECT_EQ(calls().measures, 1);
  EXPECT_EQ(calls().releases, 1);

  // Emitting hands the event to the sink.
  emit(NodeId(11), vesk_spec::Event(vesk_spec::Event::Custom{"x", "vesk-test:event", 0}));
  ASSERT_EQ(events_for(11).size(), 1u);
  EXPECT_EQ(std::get<vesk_spec::Event::Custom>(events_for(11).front()).text, "x");

  EXPECT_NE(item_image(vesk_spec::Icon(vesk_spec::Symbol::Settings)), nullptr);
  EXPECT_EQ(item_image(vesk_spec::Icon("no-such-image-anywhere")), nullptr);
}

TEST_F(RenderersTest, AFittedWindowTakesANewContentHeightWithItsTopEdgeKept) {
  vesk_spec::WindowOptions options;
  options.width = 400;
  options.height = 500;
  const View content = open(options, false, NodeId(7));
  void* window = window_of(content);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(header_bar_of(window), nullptr);
  EXPECT_TRUE(GTK_IS_HEADER_BAR(static_cast<GtkWidget*>(header_bar_of(window))));
  EXPECT_GT(header_height_of(window), 0);
  const std::optional<vesk_geometry::Rect> area = work_area_of_window(window);
  ASSERT_TRUE(area);
  EXPECT_GT(area->size.height, 0);

  // The preferences window is fitted (not resizable) before its content asks for a height.
  toolkit.fit_window(content, 400, 450);
  ASSERT_TRUE(pump_until([&] { return content_height_of(window) == 450.0; }))
      << *content_height_of(window);
  // The frame is optional, so it is awaited before the next statement dereferences it.
  ASSERT_TRUE(pump_until([&] {
    testing::pump();
    return toolkit.window_frame(content).has_value();
  }));
  // Read once the fitted height has arrived, so the loop compares against the settled position.
  const double top = toolkit.window_frame(content)->origin.y;
  // From 450 the content first shrinks to 260, then grows to 610, so the top edge is checked in
  // both directions.
  for (const double height : {260.0, 610.0}) {
    ASSERT_TRUE(set_content_height(window, height));
    // The request being accepted does not mean the new height is in place yet, hence the polling;
    // the streamed details are evaluated only on failure.
    EXPECT_TRUE(pump_until([&] { return content_height_of(window) == height; }))
        << height << ": " << *content_height_of(window) << " window "
        << gtk_widget_get_height(GTK_WIDGET(window)) << " bar " << header_height_of(window)
        << " resizable " << gtk_window_get_resizable(GTK_WINDOW(window)) << " default " << [&] {
             int w = 0, h = 0;
             gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
             return std::to_string(w) + "x" + std::to_string(h);
           }();
    EXPECT_EQ(gtk_widget_get_width(widget(content)), 400);
    EXPECT_EQ(toolkit.window_frame(content)->origin.y, top);
  }

  // A plain GTK window that the toolkit did not open gives null, empty and false instead of a
  // header bar, a height or a resize.
  GtkWidget* stranger = gtk_window_new();
  EXPECT_EQ(header_bar_of(stranger), nullptr);
  EXPECT_FALSE(content_height_of(stranger));
  EXPECT_FALSE(set_content_height(stranger, 300));
  // GTK keeps its own reference to a toplevel, so the window must be destroyed explicitly, after
  // the last query that uses it.
  gtk_window_destroy(GTK_WINDOW(stranger));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
