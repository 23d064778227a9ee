// The undo history of single-line text (a GtkText, the delegate of entries, search and password
// fields), kept here instead of GTK's: GTK 4.8 tells no one whether its history can undo or redo,
// so the edit menu could not say whether Undo and Redo change anything. Edits are grouped as GTK
// groups them: a run of typing up to the next word, a paste, one deletion or a run of single
// deletions one way, and what one input event does (typing over a selection) as one step. Text
// the program sets starts the history afresh; nothing is kept while the text is hidden or not
// editable. Ctrl+Z undoes, Shift+Ctrl+Z and Ctrl+Y redo.
#pragma once

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::field_history {

// The GtkText that holds the text of an editable (an entry's is its delegate); none for other
// widgets.
GtkWidget* holder_of(GtkWidget* editable);
// Takes the text's history over from GTK (once per text; later calls do nothing).
void attach(GtkWidget* text);
bool attached(GtkWidget* text);
bool can_undo(GtkWidget* text);
bool can_redo(GtkWidget* text);
// Undoes or redoes one step; false when there was none, or when the text no longer holds what
// the step changed (the history is then emptied rather than changing the wrong text).
bool undo(GtkWidget* text);
bool redo(GtkWidget* text);
// Sets the text as the program's: no edit to undo, and the history starts afresh.
void set_text_afresh(GtkWidget* text, const char* value);

}  // namespace vesk_toolkit_gtk::field_history
