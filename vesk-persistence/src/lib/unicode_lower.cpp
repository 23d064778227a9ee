/*
 * Lower-cases UTF-8 text by repairing it, converting it to UTF-16 for ICU, mapping it there and
 * converting back; both encoding conversions run twice, first without a buffer to learn the
 * length. A separate helper counts code points.
 */
#include "unicode_lower.hpp"

#include "utf8_lossy.hpp"

#include <unicode/ustring.h>

namespace vesk_persistence::detail {

std::optional<std::string> unicode_lower(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  // ICU functions return at once when status already holds a failure, so the overflow left by the
  // measuring call must be cleared first.
  status = U_ZERO_ERROR;
  u_strFromUTF8(wide.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Lower-casing can lengthen text: U+0130 becomes two units, so 17 of them need 34 where this
  // buffer holds 33, and the mapping is repeated at the reported length.
  std::u16string lower(wide.size() + 16, u'\0');
  status = U_ZERO_ERROR;
  int32_t lower_units = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                     units, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.assign(static_cast<std::size_t>(lower_units), u'\0');
    status = U_ZERO_ERROR;
    lower_units = u_strToLower(lower.data(), lower_units, wide.data(), units, "", &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), lower_units, &status);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, nullptr, lower.data(), lower_units, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Every byte that does not continue a sequence starts one scalar value.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace vesk_persistence::detail
