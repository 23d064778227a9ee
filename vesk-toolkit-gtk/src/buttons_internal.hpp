// Buttons: styles as CSS classes (the default button also answers Return in its window, a plain
// one is flat, a tinted one fills itself with its ink through a CSS provider of its own and draws
// its title and image in the contrasting colour), content (an item image fitted to 20 points
// before the title or alone), the selected state, and menus that open on press.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "vesk_spec/props.hpp"
#include "vesk_spec/toolkit.hpp"

namespace vesk_toolkit_gtk {

// Gives a new GtkButton its style, content and selected state.
void dress_button(GtkWidget* button, const vesk_spec::props::ButtonProps& props);
// Applies a patch to a button dressed by `dress_button`.
void update_button(GtkWidget* button, const vesk_spec::props::ButtonPatch& patch);
// The style last applied; none for other widgets.
std::optional<vesk_spec::props::ButtonStyleSpec> button_style(GtkWidget* button);
// Attaches a menu builder (replacing an earlier one); other widgets drop it.
void set_button_menu(GtkWidget* button, vesk_spec::MenuProvider provider);
// Opens the button's menu when it has a builder that gives items; true when the button has a
// builder (then the press is the menu's, not an activation).
bool pop_button_menu(GtkWidget* button);
// The menu shown last by a button (null when none is shown).
GtkWidget* shown_button_menu();
// The title automation reads: none for a button that shows only its image.
std::optional<std::string> button_read_title(GtkWidget* button);

}  // namespace vesk_toolkit_gtk
