// The back end's renderers of extension kinds (date and time pickers, stepper, colour well, search
// field, combo box) and the pull-to-refresh watch of scrolled windows. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "vesk_spec/node_id.hpp"
#include "vesk_spec/renderer.hpp"

namespace vesk_toolkit_gtk {

class GtkToolkit;

// The renderer of a kind, or null.
const vesk_spec::Renderer<GtkToolkit>* extension_renderer(std::string_view kind);
// Reports one "pullrefresh:begin" to the node each time the content is pulled past its top edge;
// armed again once the content scrolls away from the top or the pulling stops. Only scrolled
// windows are watched.
void attach_refresh(GtkWidget* scrolled, vesk_spec::NodeId node);

// For tests: the calendar of a date picker and the spin buttons of a time picker (hour, minute,
// second; null when absent); the entry of a combo box.
GtkWidget* date_picker_calendar(GtkWidget* picker);
GtkWidget* time_picker_part(GtkWidget* picker, int index);
GtkWidget* combo_entry(GtkWidget* combo);

}  // namespace vesk_toolkit_gtk
