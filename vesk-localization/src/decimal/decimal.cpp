// Decimal and percent formatting for code, with per-thread cached formatters, and the percent
// affixes this library decides itself.
#include <vesk_localization/decimal.hpp>
#include <vesk_localization/localization.hpp>

#include "../lib/icu_support.hpp"
#include "../lib/root.hpp"
#include "decimal_value.hpp"

#include <algorithm>
#include <cmath>

namespace vesk_localization::decimal {
namespace {

// Writes numbers as decimals or percentages with a fixed count of fraction digits. A double is
// first turned into decimal digits, which are rounded and padded here, and the resulting ASCII
// text goes to a cached ICU formatter for the locale's digits, separators and grouping.
// Percentages take the same path after a shift by two places, and then get a sign and spacing
// chosen from the written digits, the language and the region.
std::string not_finite(double number) {
  if (std::isnan(number)) return "NaN";
  return number < 0 ? "-inf" : "inf";
}

// The pointer refers to the cache entry, which keeps ownership. A tag that does not parse is
// cached as an empty entry and gives null.
const icu::number::LocalizedNumberFormatter* thread_formatter(std::string_view locale,
                                                              int fraction) {
  auto& cache = detail::root().decimal_formatters;
  auto key = std::make_tuple(std::string(locale), true, fraction);
  auto found = cache.find(key);
  if (found == cache.end()) {
    std::optional<icu::number::LocalizedNumberFormatter> formatter;
    if (auto parsed = detail::parse_locale(locale)) {
      using namespace icu::number;
      // The text handed over already has exactly this many fraction digits, so the precision here
      // keeps its trailing zeros: "1.50" stays at two digits.
      formatter = NumberFormatter::withLocale(*parsed)
                      .grouping(UNUM_GROUPING_AUTO)
                      .precision(Precision::minMaxFraction(fraction, fraction))
                      .roundingMode(UNUM_ROUND_HALFEVEN);
    }
    found = cache.emplace(std::move(key), std::move(formatter)).first;
  }
  return found->second ? &*found->second : nullptr;
}

// The rounded decimal text of a finite number written with exactly `fraction` digits, through
// the locale's formatter when there is one, in plain ASCII otherwise.
std::string write(std::string_view locale, int fraction, detail::DecimalValue decimal) {
  // Position -2 is the hundredths, hence the minus sign. With two digits, 1.015 becomes 1.02 and
  // 1.005 becomes 1.00, as ties go to the even digit. Rounding leaves shorter numbers alone, so
  // the padding is what turns 1.5 into 1.50.
  decimal.round_at(-fraction);
  decimal.trim_fraction_zeros();
  decimal.pad_fraction(fraction);
  const std::string plain = decimal.to_string();
  if (const auto* formatter = thread_formatter(locale, fraction)) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = formatter->formatDecimal(
        icu::StringPiece(plain.data(), static_cast<int32_t>(plain.size())), status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_SUCCESS(status)) return detail::to_utf8(text);
  }
  return plain;
}

int clamp_fraction(std::uint32_t fraction_digits) {
  // The cap is applied while the count is unsigned; a huge count cast first could turn negative.
  return static_cast<int>(std::min<std::uint32_t>(fraction_digits, 20));
}

}  // namespace

std::string format_decimal_in(std::string_view locale, std::uint32_t fraction_digits,
                              double number) {
  auto decimal = detail::DecimalValue::from_double(number);
  // No decimal value exists just for NaN and the infinities, which are written without the locale
  // and, for percentages, without a sign.
  if (!decimal) return not_finite(number);
  return write(locale, clamp_fraction(fraction_digits), *decimal);
}

std::string format_percent_in(std::string_view locale, std::uint32_t fraction_digits,
                              double number) {
  auto decimal = detail::DecimalValue::from_double(number);
  if (!decimal) return not_finite(number);
  // The shift is done on the decimal digits because multiplying the double can add an error: 0.07
  // * 100 gives 7.000000000000001.
  decimal->multiply_by_power_of_ten(2);
  std::string text = write(locale, clamp_fraction(fraction_digits), *decimal);
  // Needs the finished text, as the digits the formatter wrote can decide the percent sign.
  auto [prefix, suffix] = percent_affixes(locale, text);
  return prefix + text + suffix;
}

std::string format_decimal(std::uint32_t fraction_digits, double number) {
  return format_decimal_in(locale().get(), fraction_digits, number);
}

std::string format_percent(std::uint32_t fraction_digits, double number) {
  return format_percent_in(locale().get(), fraction_digits, number);
}

std::pair<std::string, std::string> percent_affixes(std::string_view locale,
                                                    std::string_view formatted_number) {
  // Arabic-Indic digits are U+0660..U+0669: UTF-8 D9 A0 .. D9 A9.
  for (std::size_t i = 0; i + 1 < formatted_number.size(); ++i) {
    // Plain char may be signed, in which case these bytes would be negative and never equal 0xD9.
    const auto lead = static_cast<unsigned char>(formatted_number[i]);
    const auto trail = static_cast<unsigned char>(formatted_number[i + 1]);
    if (lead == 0xD9 && trail >= 0xA0 && trail <= 0xA9) return {"", "\u066A"};
  }
  const auto end = locale.find_first_of("_-");
  const std::string_view language = locale.substr(0, end);
  std::string_view region;
  if (end != std::string_view::npos) {
    std::string_view rest = locale.substr(end + 1);
    region = rest.substr(0, rest.find_first_of("_-"));
    // Only a two-letter second part counts as a region: "de-CH" gives "CH", while "de-Latn-CH"
    // gives none. The later comparisons are case-sensitive.
    if (region.size() != 2) region = {};
  }
  if (language.size() != 2) return {"", "%"};
  if (language == "fr") {
    if (region == "CH") return {"", "%"};
    return {"", "\u202F%"};
  }
  // Must come before the list below, which holds "de" and would add a space for these regions too.
  if (language == "de" && (region == "CH" || region == "LI")) return {"", "%"};
  static constexpr std::string_view kSpaced[] = {"de", "es", "ca", "sv", "nb", "nn",
                                                 "no", "da", "fi", "ru", "cs", "sk"};
  if (std::find(std::begin(kSpaced), std::end(kSpaced), language) != std::end(kSpaced)) {
    return {"", "\u00A0%"};
  }
  if (language == "tr") return {"%", ""};
  if (language == "eu") return {"%\u00A0", ""};
  return {"", "%"};
}

}  // namespace vesk_localization::decimal
