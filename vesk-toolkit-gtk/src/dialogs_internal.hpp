// Presentations and cover sheets of the GTK back end (main thread only).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <span>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/present.hpp"

namespace vesk_toolkit_gtk {

// The answer of an alert with `buttons` buttons closed with the response code.
vesk_spec::present::PresentResult alert_result(int response, int buttons);
// One filter allowing the extensions of all the filters; null when they name none.
GtkFileFilter* make_file_filter(std::span<const vesk_spec::present::FileFilter> filters);
// The content size of a cover sheet over a first window of that content size.
vesk_geometry::Size cover_sheet_size(vesk_geometry::Size window, bool half, bool large);
// The window a presentation is shown over (the key window of ours, else the first window, then
// the deepest dialog already shown over it); null when there is none.
GtkWindow* presentation_parent();
// What shows a pending request (null when it is not shown or of the other kind).
GtkWindow* shown_dialog(std::uint64_t id);
GtkFileChooserNative* shown_chooser(std::uint64_t id);

// A cover's view: a container carrying the cover's flags.
GtkWidget* realize_cover(const vesk_spec::props::CoverProps& props);
// Applies a cover patch (false for a widget that is not a cover).
bool update_cover(GtkWidget* widget, vesk_spec::NodeId node,
                  const vesk_spec::props::CoverPatch& patch);
// The sheet window a cover is shown in, or null.
GtkWindow* cover_sheet_of(GtkWidget* cover);
// Ends the cover's sheet, if any (the view is released).
void forget_cover(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
