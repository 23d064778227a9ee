// Search matching for short texts such as titles and names: a query matches where it starts at
// the beginning of a word, ignoring case by the locale's case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_localization::search {

// Full case folding; Turkic folding for "tr" and "az" (the language before the first "_" or
// "-"). The result may differ in length from the input (ß folds to "ss").
std::string fold(std::string_view locale, std::string_view text);

// `fold`, with the marks that accents put on letters dropped (É, é and e all give "e", Å gives
// "a", ñ gives "n"), in the composed normal form: for matching what is typed against a text
// whatever accents either carries. Empty for text that is not UTF-8.
std::string fold_marks(std::string_view locale, std::string_view text);

// Byte offsets where words start: 0, then the start of every word-like segment (letters,
// numbers, ideographs) after 0, ascending.
std::vector<std::size_t> word_starts(std::string_view text);

// True when the trimmed, folded query is empty or the folded haystack from one of its word
// starts begins with it. The first form reads the current locale (tracked).
bool matches_search(std::string_view haystack, std::string_view query);
bool matches_search_in(std::string_view locale, std::string_view haystack, std::string_view query);

}  // namespace vesk_localization::search
