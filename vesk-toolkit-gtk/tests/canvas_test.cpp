// Canvases: the list drawn through the engine with registry bitmaps, rotation steps, composed
// and committed text, scrolling, canvas fonts warned about once per family, and fill image
// views cropping their image.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <vesk_log/capture.hpp>

#include "canvas_internal.hpp"
#include "support.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/keys.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/text_metrics.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_geometry::Color;
using vesk_spec::DrawOp;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;

// PNG bytes of a picture made of vertical bands: (width, colour) from the left.
std::vector<std::uint8_t> bands(int height, const std::vector<std::pair<int, Color>>& parts) {
  // The bands sit side by side, so the picture is as wide as their widths together: 50, 100 and 50
  // make 200 pixels.
  int width = 0;
  for (const auto& part : parts) width += part.first;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  // A row may be padded beyond width * 4 bytes, so each row's start is found by the stride and not
  // by the width.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    for (const auto& [w, c] : parts) {
      // x runs on from band to band and starts again at 0 only with a new row; i merely counts the
      // pixels of the current band.
      for (int i = 0; i < w; ++i, ++x) {
        guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
        // Channels run from 0 to 1 and are truncated to a byte, which is exact for the 0 and 1
        // used here. The colour's own alpha is ignored: each pixel is opaque.
        p[0] = static_cast<guchar>(c.r * 255);
        p[1] = static_cast<guchar>(c.g * 255);
        p[2] = static_cast<guchar>(c.b * 255);
        p[3] = 255;
      }
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  // The encoder allocates the buffer, so its bytes are copied into the vector before g_free
  // releases it.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Adds to the shown-window fixture a canvas placed in a parent and a typed view of the events
// recorded so far.
class CanvasTest : public ShownWindowTest {
 protected:
  // The frame set here reaches the widget only with a later layout, so tests that render first
  // pump until the width matches.
  View canvas_in(const View& parent, NodeId node, vesk_geometry::Rect frame) {
    const View canvas = toolkit.realize("vesk.canvas", props::CanvasProps{}, node);
    toolkit.insert(parent, canvas, 0);
    toolkit.set_frame(canvas, frame, std::nullopt);
    return canvas;
  }

  // Copies the recorded events of type E in the order they arrived. The node each was sent to is
  // dropped; a test that checks the target reads `events` itself.
  template <typename E>
  std::vector<E> events_of() const {
    std::vector<E> out;
    for (const auto& [node, event] : events) {
      if (const auto* e = std::get_if<E>(&event)) out.push_back(*e);
    }
    return out;
  }
};

TEST_F(CanvasTest, TheListIsDrawnWithBitmapsOfTheRegistry) {
  const View content = open();
  // Image 5 is a 2 × 2 green picture; the Image operation below names it by that number and
  // stretches it to 20 × 20.
  toolkit.decode_image(1, 5, bands(2, {{2, Color{0, 1, 0, 1}}}));
  const View canvas = canvas_in(content, NodeId(3), {{0, 0}, {40, 40}});
  GtkWidget* area = widget(canvas);
  ASSERT_TRUE(GTK_IS_DRAWING_AREA(area));
  EXPECT_FALSE(gtk_widget_get_can_target(area)) << "clicks pass through an idle canvas";
  const std::vector<DrawOp> ops{
      DrawOp::Fill{vesk_spec::Shape::Rect{{{0, 0}, {20, 20}}},
                   vesk_spec::Paint(vesk_spec::ink::Ink(Color{1, 0, 0, 1}))},
      DrawOp::Image{std::nullopt, 5, {{20, 20}, {20, 20}}, 1.0},
  };
  toolkit.replay(canvas, ops, 40, 40);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(area) == 40; }));
  const auto image = testing::render(area);
  ASSERT_TRUE(image.has_value());
  // Pixels read as 0xRRGGBBAA. (5, 5) lies in the red square and (30, 30) in the image; (30, 5) is
  // covered by neither, so just its alpha is checked.
  EXPECT_EQ(image->at(5, 5), 0xff0000ffu);
  EXPECT_EQ(image->at(30, 30), 0x00ff00ffu);
  EXPECT_EQ(image->at(30, 5) & 0xffu, 0u);
}

