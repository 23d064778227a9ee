// Collation with per-thread collators.
#include <vesk_localization/collate.hpp>
#include <vesk_localization/localization.hpp>

#include "../lib/icu_support.hpp"
#include "../lib/root.hpp"

#include <cstring>

namespace vesk_localization::collate {
namespace {

// Orders two UTF-8 texts by a locale's collation rules, with plain byte order as the fallback. The
// comparison for the current locale hands its tag to the explicit form, which takes a collator
// from a cache in the shared root, keyed by the tag as given. A collator is created at the first
// use of a tag and stays owned by the cache, so callers hold a borrowed pointer.
icu::Collator* collator_for(std::string_view locale) {
  auto& cache = detail::root().collators;
  auto found = cache.find(locale);
  if (found == cache.end()) {
    std::unique_ptr<icu::Collator> collator;
    if (auto parsed = detail::parse_locale(locale)) {
      UErrorCode status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(*parsed, status));
      // A failure is stored as null too, so a tag without a collator is not tried again at each
      // comparison.
      if (U_FAILURE(status)) collator.reset();
    }
    found = cache.emplace(std::string(locale), std::move(collator)).first;
  }
  return found->second.get();
}

std::weak_ordering bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c < 0   ? std::weak_ordering::less
         : c > 0 ? std::weak_ordering::greater
                 : std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering compare_in(std::string_view locale, std::string_view a, std::string_view b) {
  if (icu::Collator* collator = collator_for(locale)) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) {
      return result == UCOL_LESS      ? std::weak_ordering::less
             : result == UCOL_GREATER ? std::weak_ordering::greater
                                      : std::weak_ordering::equivalent;
    }
  }
  // Reached when there is no collator and also when the comparison itself reports an error.
  return bytes(a, b);
}

std::weak_ordering compare(std::string_view a, std::string_view b) {
  return compare_in(locale().get(), a, b);
}

}  // namespace vesk_localization::collate
