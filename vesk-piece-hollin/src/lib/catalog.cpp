// The publisher's catalog: the Fluent texts of its 13 languages, compiled in by the build.
#include <vesk_piece_hollin/res.hpp>

#include <vesk_localization/localization.hpp>

namespace vesk_piece_hollin::res::locales {

namespace {

constexpr vesk_localization::CatalogEntry kHollinEntries[] = {
#include "hollin_catalog_entries.inc"
};

}  // namespace

constinit const vesk_localization::CatalogScope SCOPE{"vesk_piece_hollin", "en", kHollinEntries};

void register_catalog() {
  vesk_localization::register_catalog(SCOPE);
}

}  // namespace vesk_piece_hollin::res::locales
