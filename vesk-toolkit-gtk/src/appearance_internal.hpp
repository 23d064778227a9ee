// The theme variant the application asks GTK for: the appearance the application forced, else the
// colour scheme the desktop prefers (the Settings portal on the session bus), else what the user's
// own GTK settings say.
#pragma once

#include <optional>

namespace vesk_toolkit_gtk {

// Forces the dark (true) or light (false) variant, or none: the desktop's scheme and the user's
// settings decide again.
void force_variant(std::optional<bool> dark);

// Reads the desktop's colour scheme without waiting for it (there may be no bus, or no portal on
// it) and follows its changes, and a portal that comes or goes, until `stop_following_desktop`.
void follow_desktop();
// Forgets the desktop's scheme and stops listening (the end of a run).
void stop_following_desktop();

}  // namespace vesk_toolkit_gtk
