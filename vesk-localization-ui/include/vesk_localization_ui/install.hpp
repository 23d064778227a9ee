// The start-up step that installs the application's catalogs and lets the layout direction
// follow the locale.
#pragma once

#include <vesk_localization/catalog.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_localization_ui {

// Installs the application's catalogs and chooses the locale (vesk_localization::install),
// then sets the thread's layout direction from that locale: right to left for Arabic, Hebrew,
// Persian and the other languages vesk_core::direction_of_locale lists. From then on the
// direction follows every later locale change too (set in the reactive flush after the change,
// like the texts). Runs on the main thread during start-up; may run again.
void install(std::string_view source_locale, vesk_localization::Catalog catalog);
void install(std::string_view source_locale,
             const std::vector<std::pair<std::string, std::string>>& catalog);

}  // namespace vesk_localization_ui
