// Helpers the model's sources share.
#pragma once

#include <veskapp/model/document.hpp>

#include <optional>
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

// `Document::decode` through the general JSON reader alone, without the quick path for the
// writer's own form.
std::optional<Document> decode_general(std::string_view expected_id, std::string_view bytes);

// The quick path: the document of a text in the writer's plain form (no escapes, unsigned
// counters, every string UTF-8, every member known), not yet validated; none for any other text,
// which the general reader must then decide on.
std::optional<Document> read_plain(std::string_view bytes);

}  // namespace veskapp::model::detail
