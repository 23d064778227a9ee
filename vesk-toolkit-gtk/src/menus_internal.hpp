// Menus of the GTK back end: menu models become GMenus whose items name application actions
// ("app.vesk-menu" with the item's action id, or the action of a standard command), the menu bar
// arranged from the application's model, and the edit commands with their enabled states.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/edit_op.hpp"
#include "vesk_spec/menu.hpp"

namespace vesk_toolkit_gtk {

// The application action that reports a menu action id (an uint64 target).
inline constexpr const char* kMenuActionName = "vesk-menu";
// Element ids marking the Window menu's commands that have no role.
inline constexpr std::string_view kZoomItemId = "vesk.gtk.zoom";
inline constexpr std::string_view kFrontItemId = "vesk.gtk.bring-all-front";
// The element id of the share menu's Copy Link item, which runs the copy action of the share
// menu's own action group.
inline constexpr std::string_view kCopyLinkItemId = "vesk.gtk.copy-link";
inline constexpr const char* kShareActionGroup = "vesk-share";

// An accelerator for a detailed action name ("app.vesk-menu(uint64 5)").
struct MenuAccel {
  std::string action;
  std::string accel;
};

// The accelerator text of a shortcut ("<Primary><Shift>z"); none when the key has no GTK name.
std::optional<std::string> accel_for(const vesk_spec::Shortcut& shortcut);
// The item's shortcut, else its role's standard one.
std::optional<vesk_spec::Shortcut> shortcut_of(const vesk_spec::MenuItem::Item& item);
// The detailed action an item fires (none for an item that does nothing).
std::optional<std::string> detailed_action_of(const vesk_spec::MenuItem::Item& item);

// A new menu (the caller owns it): the runs between separators become sections. The accelerators
// of the items are appended to `accels` when given. A menu with an item that shows an image, or a
// check mark GTK's rows cannot show, has rows of its own for its action items (custom slots).
GMenu* build_menu(std::span<const vesk_spec::MenuItem> items, std::vector<MenuAccel>* accels);

// A popover menu of the model (floating), with the rows `build_menu` asked for in their slots:
// every popover showing such a model needs them. `fill_menu_rows` fills a popover menu made
// otherwise (a menu button's).
GtkWidget* new_popover_menu(GMenuModel* model);
void fill_menu_rows(GtkWidget* popover_menu, GMenuModel* model);

// Removes the first action item with the role (searching submenus; emptied submenus and
// separators left at an edge or doubled are dropped) and answers it.
std::optional<vesk_spec::MenuItem> extract_app_role(std::vector<vesk_spec::MenuItem>& items,
                                                    vesk_spec::MenuRole role);
bool model_has_role(std::span<const vesk_spec::MenuItem> items, vesk_spec::MenuRole role);

// The menu bar of an application model: the standard menus merged in, the application's about,
// settings and quit commands titled with its name (Quit ending File, Settings ending Edit, About
// ending Help), a Window menu unless the model minimizes, Help last.
std::vector<vesk_spec::MenuItem> arrange_menu_bar(std::vector<vesk_spec::MenuItem> model,
                                                  std::string_view app_name);
// The model of the standard menu bar when the application has none.
std::vector<vesk_spec::MenuItem> standard_menu_model();
// Builds the bar and installs it on the application with its accelerators.
void install_menu_bar(std::vector<vesk_spec::MenuItem> bar);
// The menu bar installed last (none before the first).
GMenuModel* installed_menu_bar();

// The name of the windows' menu buttons.
inline constexpr std::string_view kMenuButtonName = "vesk-main-menu";
// Adds the window's menu button to the end of its header bar (null without a header bar): the
// menu bar's menus as submenus, then the Help menu's items; F10 opens it. Hidden while there is
// no menu bar or the desktop shows the application's menus itself.
GtkWidget* add_menu_button(GtkWidget* header);
// Shows the installed menu bar in every window's menu button.
void refresh_menu_buttons();

// Adds the menu and edit actions to the application (once per application).
void install_app_actions(GtkApplication* app);
// The application's run ended: the edit commands stop following it, and its menu bar,
// accelerators and undo and edit states are forgotten, so the next application starts with
// actions of its own and nothing to undo.
void forget_app_actions(GtkApplication* app);
// Follows the window's focus for the edit commands' enabled states.
void watch_window_focus(GtkWindow* window);

// Sets a field's text as the program's, not as an edit of the user's: the field's undo history
// starts afresh (Undo does not take the text away again).
void set_text_afresh(GtkWidget* editable, const char* text);

void store_undo_state(const vesk_spec::UndoState& state);
// A window went into full screen or left it: the full-screen command reads "Exit Full Screen"
// while one is in it.
void note_full_screen(bool full_screen);
void store_edit_state(vesk_spec::EditState state);
// The title of the undo or redo item for the stored label.
std::string undo_title(bool redo);
// Sets the enabled states of the edit actions from the stored states, the focus and the
// clipboard.
void refresh_edit_actions();

}  // namespace vesk_toolkit_gtk
