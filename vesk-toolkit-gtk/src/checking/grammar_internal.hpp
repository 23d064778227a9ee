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

struct Dictionary_s;     // link-grammar's
struct Parse_Options_s;  // link-grammar's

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

// The sentences the grammar's thread parsed so far (for tests).
std::size_t parsed();

// Whether the grammar's thread has nothing to parse and nothing parsed to send (for tests).
bool idle();

// ---- Grammars (for tests; any thread) ----

// The folder of link-grammar's dictionaries, as the library was built to find them.
std::string dictionary_folder();

// The languages whose grammar is installed in `folder` and checked: of the grammars link-grammar
// ships, only those that take ordinary sound sentences of their language and reject broken ones
// (English's; the other grammars Debian packages reject many sound sentences, know too few words,
// or are of scripts without the capitals sentences are found by).
std::vector<std::string> installed_grammars(const std::string& folder);

// One language's grammar, opened from `folder`, judging sentences one at a time on the calling
// thread. Not opened (the dictionary is missing or unreadable): every sentence is sound.
class Grammar {
 public:
  Grammar(const std::string& language, const std::string& folder);
  ~Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  bool opened() const { return dictionary_ != nullptr; }
  // Rejected when the grammar cannot link the sentence whole with no word left out; a parse that
  // runs out of time is sound.
  Verdict verdict(const std::string& sentence);

 private:
  Dictionary_s* dictionary_ = nullptr;
  Parse_Options_s* options_ = nullptr;
};

}  // namespace vesk_toolkit_gtk::grammar
