// ICU helpers shared by the library's sources (never included by public headers): strict
// parsing of locale tags, UTF-8 conversion and date formats built from skeletons.
#pragma once

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_localization::detail {

// The tag as an ICU locale when the whole tag is a well-formed language tag ("_" is read as
// "-"); nothing for an empty or malformed tag.
std::optional<icu::Locale> parse_locale(std::string_view tag);

// The locale's identifier written as a language tag ("en-US").
std::string language_tag(const icu::Locale& locale);

std::string to_utf8(const icu::UnicodeString& text);
icu::UnicodeString from_utf8(std::string_view text);

// A Gregorian (proleptic, no Julian switch) date format in UTC for the best pattern of
// `skeleton` in `locale`; null when the locale data cannot give one.
std::unique_ptr<icu::DateFormat> make_date_format(const icu::Locale& locale, const char* skeleton);

// Milliseconds since 1970-01-01T00:00:00 UTC of a proleptic Gregorian date and time.
double epoch_millis(long long year, int month, int day, int hour, int minute, int second);

// Whether ICU's calendar can hold a date of this year.
inline bool calendar_year_in_range(long long year) {
  return year >= -5000000 && year <= 5000000;
}

}  // namespace vesk_localization::detail
