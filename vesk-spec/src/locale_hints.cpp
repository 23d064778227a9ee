/*
 * Collects locale names from the environment in the order the variables are listed, so earlier
 * ones rank higher and a repeated name keeps its first place. Values that are not valid UTF-8 are
 * skipped whole.
 */
#include "vesk_spec/locale_hints.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "utf8.hpp"

namespace vesk_spec {
namespace {

void collect(std::string_view entry, std::vector<std::string>& hints) {
  // The cut at the dot comes before the "C" test, so "C.UTF-8" is dropped too, while "de_DE.UTF-8"
  // becomes "de-DE".
  entry = entry.substr(0, entry.find('.'));
  if (entry.empty()) return;
  std::string hint(entry);
  std::replace(hint.begin(), hint.end(), '_', '-');
  if (hint == "C" || hint == "POSIX") return;
  if (std::find(hints.begin(), hints.end(), hint) != hints.end()) return;
  hints.push_back(std::move(hint));
}

}  // namespace

std::vector<std::string> posix_locale_hints() {
  std::vector<std::string> hints;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) continue;
    const std::string_view value(raw);
    if (!detail::is_valid_utf8(value)) continue;
    if (std::string_view(name) != "LANGUAGE") {
      collect(value, hints);
      continue;
    }
    // Only LANGUAGE is split at colons; "de::en" yields an empty middle piece, which collect
    // ignores.
    std::size_t start = 0;
    while (true) {
      const auto end = value.find(':', start);
      collect(
          value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
          hints);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return hints;
}

}  // namespace vesk_spec
