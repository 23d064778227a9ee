// Case folding, word starts and word-start search matching.
#include <vesk_localization/localization.hpp>
#include <vesk_localization/search.hpp>

#include "../lib/icu_support.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace vesk_localization::search {

// Folds case by the rules of a language and finds a query at the beginnings of words.
// matches_search_in trims and folds the query, then folds the haystack from each offset given by
// word_starts and tests for a prefix, so a query can run across several words. fold_marks also
// removes accents; the matching here does not use it, so accents count in a search.
std::string fold(std::string_view locale, std::string_view text) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_-"));
  const bool turkic = language == "tr" || language == "az";
  icu::UnicodeString folded = detail::from_utf8(text);
  // In Turkish and Azerbaijani "I" folds to dotless "ı" and "İ" to plain "i". Elsewhere "I" gives
  // "i", and "İ" gives "i" followed by a combining dot.
  folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  return detail::to_utf8(folded);
}

std::string fold_marks(std::string_view locale, std::string_view text) {
  // ICU would replace what is not UTF-8; a text that is not UTF-8 matches nothing instead.
  for (int32_t at = 0; at < static_cast<int32_t>(text.size());) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
    if (c < 0) return {};
  }
  const std::string_view language = locale.substr(0, locale.find_first_of("_-"));
  const bool turkic = language == "tr" || language == "az";
  icu::UnicodeString folded = detail::from_utf8(text);
  folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
  // Without the normalizers the result is still case-folded, but keeps its accents.
  if (U_FAILURE(status) || decompose == nullptr || compose == nullptr) {
    return detail::to_utf8(folded);
  }
  const icu::UnicodeString apart = decompose->normalize(folded, status);
  if (U_FAILURE(status)) return detail::to_utf8(folded);
  // The letters without the nonspacing marks that decomposing split off them.
  icu::UnicodeString bare;
  for (int32_t at = 0; at < apart.length(); at = apart.moveIndex32(at, 1)) {
    const UChar32 c = apart.char32At(at);
    // Decomposing turned "é" into "e" and a mark, and the mark is dropped here. Letters such as
    // "ø" do not decompose and stay as they are.
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
  }
  // Composing again rejoins what was split but not removed, such as Korean syllables.
  const icu::UnicodeString composed = compose->normalize(bare, status);
  return detail::to_utf8(U_FAILURE(status) ? bare : composed);
}

std::vector<std::size_t> word_starts(std::string_view text) {
  // The start of the text is a candidate even when it is not a word or when ICU fails, so matching
  // there still works.
  std::vector<std::size_t> starts{0};
  if (text.empty()) return starts;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !words) return starts;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    utext_close(utext);
    return starts;
  }
  // Reading the UTF-8 directly makes the boundaries byte offsets, which matches_search_in can pass
  // to substr.
  words->setText(utext, status);
  if (U_SUCCESS(status)) {
    int32_t previous = words->first();
    for (int32_t boundary = words->next(); boundary != icu::BreakIterator::DONE;
         previous = boundary, boundary = words->next()) {
      // The status describes the segment that has just ended, so its start is the previous
      // boundary. Spaces and punctuation fall below the limit; offset 0 is already listed.
      if (words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT && previous > 0) {
        starts.push_back(static_cast<std::size_t>(previous));
      }
    }
  }
  // The iterator reads from utext, so it goes before the text is closed.
  words.reset();
  utext_close(utext);
  return starts;
}

namespace {
std::string trim_white_space(std::string_view text) {
  icu::UnicodeString s = detail::from_utf8(text);
  int32_t start = 0;
  int32_t end = s.length();
  while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
  while (end > start) {
    // Steps back a whole code point, so a surrogate pair is not split.
    const int32_t before = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(before))) break;
    end = before;
  }
  return detail::to_utf8(s.tempSubStringBetween(start, end));
}
}  // namespace

bool matches_search_in(std::string_view locale, std::string_view haystack, std::string_view query) {
  const std::string needle = fold(locale, trim_white_space(query));
  // A query that is empty or all white space matches any text.
  if (needle.empty()) return true;
  for (const std::size_t start : word_starts(haystack)) {
    // The haystack is cut before folding because folding can change lengths: "ß" becomes "ss", and
    // offsets into the original would no longer fit.
    if (fold(locale, haystack.substr(start)).starts_with(needle)) return true;
  }
  return false;
}

bool matches_search(std::string_view haystack, std::string_view query) {
  return matches_search_in(locale().get(), haystack, query);
}

}  // namespace vesk_localization::search
