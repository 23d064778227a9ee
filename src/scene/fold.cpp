// Lower-casing for search and sorting: the root locale's full case mapping through ICU, with a
// short path for plain ASCII text that gives the same result.
#include "index.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace veskapp::scene::detail {

namespace {

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return wide;
}

std::string to_utf8(const std::u16string& wide) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8WithSub(nullptr, 0, &bytes, wide.data(), static_cast<int32_t>(wide.size()), 0xFFFD,
                     nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), bytes, nullptr, wide.data(), static_cast<int32_t>(wide.size()),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

std::string lower_wide(std::string_view text) {
  const std::u16string wide = to_utf16(text);
  if (wide.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::u16string lower(wide.size() + 8, u'\0');
  int32_t units = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                               static_cast<int32_t>(wide.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.assign(static_cast<std::size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    units = u_strToLower(lower.data(), units, wide.data(), static_cast<int32_t>(wide.size()), "",
                         &status);
  }
  if (U_FAILURE(status)) return {};
  lower.resize(static_cast<std::size_t>(units));
  return to_utf8(lower);
}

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
  if (!all_ascii(text)) return lower_wide(text);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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
