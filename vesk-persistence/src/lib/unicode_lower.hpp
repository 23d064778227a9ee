// Lower case of a text by the full Unicode mapping of the root locale, shared by the SQL function
// "vesk_fold" and by predicates evaluated in memory, so that both fold alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_persistence::detail {

// The text lower-cased; ill-formed UTF-8 is first made well-formed with U+FFFD. None only when
// the conversion itself fails.
std::optional<std::string> unicode_lower(std::string_view text);

// The number of Unicode scalar values of well-formed UTF-8 text.
std::size_t scalar_count(std::string_view text);

}  // namespace vesk_persistence::detail
