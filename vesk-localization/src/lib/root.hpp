// The thread's localisation root: the localisation state and the per-thread caches of decimal
// formatters, date formatters and collators. Created on first use, kept until the thread ends.
#pragma once

#include <vesk_localization/datetime.hpp>

#include <unicode/coll.h>
#include <unicode/numberformatter.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vesk_localization::detail {

struct State;

struct Root {
  Root();
  ~Root();

  std::unique_ptr<State> state;             // STATE
  int readers = 0;                          // resolutions holding the state
  bool writer = false;                      // a change holding the state
  std::vector<std::string> launch_locales;  // LAUNCH_LOCALES, stored unchanged

  // decimal::FORMATTERS: (locale, grouping, fraction digits) -> formatter or its absence.
  std::map<std::tuple<std::string, bool, int>, std::optional<icu::number::LocalizedNumberFormatter>>
      decimal_formatters;
  // datetime::FORMATTERS: (locale, fields) -> formatter or its absence.
  std::map<std::pair<std::string, int>, std::unique_ptr<datetime::Formatter>> datetime_formatters;
  // collate::COLLATORS: locale -> collator or its absence.
  std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;
};

Root& root();

}  // namespace vesk_localization::detail
