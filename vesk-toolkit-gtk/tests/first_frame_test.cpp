// The first-frame report: one line on the descriptor VESK_FIRST_FRAME_FD names, written on the
// first after-paint once a native list has bound rows, and never again in the process.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "first_frame_internal.hpp"
#include "list_internal.hpp"
#include "support.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;

// A source of `count` rows of 30 points, each a label.
vesk_spec::ListSource labelled_rows(std::uint64_t count) {
  vesk_spec::ListSource source;
  source.row_count = [count] { return count; };
  source.row_key = [](std::uint64_t row) { return row + 1; };
  auto bind = [](std::uint64_t, vesk_spec::CellHandle cell) {
    auto* box = static_cast<GtkWidget*>(cell);
    if (gtk_widget_get_first_child(box) == nullptr) {
      gtk_widget_set_parent(gtk_label_new("row"), box);
    }
  };
  source.bind = bind;
  source.bind_marked = bind;
  source.recycle = [](vesk_spec::CellHandle) {};
  source.release = [](vesk_spec::CellHandle) {};
  source.layout = [](vesk_spec::CellHandle, double) {};
  source.height = [](vesk_spec::CellHandle) { return 30.0; };
  return source;
}

// Everything readable now from a non-blocking descriptor.
std::string drain(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

TEST(FirstFrameRules, TheVariableNamesADescriptorAsAWholeNumber) {
  EXPECT_EQ(first_frame::descriptor_of("7"), 7);
  EXPECT_EQ(first_frame::descriptor_of("0"), 0);
  for (const char* refused : {"", "-1", "3x", " 3", "x", "99999999999"}) {
    EXPECT_EQ(first_frame::descriptor_of(refused), std::nullopt) << refused;
  }
  EXPECT_EQ(first_frame::descriptor_of(nullptr), std::nullopt);
  EXPECT_EQ(first_frame::report_line(1234), "first-frame 1234\n");
}

// The report is made once per process: each test starts with none made, as in a process of its
// own, and leaves none waiting.
class FirstFrameTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    first_frame::forget_report();
    ShownWindowTest::SetUp();
  }
  void TearDown() override {
    first_frame::forget_report();
    for (const View& list : lists) toolkit.release(list);
    ::unsetenv("VESK_FIRST_FRAME_FD");
    if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  }

  void show_list(std::uint64_t node, double top) {
    View list = toolkit.realize("vesk.list", vesk_spec::props::ListProps{}, NodeId(node));
    toolkit.insert(*content, list, 0);
    toolkit.set_frame(list, {{0, top}, {300, 150}}, std::nullopt);
    toolkit.attach_list(list, labelled_rows(40));
    lists.push_back(list);
  }

  int pipe_ends[2] = {-1, -1};
  std::optional<View> content;
  std::vector<View> lists;
};

TEST_F(FirstFrameTest, OneLineIsWrittenOnTheFirstPaintWithBoundRowsAndNoMore) {
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  ::setenv("VESK_FIRST_FRAME_FD", std::to_string(pipe_ends[1]).c_str(), 1);
  content = open();
  // A window without list rows paints without a report.
  pump();
  EXPECT_EQ(drain(pipe_ends[0]), "");

  const gint64 before = g_get_monotonic_time();
  show_list(9, 0);
  std::string line;
  ASSERT_TRUE(pump_until(
      [&] {
        line += drain(pipe_ends[0]);
        return line.find('\n') != std::string::npos;
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(line.starts_with("first-frame ")) << line;
  const gint64 stamp = std::stoll(line.substr(12));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, g_get_monotonic_time());

  // Later binds and paints write nothing more: a second list binds its rows and the window paints
  // them (two frames of its clock go by).
  show_list(10, 160);
  GtkWidget* second = widget(lists.back());
  ASSERT_TRUE(pump_until([&] { return !list::bound_cells(second).empty(); }));
  GdkFrameClock* clock = gtk_widget_get_frame_clock(second);
  ASSERT_NE(clock, nullptr);
  const gint64 painted = gdk_frame_clock_get_frame_counter(clock) + 2;
  gtk_widget_queue_draw(second);
  ASSERT_TRUE(pump_until([&] {
    if (gdk_frame_clock_get_frame_counter(clock) < painted) gtk_widget_queue_draw(second);
    return gdk_frame_clock_get_frame_counter(clock) >= painted;
  }));
  EXPECT_EQ(drain(pipe_ends[0]), "");
  EXPECT_EQ(line.size(), line.find('\n') + 1);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
