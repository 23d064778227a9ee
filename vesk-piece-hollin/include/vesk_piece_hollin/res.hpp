// The publisher library's own message catalog (scope "vesk_piece_hollin", base "en", 13
// languages compiled into the library) and one accessor per message.
#pragma once

#include <vesk_localization/catalog.hpp>
#include <vesk_localization_ui/localized_text.hpp>

#include <array>
#include <string_view>

namespace vesk_piece_hollin::res {

namespace locales {

// The catalog's scope record; its address identifies the catalog.
extern const vesk_localization::CatalogScope SCOPE;

// The languages of the catalog, in its order.
inline constexpr std::array<std::string_view, 13> kTags = {
    "ar", "de", "en", "es", "fr", "hi", "id", "it", "ja", "ko", "pt-BR", "ru", "zh-CN"};

// The message keys every language defines.
inline constexpr std::array<std::string_view, 16> kKeys = {
    "title",          "subtitle",         "about_header",        "about_mission",
    "about_promise",  "website",          "support_header",      "donate",
    "donate_caption", "support_footer",   "news_header",         "apps_header",
    "apps_footer_ios", "apps_footer_android", "apps_footer_other", "all_apps"};

// Registers the catalog with localisation; later calls change nothing. (The accessors register
// it on first use too.)
void register_catalog();

}  // namespace locales

namespace str {

inline vesk_localization_ui::LocalizedText message(std::string_view key) {
  return vesk_localization_ui::tr_in(locales::SCOPE, key);
}

// "Hollin": the group's title.
inline vesk_localization_ui::LocalizedText title() { return message("title"); }
// The group's subtitle.
inline vesk_localization_ui::LocalizedText subtitle() { return message("subtitle"); }
// The About section's title.
inline vesk_localization_ui::LocalizedText about_header() { return message("about_header"); }
// The About section's notes: who the publisher is, and its promise about its apps.
inline vesk_localization_ui::LocalizedText about_mission() { return message("about_mission"); }
inline vesk_localization_ui::LocalizedText about_promise() { return message("about_promise"); }
// The website link row.
inline vesk_localization_ui::LocalizedText website() { return message("website"); }
// The Support section's title, donation row, its caption and the section's footer.
inline vesk_localization_ui::LocalizedText support_header() { return message("support_header"); }
inline vesk_localization_ui::LocalizedText donate() { return message("donate"); }
inline vesk_localization_ui::LocalizedText donate_caption() { return message("donate_caption"); }
inline vesk_localization_ui::LocalizedText support_footer() { return message("support_footer"); }
// The News and Apps sections' titles.
inline vesk_localization_ui::LocalizedText news_header() { return message("news_header"); }
inline vesk_localization_ui::LocalizedText apps_header() { return message("apps_header"); }
// The Apps section's footer when its rows open the iOS store, the Android store, or web pages.
inline vesk_localization_ui::LocalizedText apps_footer_ios() { return message("apps_footer_ios"); }
inline vesk_localization_ui::LocalizedText apps_footer_android() {
  return message("apps_footer_android");
}
inline vesk_localization_ui::LocalizedText apps_footer_other() {
  return message("apps_footer_other");
}
// The last row of the Apps section.
inline vesk_localization_ui::LocalizedText all_apps() { return message("all_apps"); }

}  // namespace str

}  // namespace vesk_piece_hollin::res
