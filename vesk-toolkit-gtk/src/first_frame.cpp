// The first-frame report: one line on the first after-paint with bound list rows.
#include "first_frame_internal.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::first_frame {

namespace {

// The phase moves one way: Unread becomes Off or Waiting at the first bound row, Waiting becomes
// Connected once a frame clock is found, and Connected becomes Done at the report. Only
// forget_report goes back to Unread.
enum class ReportPhase { Unread, Off, Waiting, Connected, Done };

struct FirstFrameReport {
  ReportPhase phase = ReportPhase::Unread;
  int fd = -1;
  // An owned reference, held from watch_clock_of until the report is made or forgotten.
  GdkFrameClock* clock = nullptr;
  gulong handler = 0;
};

FirstFrameReport& first_frame_report() {
  static FirstFrameReport report;
  return report;
}

// Repeats until the whole line is out, since write may take only part of it. An interrupted call
// is tried again; another failure or a zero count drops the rest silently.
void write_report_line(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

void report_after_paint(GdkFrameClock* clock, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    FirstFrameReport& report = first_frame_report();
    if (report.phase != ReportPhase::Connected || clock != report.clock) return;
    // Done is set and the handler removed before writing, so a later after-paint cannot add a
    // second line.
    report.phase = ReportPhase::Done;
    g_signal_handler_disconnect(clock, report.handler);
    report.handler = 0;
    report.clock = nullptr;
    write_report_line(report.fd, report_line(g_get_monotonic_time()));
    g_object_unref(clock);
  });
}

// Reports on the next after-paint of the widget's frame clock, when the report still waits.
void watch_clock_of(GtkWidget* widget) {
  FirstFrameReport& report = first_frame_report();
  // Many cells may be waiting for their realize signal: the first to get here leaves Waiting, and
  // the others stop at this test.
  if (report.phase != ReportPhase::Waiting) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr) return;
  report.clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  report.handler = g_signal_connect(clock, "after-paint", G_CALLBACK(report_after_paint), nullptr);
  report.phase = ReportPhase::Connected;
  // The frame that shows the row may already be drawn: ask for one more.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

}  // namespace

void forget_report() {
  FirstFrameReport& report = first_frame_report();
  // The clock is set only while connected, so the handler and the reference are given up together.
  if (report.clock != nullptr) {
    if (report.handler != 0) g_signal_handler_disconnect(report.clock, report.handler);
    g_object_unref(report.clock);
  }
  report = FirstFrameReport{};
}

std::optional<int> descriptor_of(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const char* end = value + std::strlen(value);
  int fd = -1;
  const auto [at, error] = std::from_chars(value, end, fd);
  // The whole text must be consumed: "7" gives 7, while "7x", "-1", "+7" and a number too large
  // for int give none.
  if (error != std::errc() || at != end || fd < 0) return std::nullopt;
  return fd;
}

std::string report_line(gint64 monotonic_us) {
  return fmt::format("first-frame {}\n", monotonic_us);
}

void row_bound(GtkWidget* cell) {
  FirstFrameReport& report = first_frame_report();
  // The variable is read once, at the first bound row; a missing or malformed value settles on
  // Off.
  if (report.phase == ReportPhase::Unread) {
    const std::optional<int> fd = descriptor_of(std::getenv("VESK_FIRST_FRAME_FD"));
    report.phase = fd ? ReportPhase::Waiting : ReportPhase::Off;
    report.fd = fd.value_or(-1);
  }
  if (report.phase != ReportPhase::Waiting || cell == nullptr) return;
  // A row is bound before its cell is realized: the cell's window, once it has one, reports.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(cell);
  if (clock == nullptr) {
    g_signal_connect(cell, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
                       vesk_process::ffi_guard::contain([&] { watch_clock_of(realized); });
                     }),
                     nullptr);
    return;
  }
  watch_clock_of(cell);
}

}  // namespace vesk_toolkit_gtk::first_frame
