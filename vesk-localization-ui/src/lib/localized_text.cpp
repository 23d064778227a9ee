// Localised text values.
#include <vesk_localization_ui/localized_text.hpp>

#include <vesk_localization/localization.hpp>

namespace vesk_localization_ui {

std::string LocalizedText::format() const {
  const std::string locale = vesk_localization::locale().get();
  if (scope_) return vesk_localization::format_catalog(*scope_, locale, key_, args_);
  return vesk_localization::format_in(locale, key_, args_);
}

LocalizedText tr(std::string_view key) {
  return LocalizedText(std::string(key));
}

LocalizedText tr_in(const vesk_localization::CatalogScope& scope, std::string_view key) {
  vesk_localization::register_catalog(scope);
  return LocalizedText(std::string(key), &scope);
}

}  // namespace vesk_localization_ui
