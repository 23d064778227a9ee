// Popovers, toasts, announcements and the share menu of the GTK back end (main thread only).
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace vesk_toolkit_gtk {

// The popover showing `content`, or null.
GtkWidget* popover_of(GtkWidget* content);
// Shows a toast in the window's overlay for `seconds` and answers it.
GtkWidget* show_toast_in(GtkOverlay* overlay, std::string_view text, unsigned seconds);
// What the toast's timer does: the toast leaves, and the overlay forgets it unless a newer toast
// replaced it.
void expire_toast(GtkOverlay* overlay, GtkWidget* toast);
GtkWidget* current_toast(GtkOverlay* overlay);
// The first window's announcement label (made on first use), or null without a first window.
GtkWidget* announcer();
// Pops down and forgets the popovers and the share menu shown in `window`, which is going: a
// popup left up when its window is destroyed keeps its grab of the keyboard, and no window of
// the application gets keys any more.
void drop_overlays_in(GtkWindow* window);
// The share menu shown last and its actions, or null.
GMenuModel* shown_share_menu();
GActionGroup* shown_share_actions();

}  // namespace vesk_toolkit_gtk
