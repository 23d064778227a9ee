// Canonical tag names: trimmed of Unicode white space and leading "#", lower-cased with the root
// locale. Plain ASCII text takes a short path that gives the same result without ICU.
#include <veskapp/model/document.hpp>

#include "document_internal.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace veskapp::model {

namespace {

// Normalises tag text by one of two routes. Pure ASCII goes through the byte-level helpers; other
// text is converted to UTF-16, trimmed by index, lower-cased by ICU and converted back. The two
// routes must agree on white space and case. An ICU failure comes back as an empty string, the
// same result as text holding nothing but white space and "#".
bool ascii_white_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool all_ascii(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the test.
  // Empty text counts as ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_tag_name(std::string_view text) {
  text = trim_ascii(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Trims again because white space may follow the "#": " # Work " becomes "# Work", then " Work",
  // then "work".
  return ascii_lower_case(trim_ascii(text));
}

bool white_space_at(const std::u16string& text, std::size_t index) {
  return u_isUWhiteSpace(text[index]);  // Every White_Space character lies in the BMP.
}

std::u16string to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // A sizing call: with no buffer, ICU reports the length needed and sets the overflow status,
  // which is expected here. Malformed UTF-8 becomes U+FFFD.
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  // ICU functions return at once when handed a failed status, so the sizing call's overflow must
  // be cleared.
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

std::u16string lower_root(const std::u16string& wide) {
  if (wide.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // Lower-casing can lengthen text: U+0130 becomes two units. Ten of them need 20 units, overflow
  // the 18 here and take the second pass at the exact size.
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
  // Drops the unused slack, which would otherwise remain as trailing NULs.
  lower.resize(static_cast<std::size_t>(units));
  return lower;
}

void trim_wide(const std::u16string& text, std::size_t& begin, std::size_t& end) {
  while (begin < end && white_space_at(text, begin)) ++begin;
  while (end > begin && white_space_at(text, end - 1)) --end;
}

}  // namespace

std::string lower_case(std::string_view text) {
  if (all_ascii(text)) return ascii_lower_case(text);
  return to_utf8(lower_root(to_utf16(text)));
}

std::string tag_name(std::string_view text) {
  if (all_ascii(text)) return ascii_tag_name(text);
  const std::u16string wide = to_utf16(text);
  std::size_t begin = 0;
  std::size_t end = wide.size();
  trim_wide(wide, begin, end);
  while (begin < end && wide[begin] == u'#') ++begin;
  trim_wide(wide, begin, end);
  // For U+00A0, "##Été" and a space, the range goes from [0, 7) to [1, 6) to [3, 6), giving "été".
  return to_utf8(lower_root(wide.substr(begin, end - begin)));
}

namespace detail {

bool is_canonical_tag(std::string_view tag) {
  // Malformed UTF-8 is never canonical, since the substituted U+FFFD differs from the original
  // bytes.
  return tag_name(tag) == tag;
}

}  // namespace detail

}  // namespace veskapp::model
