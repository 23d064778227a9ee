// Animated geometry, opacity and backgrounds, sampled at times the test sets: the first frame
// never animates, flights interpolate what layout gave, rotations keep whole turns, tiny changes
// start nothing, a zero duration with a delay holds the old value, and a change in flight starts
// from what is shown.
#include <cstdint>
#include <vector>

#include "backend.hpp"
#include "motion_internal.hpp"
#include "support.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_geometry::Rect;
using vesk_spec::AnimSpec;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

std::int64_t now_us = 1'000'000'000;

class MotionTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    ShownWindowTest::SetUp();
    motion::set_clock([] { return now_us; });
  }
  void TearDown() override { motion::set_clock(nullptr); }

  static AnimSpec linear(std::uint32_t ms, std::uint32_t delay = 0) {
    AnimSpec spec;
    spec.curve = vesk_spec::Curve::Linear{};
    spec.duration_ms = ms;
    spec.delay_ms = delay;
    return spec;
  }

  // A box shown in a window.
  View shown_box() {
    const View content = open();
    props::ContainerProps p;
    p.background = vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{1, 0, 0, 1}));
    const View box = toolkit.realize("vesk.container", p, NodeId(40));
    toolkit.insert(content, box, 0);
    toolkit.set_frame(box, {{0, 0}, {100, 100}}, linear(1000));
    EXPECT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(widget(box)); }));
    return box;
  }

  static void later(std::int64_t ms) { now_us += ms * 1000; }
};

TEST_F(MotionTest, TheFirstFrameIsPlacedAtOnceAndLaterOnesFlyThroughWhatIsShown) {
  const View box = shown_box();
  GtkWidget* w = widget(box);
  EXPECT_FALSE(motion::in_flight(w)) << "the first frame never animates";
  EXPECT_EQ(child_frame(w), (Rect{{0, 0}, {100, 100}}));

  toolkit.set_frame(box, {{100, 0}, {200, 100}}, linear(1000));
  EXPECT_TRUE(motion::in_flight(w));
  EXPECT_EQ(child_frame(w), (Rect{{0, 0}, {100, 100}})) << "the flight starts where it was";
  later(500);
  EXPECT_EQ(toolkit.read_displayed(box).frame, (Rect{{50, 0}, {150, 100}}));
  motion::advance(w);
  EXPECT_EQ(child_frame(w), (Rect{{50, 0}, {150, 100}}));

  // A new frame in flight starts from what is shown, with the full duration.
  toolkit.set_frame(box, {{0, 0}, {100, 100}}, linear(1000));
  later(500);
  EXPECT_EQ(toolkit.read_displayed(box).frame, (Rect{{25, 0}, {125, 100}}));
  later(500);
  motion::advance(w);
  EXPECT_FALSE(motion::in_flight(w));
  EXPECT_EQ(child_frame(w), (Rect{{0, 0}, {100, 100}}));

  // A change without animation ends a flight at once.
  toolkit.set_frame(box, {{100, 0}, {100, 100}}, linear(1000));
  toolkit.set_frame(box, {{10, 0}, {100, 100}}, std::nullopt);
  EXPECT_FALSE(motion::in_flight(w));
  EXPECT_EQ(child_frame(w), (Rect{{10, 0}, {100, 100}}));
}

TEST_F(MotionTest, RotationsKeepWholeTurnsAndTinyChangesStartNothing) {
  const View box = shown_box();
  GtkWidget* w = widget(box);
  vesk_geometry::Transform turned;
  turned.rotation = 360;
  toolkit.set_transform(box, turned, linear(1000), 0.5, 0.5);
  ASSERT_TRUE(motion::in_flight(w)) << "a whole turn is a change";
  later(250);
  EXPECT_DOUBLE_EQ(motion::shown_geometry(w)->second.rotation, 90);
  later(750);
  motion::advance(w);
  EXPECT_FALSE(motion::in_flight(w));

  toolkit.set_frame(box, {{0.005, 0}, {100, 100}}, linear(1000));
  EXPECT_FALSE(motion::in_flight(w)) << "0.005 points is no visible change";
  EXPECT_EQ(child_frame(w), (Rect{{0.005, 0}, {100, 100}}));

  struct Case {
    Rect to;
    vesk_geometry::Transform transform;
    bool moves;
  };
  vesk_geometry::Transform scaled;
  scaled.scale_x = 1.0002;  // 100 × 0.0002 = 0.02
  for (const Case& c :
       {Case{{{0, 0.01}, {100, 100}}, {}, false}, Case{{{0, 0.02}, {100, 100}}, {}, true},
        Case{{{0, 0}, {100, 100}}, scaled, true}}) {
    EXPECT_EQ(motion::change_between({{0, 0}, {100, 100}}, {}, c.to, c.transform) > 0.01, c.moves);
  }
}

