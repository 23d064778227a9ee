// The planner's message catalog: one Fluent text of English messages compiled into the program,
// installed with "en" as its locale and base locale so that every locale shows these texts.
#pragma once

#include <span>
#include <string_view>
#include <utility>

namespace veskapp::res {

// The locale of the catalog and the base locale of the planner's messages.
inline constexpr std::string_view kCatalogLocale = "en";

// The Fluent text of the catalog.
std::string_view catalog_text();

// The catalogs to hand to the launcher or to localisation: one pair of kCatalogLocale and
// catalog_text(). The span stays valid for the whole run.
std::span<const std::pair<std::string_view, std::string_view>> catalogs();

}  // namespace veskapp::res
