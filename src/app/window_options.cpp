// The planner's window options.
#include <veskapp/res/catalog.hpp>
#include <veskapp/res/window_options.hpp>

#include <vesk_localization_ui/localized_text.hpp>

#include <string>

namespace veskapp::res {

namespace {

std::string planner_window_title() {
  return vesk_localization_ui::tr("app_title").format();
}

}  // namespace

vesk_spec::WindowOptions window_options() {
  vesk_spec::WindowOptions options;
  // The width and height set below stay above this minimum: 1220 against 320, and 800 against 400.
  options.min_size = vesk_geometry::Size{320, 400};
  options.width = 1220;
  options.height = 800;
  options.catalog_locale = kCatalogLocale;
  options.catalogs = catalogs();
  // Handed over as a function, not as text: building the options formats no title, and each call
  // looks up `app_title` anew.
  options.title_fn = &planner_window_title;
  options.version = std::string(kVersion);
  return options;
}

}  // namespace veskapp::res
