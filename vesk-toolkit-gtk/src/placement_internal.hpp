// Where a view shows: what automation reads of a native view besides its control state.
#pragma once

#include <gtk/gtk.h>

#include "vesk_spec/native_state.hpp"

namespace vesk_toolkit_gtk {

// Fills the view's frame in its parent widget as GTK last laid it out (none without a parent or
// before its first layout), whether it shows (mapped: it and its ancestors visible in a shown
// window), and marks the record as reported.
void read_placement(GtkWidget* widget, vesk_spec::NativeState& state);

}  // namespace vesk_toolkit_gtk
