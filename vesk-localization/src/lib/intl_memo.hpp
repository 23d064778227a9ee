// The per-bundle memo of ICU formatters: decimal formatters by grouping flag (and the exact
// digit layout of the value), date-time formatters by style pair, plural rules and the bundle
// locale's name. A construction that fails is not kept and is tried again at the next use.
#pragma once

#include <vesk_localization/fluent/value.hpp>
#include <vesk_localization/intl.hpp>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace vesk_localization::fluent {

class IntlMemo {
 public:
  explicit IntlMemo(const std::string& locale);

  // MemoLocaleName: the bundle locale's identifier as a language tag.
  const std::string& locale_name() const { return name_; }
  const icu::Locale& locale() const { return locale_; }

  // Formats a plain decimal text ("-1234.50") with the locale's symbols, showing exactly its
  // fraction digits and at least `integer_width` integer digits; nothing when no formatter can
  // be had.
  std::optional<std::string> format_decimal(const std::string& decimal, int fraction_digits,
                                            int integer_width, bool grouping);

  // The plural category ("one", "few", "other" ...) of a decimal text with its fraction digits.
  std::string plural_category(const std::string& decimal, int fraction_digits);

  icu::DateFormat* date_time(std::optional<intl::Length> date_style,
                             std::optional<intl::Length> time_style);

 private:
  const icu::number::LocalizedNumberFormatter* decimal_formatter(bool grouping, int fraction,
                                                                 int width);

  icu::Locale locale_;
  std::string name_;
  std::map<std::tuple<bool, int, int>, icu::number::LocalizedNumberFormatter> decimal_;
  std::unique_ptr<icu::number::LocalizedNumberFormatter> scratch_;
  std::map<std::pair<int, int>, std::unique_ptr<icu::DateFormat>> date_time_;
  std::unique_ptr<icu::PluralRules> plural_rules_;
};

}  // namespace vesk_localization::fluent
