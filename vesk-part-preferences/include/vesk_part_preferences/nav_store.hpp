// The navigation store the launcher installs: each navigation key's value kept as the plain
// preference "vesk.nav." followed by the key.
#pragma once

#include <memory>

namespace vesk_core::nav {
class NavStore;
}

namespace vesk::prefs {

// A store over the plain preferences; it keeps no state of its own.
std::shared_ptr<vesk_core::nav::NavStore> preferences_nav_store();

// Installs the preferences store as the thread's navigation store unless one is installed.
// Main thread.
void install_nav_store();

}  // namespace vesk::prefs
