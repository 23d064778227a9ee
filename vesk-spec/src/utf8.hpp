// UTF-8 checks shared by the sources of this library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_spec::detail {

// Decodes the code point at `pos` of `text`; none for an ill-formed sequence (overlong forms,
// surrogates and values past U+10FFFF included). On success `length` is its byte count.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t pos, std::size_t& length);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace vesk_spec::detail
