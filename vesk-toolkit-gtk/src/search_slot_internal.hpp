// A toolbar's search field that gives way in a narrow header bar: the slot shows the field while
// it is given the field's least width, else a search button whose popover holds the same field
// until it closes. The slot asks for no more than the button, so a search item never holds a
// window wider than its least width; the button is lit while the field, out of sight, holds a
// search. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::toolbar {

// A slot around `entry` (a GtkSearchEntry, which the slot takes as its child); `description`
// names the button for accessibility and its tooltip.
GtkWidget* search_slot_new(GtkWidget* entry, const char* description);
bool is_search_slot(GtkWidget* widget);
// The search entry a toolbar item's widget shows (a slot's, or the widget itself when it is
// one), or null.
GtkWidget* search_entry_of(GtkWidget* widget);
// Whether the slot shows its button instead of the field.
bool search_slot_collapsed(GtkWidget* slot);
// The slot's button, or null.
GtkWidget* search_slot_button(GtkWidget* slot);
// Names the slot's button for accessibility.
void search_slot_describe(GtkWidget* slot, const char* description);
// Focuses the slot's field, opening the button's popover first while the slot is collapsed.
void search_slot_focus(GtkWidget* slot);

}  // namespace vesk_toolkit_gtk::toolbar
