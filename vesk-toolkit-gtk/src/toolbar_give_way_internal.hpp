// A box of one child that asks for no width of its own: it shows the child while it is given at
// least the child's least width and hides it otherwise. The header bar holds the items only
// columns need (the sidebar toggle, the window's title) in such boxes, so that they never hold a
// window wider than its content would. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::toolbar {

// A box around `child`, which it takes as its own.
GtkWidget* give_way_new(GtkWidget* child);
// The box's child, or `widget` itself when it is no such box.
GtkWidget* give_way_child(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk::toolbar
