// Locale tags and texts without state: normalising tags, their base form and pseudo-locale
// test, the pseudo-locale transformation and removal of isolation marks.
#pragma once

#include <string>
#include <string_view>

namespace vesk_localization {

// Every "_" replaced with "-"; nothing else changes.
std::string normalize(std::string_view tag);
// The part before the first "-u-" (the whole tag when it has none).
std::string base_locale(std::string_view tag);
// The part before the first "-" (the whole tag when it has none).
std::string language_of(std::string_view tag);
// A tag longer than two bytes that ends with "-XA".
bool is_pseudo(std::string_view tag);
// A E I O U Y a e i o u y accented (Á É Í Ó Ú Ý á é í ó ú ý), then " ・ロング" appended.
std::string pseudolocalize(std::string_view text);
// The text without U+2068 and U+2069.
std::string strip_isolates(std::string_view text);

}  // namespace vesk_localization
