// The start-up step: catalogs, locale and layout direction.
#include <vesk_localization_ui/install.hpp>

#include <vesk_core/direction.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>

namespace vesk_localization_ui {
namespace {

// One reaction per thread, owned by the root scope, that keeps the layout direction in step
// with the locale signal.
void follow_locale_direction() {
  thread_local bool following = false;
  if (following) return;
  following = true;
  vesk_reactive::Scope::root().enter([] {
    vesk_reactive::Effect effect([] {
      const std::string tag = vesk_localization::locale().get();
      vesk_core::set_layout_direction(vesk_core::direction_of_locale(tag));
    });
  });
}

}  // namespace

void install(std::string_view source_locale, vesk_localization::Catalog catalog) {
  vesk_localization::install(source_locale, catalog);
  const std::string tag = vesk_localization::locale().get_untracked();
  vesk_core::set_layout_direction(vesk_core::direction_of_locale(tag));
  follow_locale_direction();
}

void install(std::string_view source_locale,
             const std::vector<std::pair<std::string, std::string>>& catalog) {
  std::vector<vesk_localization::CatalogEntry> entries;
  entries.reserve(catalog.size());
  for (const auto& [tag, ftl] : catalog) entries.push_back({tag, ftl});
  vesk_localization_ui::install(source_locale, vesk_localization::Catalog(entries));
}

}  // namespace vesk_localization_ui
