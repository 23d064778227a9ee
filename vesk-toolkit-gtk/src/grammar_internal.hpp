// Grammar checking of text views with link-grammar: a sentence the grammar of the user's language
// cannot parse whole is marked. Which parts of a paragraph count as sentences is decided here (a
// capital at the start, ". ! ?" at the end, never a boundary an abbreviation may have made), and
// sentences are parsed on a thread of their own ("vesk-grammar"), which also opens the grammar's
// dictionary, so that neither ever holds the main loop up. Verdicts come back to the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_toolkit_gtk::grammar {

// ---- Pure parts ----

// One sentence of a paragraph, as byte offsets [start, end) into it.
struct Sentence {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Sentence&) const = default;
};

// The sentences of a paragraph (one line of text) that are judged: each runs from a capital letter
// (after opening quotes or brackets) to its final ". ! ?" (and the closing quotes or brackets after
// it), standing between a paragraph's edge or such an end and the next blank or edge. A run of
// words without that shape ("buy milk") is no sentence; neither is one whose start or end may be
// an abbreviation's period rather than a sentence's ("Dr.", "J.", "e.g.").
std::vector<Sentence> sentences(std::string_view paragraph);

// The language to check grammar in ("en"), for the user's languages in order of preference (tags
// such as "de-AT"; none means American English, as for spelling): the first that has a grammar,
// unless a language before it has a spelling dictionary but no grammar (its text is not checked
// in another language's grammar). `spelling` lists the installed spelling dictionaries ("de_AT"),
// `grammars` the languages with a grammar ("en").
std::optional<std::string> language_for(std::span<const std::string> languages,
                                        std::span<const std::string> spelling,
                                        std::span<const std::string> grammars);

// ---- Checking (main thread) ----

enum class Verdict { Unknown, Sound, Rejected };

// Whether grammar is checked at all: the user's language has a grammar (chosen at the first call,
// with the installed spelling dictionaries `spelling`).
bool available(std::span<const std::string> spelling);

// The verdict on a sentence: known at once when it was parsed before; else Unknown, and the
// sentence is parsed on the grammar's thread (its verdict then comes with `on_verdicts`).
Verdict judge(const std::string& sentence);

// Called on the main thread whenever verdicts came in.
void on_verdicts(std::function<void()> callback);

// Whether sentences wait to be parsed (for tests).
bool waiting();

}  // namespace vesk_toolkit_gtk::grammar
