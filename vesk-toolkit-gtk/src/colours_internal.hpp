// Inks as concrete colours of the current appearance, and the views that show a colour depending
// on the appearance: GTK has no colours that follow the theme by themselves, so such views are
// registered here and re-applied whenever the theme's variant changes.
#pragma once

#include <gtk/gtk.h>

#include "vesk_geometry/color.hpp"
#include "vesk_spec/ink.hpp"

namespace vesk_toolkit_gtk {

// The ink's colour under the current theme variant: a fixed colour as it is, a pair by the
// variant, a role by the theme's named colour (its opacity replaced by the ink's alpha).
vesk_geometry::Color ink_colour(const vesk_spec::ink::Ink& ink);
GdkRGBA to_rgba(const vesk_geometry::Color& colour);

// Calls `reapply(widget)` after every change of the theme's variant while the widget lives; a
// widget is registered at most once (a second call replaces its function).
void follow_appearance(GtkWidget* widget, void (*reapply)(GtkWidget*));
// Re-applies every registered view now (the theme changed).
void reapply_appearance();
// How many live views are registered (for tests).
std::size_t appearance_followers();

}  // namespace vesk_toolkit_gtk
