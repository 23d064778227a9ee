// Locale-aware ordering of texts for lists that users sort.
#pragma once

#include <compare>
#include <string_view>

namespace vesk_localization::collate {

// The order of `a` and `b` by the current locale's collation (reads the locale, tracked).
std::weak_ordering compare(std::string_view a, std::string_view b);

// The order by the collation of `locale` (its defaults; the collator is made once per locale and
// thread); UTF-8 byte order when the tag does not parse or no collation data can be had.
std::weak_ordering compare_in(std::string_view locale, std::string_view a, std::string_view b);

}  // namespace vesk_localization::collate
