// Lower-casing for search and sorting (the model's root-locale case mapping) and the white space
// around a query.
#include "index.hpp"

#include <veskapp/model/document.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace veskapp::scene::detail {

namespace {

// The length of the white space at the start (forward) or end (backward) of UTF-8 text.
std::size_t leading_space(std::string_view text) {
  int32_t at = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (at < size) {
    int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(text.data(), next, size, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    at = next;
  }
  return static_cast<std::size_t>(at);
}

std::size_t trailing_space(std::string_view text) {
  auto at = static_cast<int32_t>(text.size());
  while (at > 0) {
    int32_t previous = at;
    UChar32 c = 0;
    U8_PREV(text.data(), 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    at = previous;
  }
  return text.size() - static_cast<std::size_t>(at);
}

}  // namespace

std::string fold(std::string_view text) {
  return model::lower_case(text);
}

std::string fold_query(std::string_view text) {
  text.remove_prefix(leading_space(text));
  text.remove_suffix(trailing_space(text));
  return fold(text);
}

bool blank(std::string_view text) {
  return leading_space(text) == text.size();
}

}  // namespace veskapp::scene::detail
