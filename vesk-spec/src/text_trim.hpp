// Unicode-aware trimming and counting for the small text formats of fonts and keys.
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk_spec::detail {

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// The text without leading and trailing white space; ill-formed UTF-8 is never trimmed.
std::string_view trim_whitespace(std::string_view text);

// The number of characters: well-formed code points, each ill-formed byte counting as one.
std::size_t count_characters(std::string_view text);

}  // namespace vesk_spec::detail
