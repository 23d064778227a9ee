// Where a view shows, read from GTK's own layout.
#include "placement_internal.hpp"

namespace vesk_toolkit_gtk {

void read_placement(GtkWidget* widget, vesk_spec::NativeState& state) {
  state.reported = true;
  state.visible = gtk_widget_get_mapped(widget) != FALSE;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  graphene_rect_t bounds;
  if (parent != nullptr && gtk_widget_compute_bounds(widget, parent, &bounds)) {
    state.frame = vesk_geometry::Rect{{bounds.origin.x, bounds.origin.y},
                                      {bounds.size.width, bounds.size.height}};
  }
}

}  // namespace vesk_toolkit_gtk