TEST_F(CanvasTest, RotationStepsAddUpClockwiseUntilTheGestureEnds) {
  const View canvas = toolkit.realize("vesk.canvas", props::CanvasProps{}, NodeId(3));
  // The gesture belongs to node 9 while the canvas is node 3: the event has to go to the node that
  // registered, as checked below.
  toolkit.enable_gesture(canvas, NodeId(9), vesk_spec::GestureKind::Rotate);
  constexpr double kDegree = std::numbers::pi / 180;
  canvas_rotate(widget(canvas), 10 * kDegree, vesk_spec::GesturePhase::Began, {5, 6});
  canvas_rotate(widget(canvas), 5 * kDegree, vesk_spec::GesturePhase::Changed, {5, 6});
  canvas_rotate(widget(canvas), 5 * kDegree, vesk_spec::GesturePhase::Ended, {5, 6});
  // A step without a gesture under way reports only itself.
  canvas_rotate(widget(canvas), 3 * kDegree, vesk_spec::GesturePhase::Changed, {5, 6});
  const auto turns = events_of<ev::Rotate>();
  ASSERT_EQ(turns.size(), 4u);
  // The steps of 10, 5 and 5 degrees are reported as running totals of 10, 15 and 20: π/18, π/12
  // and π/9. The end clears the total, so the last step of 3 degrees is π/60 and not 23 degrees.
  const double expected[] = {std::numbers::pi / 18, std::numbers::pi / 12, std::numbers::pi / 9,
                             std::numbers::pi / 60};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(turns[i].angle, expected[i], 1e-12) << i;
  EXPECT_EQ(turns[0].phase, vesk_spec::GesturePhase::Began);
  EXPECT_EQ(turns[1].phase, vesk_spec::GesturePhase::Changed);
  EXPECT_EQ(turns[2].phase, vesk_spec::GesturePhase::Ended);
  EXPECT_EQ(turns[0].center, (vesk_geometry::Point{5, 6}));
  EXPECT_EQ(events.front().first, NodeId(9));

  // GTK's rotation gesture reports the angle turned so far; the canvas hands on the steps.
  events.clear();
  GtkGesture* gesture = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(widget(canvas));
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    // The list hands out a new reference with each item, released below. The gesture pointer stays
    // valid afterwards because the widget holds its controllers.
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_ROTATE(controller)) gesture = GTK_GESTURE(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  ASSERT_NE(gesture, nullptr);
  // The last argument is the turn since the gesture began. 10 and then 15 degrees must come out as
  // a total of 15; adding them up as if they were steps would give 25.
  g_signal_emit_by_name(gesture, "angle-changed", 0.0, 10 * kDegree);
  g_signal_emit_by_name(gesture, "angle-changed", 0.0, 15 * kDegree);
  g_signal_emit_by_name(gesture, "end", nullptr);
  const auto steps = events_of<ev::Rotate>();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_NEAR(steps[1].angle, std::numbers::pi / 12, 1e-12);
  EXPECT_EQ(steps[2].phase, vesk_spec::GesturePhase::Ended);
  // The end adds no turn of its own and repeats the total reached.
  EXPECT_NEAR(steps[2].angle, std::numbers::pi / 12, 1e-12);
}

TEST_F(CanvasTest, ComposedTextIsHeldUntilTheCommitSendsOneKeyEvent) {
  // The marks are kept by node id, not passed in the canvas's props. With them the canvas takes
  // focus and pointer, unlike the idle canvas of the first test.
  vesk_spec::keys::mark(NodeId(4));
  vesk_spec::keys::mark_text(NodeId(4));
  const View content = open();
  const View canvas = canvas_in(content, NodeId(4), {{0, 0}, {40, 40}});
  GtkWidget* area = widget(canvas);
  EXPECT_TRUE(gtk_widget_get_focusable(area));
  EXPECT_TRUE(gtk_widget_get_can_target(area));

  canvas_set_marked(area, "\u304b");
  EXPECT_TRUE(canvas_has_marked(area));
  // This character is three bytes in UTF-8 but one UTF-16 unit, so a length counted in bytes would
  // fail here.
  EXPECT_EQ(canvas_marked_length(area), 1u);
  EXPECT_TRUE(events_of<ev::Key>().empty()) << "nothing is sent while composing";
  canvas_insert_text(area, "\u304b");
  EXPECT_FALSE(canvas_has_marked(area));
  const auto keys = events_of<ev::Key>();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].event.text, std::optional<std::string>("\u304b"));
  // Committed text must carry the same key as typed_text gives for that text.
  EXPECT_EQ(keys[0].event.key, vesk_spec::KeyEvent::typed_text("\u304b", {}).key);

  // An emoji counts two UTF-16 units; an empty composition ends it; losing the focus discards
  // a composition and is reported.
  canvas_set_marked(area, "\U0001F600");
  // The character lies beyond U+FFFF and so needs a surrogate pair.
  EXPECT_EQ(canvas_marked_length(area), 2u);
  canvas_set_marked(area, "");
  EXPECT_FALSE(canvas_has_marked(area));
  canvas_set_marked(area, "\u304b");
  canvas_focus_changed(area, false);
  EXPECT_FALSE(canvas_has_marked(area));
  const auto focus = events_of<ev::FocusChanged>();
  ASSERT_FALSE(focus.empty());
  EXPECT_FALSE(focus.back().focused);
  // Still just the event of the first commit: neither the emptied composition nor the one dropped
  // with the focus sent its text.
  EXPECT_EQ(events_of<ev::Key>().size(), 1u);
}

