// The back end's own message catalog: the titles of the standard application commands that name
// the application, the share menu's copy command and the spelling entries of text areas' menus, in
// seven languages.
#pragma once

#include <string>
#include <string_view>

#include <vesk_localization/catalog.hpp>

namespace vesk_toolkit_gtk::res {

extern const vesk_localization::CatalogScope kScope;

// "About {app}", "Settings…", "Quit {app}", "Copy Link" and "Main Menu" (the windows' menu
// button) in the current locale.
std::string about_app(std::string_view app);
std::string settings();
std::string quit_app(std::string_view app);
std::string copy_link();
std::string main_menu();
// The spelling entries of a text area's context menu: "Ignore Spelling", "Learn Spelling" and
// "No Guesses Found".
std::string ignore_spelling();
std::string learn_spelling();
std::string no_guesses();

}  // namespace vesk_toolkit_gtk::res
