// Helpers the model's sources share.
#pragma once

#include <veskapp/model/document.hpp>

#include <string_view>

namespace veskapp::model::detail {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool valid_utf8(std::string_view text);

// True when `tag_name` gives the text back unchanged.
bool is_canonical_tag(std::string_view tag);

// The validation of `Document::validate`; `values_known_utf8` skips the UTF-8 check of values the
// JSON reader has already checked.
bool validate(const Document& document, std::string_view expected_id, bool values_known_utf8);

}  // namespace veskapp::model::detail
