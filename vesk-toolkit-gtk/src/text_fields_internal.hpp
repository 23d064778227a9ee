// What text fields and sliders report beyond their plain signals: a field's focus coming and
// going (its key claims dropped as it goes) and the arrow and Escape commands it forwards to a
// node that handles keys; a slider's settling at the end of a drag and on every key step. Also
// how a field takes new text from the framework.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "vesk_spec/node_id.hpp"

namespace vesk_toolkit_gtk {

void attach_text_field(GtkWidget* entry, vesk_spec::NodeId node);
// Shows `text` in the entry; while the entry is being edited its caret stays where it was in the
// text around the change (see `caret_after_replacing`), so typing goes on there.
void set_field_text(GtkWidget* entry, const std::string& text);
void attach_slider(GtkWidget* scale, vesk_spec::NodeId node);

}  // namespace vesk_toolkit_gtk
