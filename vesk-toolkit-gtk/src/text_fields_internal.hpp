// What text fields and sliders report beyond their plain signals: a field's focus coming and
// going (its key claims dropped as it goes) and the arrow and Escape commands it forwards to a
// node that handles keys; a slider's settling at the end of a drag and on every key step.
#pragma once

#include <gtk/gtk.h>

#include "vesk_spec/node_id.hpp"

namespace vesk_toolkit_gtk {

void attach_text_field(GtkWidget* entry, vesk_spec::NodeId node);
void attach_slider(GtkWidget* scale, vesk_spec::NodeId node);

}  // namespace vesk_toolkit_gtk
