// ICU helpers: strict tag parsing, UTF-8 conversion, skeleton date formats.
#include "icu_support.hpp"

#include "civil.hpp"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include <array>
#include <limits>

namespace vesk_localization::detail {

// Conversions between the library's strings and dates and their ICU forms, with ICU failures
// turned into plain results: an empty optional, "und" or a null format. Tags are checked strictly
// before a locale is made from them. Date formats and epoch_millis share one calendar, proleptic
// Gregorian in GMT, so a date turned into milliseconds comes back out of the format with the same
// fields.
std::optional<icu::Locale> parse_locale(std::string_view tag) {
  if (tag.empty() || tag.size() > 200) return std::nullopt;
  std::string text(tag);
  for (char& c : text) {
    if (c == '_') c = '-';
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
      return std::nullopt;
    }
  }
  std::array<char, ULOC_FULLNAME_CAPACITY> id{};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_forLanguageTag(text.c_str(), id.data(),
                                             static_cast<int32_t>(id.size()), &parsed, &status);
  // ICU stops at the first ill-formed subtag and reports how much it read: for "en-!!" that is 2
  // of 5 characters, so the tag is refused. The warning means the identifier filled the buffer
  // without a terminator and cannot be read as a C string.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0 ||
      parsed != static_cast<int32_t>(text.size())) {
    return std::nullopt;
  }
  icu::Locale locale(id.data());
  if (locale.isBogus()) return std::nullopt;
  return locale;
}

std::string language_tag(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = locale.toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || tag.empty()) return "und";
  return tag;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::unique_ptr<icu::DateFormat> make_date_format(const icu::Locale& base, const char* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(base);
  // Some locales default to another calendar, such as the Buddhist one for Thai, which would
  // change both the pattern and the year.
  locale.setKeywordValue("calendar", "gregorian", status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return nullptr;
  const icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
  if (U_FAILURE(status) || pattern.isEmpty()) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  auto calendar =
      std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
  if (U_FAILURE(status)) return nullptr;
  // ICU otherwise switches to the Julian calendar before October 1582, which would disagree with
  // days_from_civil.
  calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptCalendar(calendar.release());
  return format;
}

double epoch_millis(long long year, int month, int day, int hour, int minute, int second) {
  const long long days = days_from_civil(year, month, day);
  // 1970-01-02 00:00:01 is day 1, so (86400 + 1) * 1000 = 86401000.
  return (static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second) * 1000.0;
}

}  // namespace vesk_localization::detail
