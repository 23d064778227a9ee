// The frame clock: one tick per view on its window's frame clock, one timeout without a window.
#include <vesk_core/frame.hpp>

#include "frame_internal.hpp"
#include "support.hpp"
#include "vesk_spec/frame_timestamp.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;

class FrameTest : public ShownWindowTest {};

TEST_F(FrameTest, TwoRequestsBeforeAFrameDeliverOnceToTheSecond) {
  // Both requests are for the same view, so the second takes the place of the first: one tick
  // stays on the widget, and the callback of the second is the one that runs.
  const vesk_spec::View content = open();
  int first = 0, second = 0;
  auto cancel_first =
      toolkit.request_frame(content, [&](const vesk_spec::FrameStamp&) { ++first; });
  auto cancel_second =
      toolkit.request_frame(content, [&](const vesk_spec::FrameStamp&) { ++second; });
  // Read before anything is pumped, so no frame can have taken a tick away; a tick per request
  // would give 2 here.
  EXPECT_EQ(frame_ticks_of(widget(content)), 1u);
  ASSERT_TRUE(pump_until([&] { return second > 0; }));
  // No frame is asked for any more: the tick goes after this one.
  ASSERT_TRUE(pump_until([&] { return frame_ticks_of(widget(content)) == 0; }));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The overwritten request was withdrawn: cancelling it later is harmless.
  cancel_first();
  cancel_second();
}

TEST_F(FrameTest, AskingAgainWhileDeliveredKeepsTheTickAndSixtyFramesTakeAboutASecond) {
  const vesk_spec::View content = open();
  std::vector<vesk_spec::FrameStamp> stamps;
  std::vector<std::size_t> ticks_during;
  // A std::function, because the callback calls it again by name. It is captured by reference and
  // must outlive the chain, which ends when the 60th stamp does not ask.
  std::function<void()> ask = [&] {
    toolkit.request_frame(content, [&](const vesk_spec::FrameStamp& stamp) {
      stamps.push_back(stamp);
      if (stamps.size() < 60) ask();
      // Counted after the renewed request, so a second tick added beside the running one would
      // show as 2. The 60th delivery asks for nothing and still sees 1: the tick goes after the
      // callback returns.
      ticks_during.push_back(frame_ticks_of(widget(content)));
    });
  };
  ask();
  ASSERT_TRUE(pump_until([&] { return stamps.size() == 60; }, std::chrono::seconds(20)));
  ASSERT_TRUE(pump_until([&] { return frame_ticks_of(widget(content)) == 0; }));
  for (const std::size_t ticks : ticks_during) EXPECT_EQ(ticks, 1u);
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_GT(stamps[i].time, stamps[i - 1].time);
    ASSERT_TRUE(stamps[i].target.has_value());
    EXPECT_GT(*stamps[i].target, stamps[i].time);
  }
  // On the framework's time base, at the display's rate (60 Hz under Xvfb).
  EXPECT_LE(stamps.back().time, vesk_spec::frame_timestamp());
  // Sixty stamps enclose 59 intervals: at 60 Hz that is 59 / 60, about 0.98 s, just over the lower
  // bound. The upper bound leaves room for missed frames.
  const double span = stamps.back().time - stamps.front().time;
  EXPECT_GT(span, 0.9);
  EXPECT_LT(span, 3.0);
}

TEST_F(FrameTest, CancellingTheCurrentRequestRemovesTheTickAnOlderOneDoesNot) {
  const vesk_spec::View content = open();
  int delivered = 0;
  auto older = toolkit.request_frame(content, [&](const vesk_spec::FrameStamp&) { ++delivered; });
  auto current = toolkit.request_frame(content, [&](const vesk_spec::FrameStamp&) { ++delivered; });
  older();
  EXPECT_EQ(frame_ticks_of(widget(content)), 1u);
  current();
  EXPECT_EQ(frame_ticks_of(widget(content)), 0u);
  // The third request proves that the view is still served after a cancel, and its frame is one in
  // which a withdrawn callback would have shown up in `delivered`.
  bool later = false;
  toolkit.request_frame(content, [&](const vesk_spec::FrameStamp&) { later = true; });
  ASSERT_TRUE(pump_until([&] { return later; }));
  EXPECT_EQ(delivered, 0);
}

TEST_F(FrameTest, AViewWithoutAWindowIsDeliveredOnceByATimeout) {
  const vesk_spec::View loose =
      toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, vesk_spec::NodeId(3));
  std::vector<vesk_spec::FrameStamp> stamps;
  auto cancel =
      toolkit.request_frame(loose, [&](const vesk_spec::FrameStamp& s) { stamps.push_back(s); });
  ASSERT_TRUE(pump_until([&] { return !stamps.empty(); }));
  // A second timeout period passes without a second delivery.
  bool waited = false;
  // The timer writes to a local variable through a pointer, so the test waits for it before going
  // on.
  g_timeout_add(
      40,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &waited);
  ASSERT_TRUE(pump_until([&] { return waited; }));
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_FALSE(stamps[0].target.has_value());
  // Held until here because letting go of it earlier would itself withdraw the request.
  cancel();

  // Dropping the cancel function without calling it withdraws the request.
  bool dropped_delivered = false;
  {
    auto dropped = toolkit.request_frame(
        loose, [&](const vesk_spec::FrameStamp&) { dropped_delivered = true; });
  }
  // The first timer left the flag true; without the reset the wait below would end at once and
  // prove nothing.
  waited = false;
  g_timeout_add(
      40,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &waited);
  ASSERT_TRUE(pump_until([&] { return waited; }));
  EXPECT_FALSE(dropped_delivered);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
