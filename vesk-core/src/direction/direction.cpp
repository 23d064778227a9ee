// Layout direction of the thread and of locale tags.
#include <vesk_core/direction.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/system_signals.hpp>

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vesk_process/ascii.hpp>

namespace vesk_core {

namespace {

using vesk_geometry::LayoutDirection;

using vesk_process::ascii::is_letter;
bool is_tag_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

LayoutDirection direction_of_locale(std::string_view tag) {
  // A POSIX locale name may carry a code set and a modifier ("he_IL.UTF-8@euro").
  tag = tag.substr(0, tag.find_first_of(".@"));
  // "he_IL" gives "he". An empty or non-letter language, as in "" or "123", reads as left to right
  // without asking ICU.
  std::string language(tag.substr(0, tag.find_first_of("_-")));
  if (language.empty() || !std::all_of(language.begin(), language.end(), is_letter)) {
    return LayoutDirection::LeftToRight;
  }
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only plain tags reach the locale data; anything else is judged by its language alone.
  std::string id = std::all_of(tag.begin(), tag.end(), is_tag_char) ? std::string(tag) : language;
  std::replace(id.begin(), id.end(), '-', '_');

  char script[ULOC_SCRIPT_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t script_length = uloc_getScript(id.c_str(), script, sizeof script, &status);
  const bool script_given = U_SUCCESS(status) && script_length > 0;
  // An explicit script outranks the language table: "ku" alone is right to left through the table,
  // while "ku-Latn" skips it and is judged by its script.
  if (!script_given) {
    static constexpr std::string_view kRightToLeft[] = {"ar", "he", "iw", "fa", "ur", "ps",
                                                        "sd", "ug", "yi", "dv", "ku"};
    if (std::find(std::begin(kRightToLeft), std::end(kRightToLeft), language) !=
        std::end(kRightToLeft)) {
      return LayoutDirection::RightToLeft;
    }
  }
  // Also decides for languages outside the table when no script was given.
  return uloc_isRightToLeft(id.c_str()) ? LayoutDirection::RightToLeft
                                        : LayoutDirection::LeftToRight;
}

void set_layout_direction(LayoutDirection direction) {
  system_signals::DIRECTION.set(direction);
}

LayoutDirection layout_direction() {
  // Tested first so that the signal is neither read nor written once the root is gone.
  if (root_torn_down()) return LayoutDirection::LeftToRight;
  // A direction that is already set wins over the environment.
  if (auto decided = system_signals::DIRECTION.get()) return *decided;
  const char* locale = std::getenv("VESK_LOCALE");
  const LayoutDirection direction =
      locale != nullptr ? direction_of_locale(locale) : LayoutDirection::LeftToRight;
  // Stores the derived direction, so later calls return at the check above; a change to
  // VESK_LOCALE after that has no effect while the signal holds a value.
  system_signals::DIRECTION.set(direction);
  return direction;
}

bool is_rtl() {
  return layout_direction() == LayoutDirection::RightToLeft;
}

}  // namespace vesk_core