TEST_F(MotionTest, AZeroDurationWithADelayHoldsTheOldValueForTheDelay) {
  const View box = shown_box();
  GtkWidget* w = widget(box);
  toolkit.set_frame(box, {{60, 0}, {100, 100}}, linear(0, 200));
  later(199);
  motion::advance(w);
  EXPECT_EQ(child_frame(w), (Rect{{0, 0}, {100, 100}}));
  later(1);
  motion::advance(w);
  EXPECT_EQ(child_frame(w), (Rect{{60, 0}, {100, 100}}));
  EXPECT_FALSE(motion::in_flight(w));

  // Without a delay a zero duration applies at once.
  toolkit.set_frame(box, {{0, 0}, {100, 100}}, linear(0));
  EXPECT_FALSE(motion::in_flight(w));
  EXPECT_EQ(child_frame(w), (Rect{{0, 0}, {100, 100}}));
}

TEST_F(MotionTest, OpacityAndBackgroundsFadeAndSettle) {
  const View box = shown_box();
  GtkWidget* w = widget(box);
  toolkit.set_opacity(box, linear(1000), 0);
  later(500);
  motion::advance(w);
  EXPECT_DOUBLE_EQ(toolkit.read_displayed(box).opacity, 0.5);
  toolkit.set_opacity(box, linear(1000), 0.5);
  EXPECT_FALSE(motion::in_flight(w)) << "the same opacity again ends the fade";

  toolkit.update(box, "vesk.container",
                 props::ContainerPatch(props::ContainerPatch::Background{
                     vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 1, 1}))}),
                 linear(1000));
  later(500);
  motion::advance(w);
  EXPECT_EQ(toolkit.read_displayed(box).background, (vesk_geometry::Color{0.5, 0, 0.5, 1}));
  later(500);
  motion::advance(w);
  EXPECT_EQ(toolkit.read_displayed(box).background, (vesk_geometry::Color{0, 0, 1, 1}));
  EXPECT_FALSE(motion::in_flight(w));
}

// Flights run on the frame clock of the window showing the view, without calls from the test:
// views of one window fly together, a view released in flight leaves the others flying, a view
// moved to another window or taken out and put back finishes where it is, and so does a view
// whose window was closed once it is shown again.
TEST_F(MotionTest, FlightsAdvanceOnTheFrameClockOfTheWindowShowingTheView) {
  const View first = open();
  const View second = open({}, false, NodeId(8));
  std::vector<View> boxes;
  for (int i = 0; i < 5; ++i) {
    boxes.push_back(toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(40 + i)));
    toolkit.insert(i < 4 ? first : second, boxes.back(), 0);
    toolkit.set_frame(boxes.back(), {{0, 0}, {100, 100}}, std::nullopt);
  }
  ASSERT_TRUE(testing::pump_until([&] {
    for (const View& box : boxes) {
      if (!gtk_widget_get_mapped(widget(box))) return false;
    }
    return true;
  }));
  for (const View& box : boxes) {
    toolkit.set_frame(box, {{100, 0}, {100, 100}}, linear(1000));
    ASSERT_TRUE(motion::in_flight(widget(box)));
  }
  toolkit.release(boxes[3]);
  toolkit.remove(first, boxes[1]);
  toolkit.insert(second, boxes[1], 1);
  toolkit.remove(first, boxes[2]);
  toolkit.close_window(second);

  later(500);
  const auto placed = [&](const View& box, const Rect& frame) {
    return testing::pump_until([&] { return child_frame(widget(box)) == frame; });
  };
  EXPECT_TRUE(placed(boxes[0], {{50, 0}, {100, 100}}));
  EXPECT_EQ(child_frame(widget(boxes[2])), (Rect{{0, 0}, {100, 100}})) << "out of any window";
  toolkit.insert(first, boxes[2], 1);
  toolkit.insert(first, boxes[4], 2);
  EXPECT_TRUE(placed(boxes[2], {{50, 0}, {100, 100}}));
  EXPECT_TRUE(placed(boxes[4], {{50, 0}, {100, 100}}));

  later(500);
  for (const std::size_t i : {0, 2, 4}) {
    EXPECT_TRUE(placed(boxes[i], {{100, 0}, {100, 100}})) << i;
    EXPECT_FALSE(motion::in_flight(widget(boxes[i]))) << i;
  }
  EXPECT_EQ(motion::shown_geometry(widget(boxes[1]))->first, (Rect{{100, 0}, {100, 100}}));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
