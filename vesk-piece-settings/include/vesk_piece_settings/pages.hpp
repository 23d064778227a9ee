// What the installed settings become for a user: the pages of groups, the stacked settings (a
// navigation stack whose root lists the groups), the pages of settings routes, the functions that
// open the settings, the settings window's body and the route controllers for the segments
// "settings", "about" and the ids of visible groups. Main thread only.
#pragma once

#include <vesk_piece_settings/model.hpp>

namespace vesk_piece_settings {

// Opens the settings: the preferences window, or, stacked, the route "settings" (else the
// stacked settings as a window of their own). False, with a warning, before an install.
bool open();
// Opens the settings at the group named by the text before the first "/" ("about": the About
// window). False before an install and for an id no visible group has.
bool open_at(std::string_view id);
// Opens the stacked settings in the window "vesk.preferences" (the stack restarts at its root
// unless that window is open).
void open_cover(const InstalledRef& installed);

// The stacked settings: the root list under the settings title, pushed pages from the stack
// signal, and with Done a toolbar button that closes "vesk.preferences".
AnyPiece navigation_stack(const InstalledRef& installed, bool with_done);
AnyPiece navigation_shell(const InstalledRef& installed);
AnyPiece navigation_shell_with_done(const InstalledRef& installed);
// The page of a settings route: About, a registered subpage ("page:" and its id) or a group.
AnyPiece destination(const InstalledRef& installed, const SettingsRoute& route);

// A group's page: rebuilt from the newly resolved group whenever what its live sections read
// changes, else the fixed page.
AnyPiece group_page(const InstalledRef& installed, const Group& group, bool in_window);
// The form in a padded column inside a scroll (one that hugs its content in a window).
AnyPiece fixed_group_page(const InstalledRef& installed, const Group& group, bool in_window);
// The form in a padded column, without a scroll.
AnyPiece fixed_group_body(const InstalledRef& installed, const Group& group);

// The installed settings as a page of the application's navigation (empty without an install).
AnyPiece page();
// The page of the installed group with the id; empty when none.
AnyPiece group_page_of(std::string_view id);

// The settings window's body: the panel where the back end offers one, else nothing for no
// group, the one group's page, or a sidebar of the groups ("prefs_nav") bound to `selected`.
AnyPiece window_shell(const InstalledRef& installed);

// Registers the route controllers of the record: the two ordinary ones, or the fallback one when
// stacked without an application menu. They stay for the life of the thread.
void register_route_controllers(const InstalledRef& installed);

}  // namespace vesk_piece_settings
