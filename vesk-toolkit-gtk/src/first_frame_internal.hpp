// The first-frame report for start-up measurements: with VESK_FIRST_FRAME_FD naming an open file
// descriptor, the first after-paint of a window's frame clock once a native list row is bound
// writes one line there; without the variable nothing happens. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace vesk_toolkit_gtk::first_frame {

// A native list bound a row in `cell`: the next after-paint of its frame clock reports, once per
// process.
void row_bound(GtkWidget* cell);

// Forgets the report, made or still waiting, and the variable read, as at the start of a process
// (for tests, many of which run in one process).
void forget_report();

// The descriptor a value of the variable names: a whole non-negative number, else none.
std::optional<int> descriptor_of(const char* value);

// The line written: "first-frame <monotonic time in microseconds>\n".
std::string report_line(gint64 monotonic_us);

}  // namespace vesk_toolkit_gtk::first_frame
