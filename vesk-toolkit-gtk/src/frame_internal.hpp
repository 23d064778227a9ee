// What tests may read of the frame clock's bookkeeping.
#pragma once

#include <cstddef>

namespace vesk_toolkit_gtk {

// 1 while the widget (a `GtkWidget*`) has a tick callback for frame requests, else 0.
std::size_t frame_ticks_of(void* widget);

}  // namespace vesk_toolkit_gtk
