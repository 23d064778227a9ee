// The About page: the application's image, name, version line and tagline, its links, the
// acknowledgements and licences on subpages and the copyright line; and the About window's
// content. Main thread only.
#pragma once

#include <vesk_piece_settings/model.hpp>

namespace vesk_piece_settings {

// The About page of the installed record (the route is not used): empty without About data,
// the custom piece alone when it yields one, else the standard form ("about_page"), placed in a
// scroll when the settings are stacked.
AnyPiece about_page(const InstalledRef& installed, const SettingsRoute& route);

// The About window's content: the page itself where the back end opens windows of their own,
// else the page in a navigation stack of its own titled "About {app}" with a Done button that
// closes the window "vesk.about".
AnyPiece about_window_content(const InstalledRef& installed);

// "About {app}" with the About display name, in the current locale.
std::string about_window_title(const About& about);

}  // namespace vesk_piece_settings
