// The catalog pairs handed to localisation; the text itself is compiled in from locales/en.ftl.
#include <veskapp/res/catalog.hpp>

namespace veskapp::res {

std::span<const std::pair<std::string_view, std::string_view>> catalogs() {
  static const std::pair<std::string_view, std::string_view> kCatalogs[] = {
      {kCatalogLocale, catalog_text()}};
  return kCatalogs;
}

}  // namespace veskapp::res