TEST_F(CanvasTest, ScrollingReachesANodeRegisteredForPans) {
  const View canvas = toolkit.realize("vesk.canvas", props::CanvasProps{}, NodeId(3));
  toolkit.enable_gesture(canvas, NodeId(8), vesk_spec::GestureKind::Pan);
  EXPECT_TRUE(gtk_widget_get_can_target(widget(canvas)));
  GtkEventController* scroll = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(widget(canvas));
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_SCROLL(controller)) scroll = GTK_EVENT_CONTROLLER(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  ASSERT_NE(scroll, nullptr);
  // The "scroll" signal returns a boolean, which the emission stores through the pointer passed
  // last.
  gboolean handled = FALSE;
  g_signal_emit_by_name(scroll, "scroll-begin");
  // The deltas are written as doubles because variadic arguments are not converted to the type the
  // signal expects.
  g_signal_emit_by_name(scroll, "scroll", 2.0, -3.0, &handled);
  g_signal_emit_by_name(scroll, "scroll-end");
  EXPECT_TRUE(handled) << "an enclosing scroll view does not scroll";
  const auto pans = events_of<ev::Pan>();
  ASSERT_EQ(pans.size(), 3u);
  EXPECT_EQ(pans[0].phase, vesk_spec::GesturePhase::Began);
  // The delta is passed on with its sign and size unchanged.
  EXPECT_EQ(pans[1].delta, (vesk_geometry::Point{2, -3}));
  EXPECT_EQ(pans[1].phase, vesk_spec::GesturePhase::Changed);
  EXPECT_EQ(pans[2].phase, vesk_spec::GesturePhase::Ended);
}

TEST_F(CanvasTest, AnUnknownCanvasFamilyIsReportedOnceAndDrawnInTheInterfaceFont) {
  vesk_log::Capture capture;
  // A family first named in this run: the warning is once per family and process.
  static int runs = 0;
  // Gives "X1" on the first run and "X2" if the test is repeated in the same process, where "X1"
  // would no longer warn.
  const std::string family = "X" + std::to_string(++runs);
  const vesk_spec::CanvasFont unknown{.family = family};
  const auto with_x = toolkit.measure_text("Tarn", unknown, 14);
  // Measuring again, and drawing below, name the same family once more; neither may add a second
  // warning.
  toolkit.measure_text("Tarn", unknown, 14);
  const auto plain = toolkit.measure_text("Tarn", vesk_spec::CanvasFont{}, 14);
  ASSERT_TRUE(with_x && plain);
  // An equal advance shows that the unknown family was measured in the font an unnamed one gets.
  EXPECT_DOUBLE_EQ(with_x->advance, plain->advance);
  const View content = open();
  const View canvas = canvas_in(content, NodeId(3), {{0, 0}, {60, 20}});
  toolkit.replay(
      canvas, std::vector<DrawOp>{DrawOp::Text{"Tarn", unknown, {0, 0}, 14, Color{0, 0, 0, 1}, {}}},
      60, 20);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(canvas)) == 60; }));
  // Rendering makes the canvas draw its text, so it has to come before the captured warnings are
  // compared.
  ASSERT_TRUE(testing::render(widget(canvas)).has_value());
  // The whole list is compared, so a repeated or unrelated warning fails the test too.
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn),
            (std::vector<std::string>{"unknown font family \"" + family +
                                      "\" \u2014 drawing canvas text in the system font"}));
}

TEST_F(CanvasTest, AFillImageViewCoversItsFrameCroppingBothSides) {
  const View content = open();
  // 200 × 100: red 50, blue 100, green 50. In a 100 × 100 fill view only the blue shows.
  props::ImageProps p;
  p.source = vesk_spec::ImageSource(
      bands(100, {{50, Color{1, 0, 0, 1}}, {100, Color{0, 0, 1, 1}}, {50, Color{0, 1, 0, 1}}}));
  // Filling takes the larger of the scales 100/200 and 100/100, which is 1. The picture stays 200
  // wide, and the 100 pixels too many are cut evenly, 50 from each side.
  p.fit = props::ImageFit::Fill;
  const View image = toolkit.realize("vesk.image", p, NodeId(6));
  toolkit.insert(content, image, 0);
  toolkit.set_frame(image, {{0, 0}, {100, 100}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(image)) == 100; }));
  const auto shown = testing::render(widget(image));
  ASSERT_TRUE(shown.has_value());
  // The points near both edges tell cropping from squeezing: squeezed to 100 pixels, red would
  // cover x below 25 and green x from 75.
  for (const int x : {1, 50, 98}) EXPECT_EQ(shown->at(x, 50), 0x0000ffffu) << x;
}

}  // namespace
}  // namespace vesk_toolkit_gtk
