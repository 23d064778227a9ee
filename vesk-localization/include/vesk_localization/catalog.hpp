// Message catalogs: pairs of a locale tag and the Fluent (FTL) text for that locale, compiled
// into the program, and the scope record by which a library carries a catalog of its own.
#pragma once

#include <span>
#include <string_view>

namespace vesk_localization {

struct CatalogEntry {
  std::string_view tag;  // locale tag, such as "en" or "zh-TW"
  std::string_view ftl;  // the catalog text
};

// An ordered list of (tag, text) pairs.
using Catalog = std::span<const CatalogEntry>;

// A library's own catalog. A scope is identified by its address: declare it once as an
// `inline constexpr` record (the convention is `res::locales::SCOPE`).
struct CatalogScope {
  std::string_view name;           // the library's module name, such as "vesk_toolkit_appkit"
  std::string_view source_locale;  // "en"
  Catalog catalog;
};

// The framework's core UI catalog: seven texts, "en", "fr", "es", "de", "ja", "zh", "ar".
Catalog core_catalog();

}  // namespace vesk_localization
