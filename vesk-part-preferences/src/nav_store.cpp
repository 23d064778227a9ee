// The navigation store over the plain preferences.
#include <vesk_part_preferences/nav_store.hpp>
#include <vesk_part_preferences/preferences.hpp>

#include <vesk_core/nav/nav.hpp>

#include <string>

namespace vesk::prefs {

namespace {

// Navigation keys share the preferences with everything else, so they get a prefix: "sidebar" is
// kept as "vesk.nav.sidebar". Both load and save must build the name here, or a saved value would
// not be found again.
std::string preference_name(std::string_view key) {
  std::string name = "vesk.nav.";
  name += key;
  return name;
}

class PreferencesNavStore final : public vesk_core::nav::NavStore {
 public:
  std::optional<std::string> load(std::string_view key) override {
    return vesk_part_preferences::get(preference_name(key));
  }
  void save(std::string_view key, std::string_view value) override {
    // The interface gives save no result, so the outcome of the write is dropped on purpose.
    static_cast<void>(vesk_part_preferences::set(preference_name(key), value));
  }
};

}  // namespace

std::shared_ptr<vesk_core::nav::NavStore> preferences_nav_store() {
  return std::make_shared<PreferencesNavStore>();
}

void install_nav_store() {
  if (!vesk_core::nav::has_nav_store()) vesk_core::nav::set_nav_store(preferences_nav_store());
}

}  // namespace vesk::prefs
