// Grammar checking with link-grammar. The main thread keeps the verdicts on the sentences it met
// and hands the others to the grammar's thread, which opens the dictionary of the chosen language
// at its first sentence (that takes half a second) and parses one sentence after another, sending
// the verdicts back in batches. A sentence the grammar cannot link whole, with no word left out, is
// rejected; one whose parse runs out of time, or any sentence when the dictionary could not be
// opened, is let be.
#include "grammar_internal.hpp"

#include <langinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <glib.h>
#include <link-grammar/link-includes.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk::grammar {

namespace {

constexpr const char* kGrammarTarget = "vesk_toolkit_gtk::grammar";
// Longer sentences are not judged: their parse takes long and says little.
constexpr std::size_t kLongestSentence = 600;
// The time one parse may take, in seconds.
constexpr int kParseSeconds = 2;
// Verdicts the main thread remembers at most once the texts it checks have settled; past that the
// least recently used are forgotten. While verdicts are awaited, none used since the texts last
// settled is forgotten: the lines that wait are looked at again whole, and a verdict forgotten
// there would be asked for, and parsed, again and again while they wait.
constexpr std::size_t kRemembered = 20000;
// How long the grammar's thread gathers verdicts before it sends them.
constexpr auto kBatch = std::chrono::milliseconds(40);
// Link-grammar's folder of dictionaries when its configuration does not name one.
constexpr const char* kDefaultDictionaries = "/usr/share/link-grammar";
// The grammars that are checked. Of the others link-grammar ships (Debian's
// link-grammar-dictionaries-all), German, Kazakh, Lithuanian, Russian, Turkish and Vietnamese
// reject ordinary sound sentences of their languages ("Das Wetter ist schön.", "Я живу в
// Москве."), Indonesian knows too few words to judge a sentence (one with a word it lacks is let
// be), and Arabic, Persian, Hebrew and Thai are written without the capitals a sentence is found
// by here.
constexpr std::string_view kChecked[] = {"en"};

// ---- Sentences ----

bool is_blank(gunichar c) {
  return g_unichar_isspace(c) || c == 0x00A0;
}

bool is_terminal(gunichar c) {
  return c == '.' || c == '!' || c == '?' || c == 0x2026;  // … ends one too
}

bool is_closer(gunichar c) {
  return c == '"' || c == '\'' || c == ')' || c == ']' || c == 0x2019 || c == 0x201D ||
         c == 0x00BB || c == 0x203A;
}

bool is_opener(gunichar c) {
  return c == '"' || c == '\'' || c == '(' || c == '[' || c == 0x2018 || c == 0x201C ||
         c == 0x00AB || c == 0x2039 || c == 0x00BF || c == 0x00A1;
}

gunichar char_at(std::string_view text, std::size_t at) {
  return g_utf8_get_char(text.data() + at);
}

std::size_t next_at(std::string_view text, std::size_t at) {
  return static_cast<std::size_t>(g_utf8_next_char(text.data() + at) - text.data());
}

// Whether the period at `dot` may be an abbreviation's: the word before it is one letter ("J."),
// holds a period itself ("U.S.", "e.g."), is a capitalised word of up to three letters ("Dr.",
// "Mrs.") or one of the usual short forms.
bool abbreviation_before(std::string_view text, std::size_t dot) {
  std::size_t start = dot;
  while (start > 0) {
    const char* before = g_utf8_prev_char(text.data() + start);
    const gunichar c = g_utf8_get_char(before);
    if (is_blank(c) || is_opener(c)) break;
    start = static_cast<std::size_t>(before - text.data());
  }
  const std::string_view word = text.substr(start, dot - start);
  if (word.empty()) return false;
  if (word.find('.') != std::string_view::npos) return true;
  const glong letters = g_utf8_strlen(word.data(), static_cast<gssize>(word.size()));
  if (letters == 1) return true;
  if (letters <= 3 && g_unichar_isupper(char_at(word, 0))) return true;
  for (const std::string_view shortened : {"etc", "vs", "approx", "incl", "cf"}) {
    if (word == shortened) return true;
  }
  return false;
}

}  // namespace

std::vector<Sentence> sentences(std::string_view paragraph) {
  std::vector<Sentence> found;
  if (!g_utf8_validate(paragraph.data(), static_cast<gssize>(paragraph.size()), nullptr)) {
    return found;
  }
  const std::size_t size = paragraph.size();
  std::size_t at = 0;
  while (at < size) {
    while (at < size && is_blank(char_at(paragraph, at))) at = next_at(paragraph, at);
    if (at >= size) break;
    const std::size_t start = at;
    // Whether the piece can be judged: no period inside it that may be an abbreviation's before
    // a word in lower case ("e.g. a hammer"), which the grammar does not know to read through.
    bool judged = true;
    std::size_t end = std::string_view::npos;
    gunichar last_terminal = 0;
    bool ellipsis = false;
    while (at < size) {
      if (!is_terminal(char_at(paragraph, at))) {
        at = next_at(paragraph, at);
        continue;
      }
      const std::size_t run = at;
      std::size_t terminals = 0;
      gunichar last = 0;
      bool dots = false;
      while (at < size && is_terminal(char_at(paragraph, at))) {
        last = char_at(paragraph, at);
        dots = dots || last == 0x2026 || (last == '.' && terminals > 0);
        ++terminals;
        at = next_at(paragraph, at);
      }
      while (at < size && is_closer(char_at(paragraph, at))) at = next_at(paragraph, at);
      if (at < size && !is_blank(char_at(paragraph, at))) continue;  // inside a word: "3.5"
      // The piece ends here unless a period that may be an abbreviation's is followed by more.
      std::size_t next = at;
      while (next < size && is_blank(char_at(paragraph, next))) next = next_at(paragraph, next);
      const bool single_dot = terminals == 1 && last == '.';
      if (next < size) {
        const gunichar following = char_at(paragraph, next);
        if (single_dot && g_unichar_islower(following)) {
          judged = judged && !abbreviation_before(paragraph, run);
          continue;
        }
        if (single_dot && abbreviation_before(paragraph, run)) continue;
      }
      end = at;
      last_terminal = last;
      ellipsis = dots;
      break;
    }
    if (end == std::string_view::npos) break;  // the rest is no sentence: nothing ends it
    // A capital first, after any opening quotes or brackets.
    std::size_t first = start;
    while (first < end && is_opener(char_at(paragraph, first))) first = next_at(paragraph, first);
    const gunichar initial = first < end ? char_at(paragraph, first) : 0;
    const bool capital = g_unichar_isupper(initial) || g_unichar_istitle(initial);
    const bool final = last_terminal == '.' || last_terminal == '!' || last_terminal == '?';
    if (judged && capital && final && !ellipsis && end - start <= kLongestSentence) {
      found.push_back({start, end});
    }
    at = end;
  }
  return found;
}

std::optional<std::string> language_for(std::span<const std::string> languages,
                                        std::span<const std::string> spelling,
                                        std::span<const std::string> grammars) {
  const auto language_of = [](std::string_view tag) {
    std::string language(tag.substr(0, tag.find_first_of("-_.@")));
    for (char& c : language) c = static_cast<char>(g_ascii_tolower(c));
    return language;
  };
  const std::vector<std::string> fallback{"en-US"};
  if (languages.empty()) languages = fallback;
  for (const std::string& tag : languages) {
    const std::string language = language_of(tag);
    if (language.empty()) continue;
    for (const std::string& grammar : grammars) {
      if (language_of(grammar) == language) return language;
    }
    for (const std::string& dictionary : spelling) {
      if (language_of(dictionary) == language) return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// ---- The grammar's thread ----

struct Parsed {
  std::string sentence;
  Verdict verdict = Verdict::Sound;
};

// What the main thread and the grammar's thread share, under the lock.
struct Queue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> sentences;
  bool working = false;    // the thread holds sentences whose verdicts it has not sent yet
  std::size_t parsed = 0;  // sentences parsed so far
  bool stopping = false;   // the process is exiting: the thread ends at its next sentence
};

// A verdict remembered, with its place in the order of use.
struct Remembered {
  Verdict verdict = Verdict::Sound;
  std::uint64_t used = 0;  // the round of checking it was last used in
  std::list<const std::string*>::iterator place;
};

// The main thread's side.
struct Checks {
  bool chosen = false;
  std::optional<std::string> language;
  std::string folder;
  Queue* queue = nullptr;         // made with the thread, never destroyed
  std::thread* thread = nullptr;  // joined when the process exits
  pid_t started_in = 0;           // a forked child has no such thread to stop
  std::unordered_map<std::string, Remembered> verdicts;
  std::list<const std::string*> recency;  // the keys of `verdicts`, the most recently used first
  std::uint64_t round = 0;                // a round of checking ends when no verdict is awaited
  std::unordered_set<std::string> asked;
  std::vector<std::function<void()>> callbacks;
};

Checks& checks() {
  static Checks* const the_checks = new Checks();  // the thread may outlive static destructors
  return *the_checks;
}

// The library's messages on the grammar's thread, logged while the process is not exiting (the
// logger may be gone by then). The lock holds the exit back until the line is written.
void quiet_messages(lg_errinfo* error, void* data) {
  if (error == nullptr || error->severity > lg_Warn || error->text == nullptr) return;
  auto* queue = static_cast<Queue*>(data);
  const std::lock_guard<std::mutex> held(queue->lock);
  if (!queue->stopping) vesk_log::debug(kGrammarTarget, "link-grammar: {}", error->text);
}

void deliver(std::vector<Parsed> parsed);

// Opens the dictionary at the first sentence, then parses sentence after sentence. Once told to
// stop it logs and sends nothing more: each log line and each sending happens under the lock, after
// a look at `stopping`.
void parse_forever(Queue* queue, const std::string& language, const std::string& folder) {
  std::optional<Grammar> grammar;
  for (;;) {
    std::vector<Parsed> parsed;
    const auto batch_start = std::chrono::steady_clock::now();
    {
      std::unique_lock<std::mutex> held(queue->lock);
      queue->wake.wait(held, [&] { return !queue->sentences.empty() || queue->stopping; });
      if (queue->stopping) break;
    }
    if (!grammar) {
      lg_error_set_handler(quiet_messages, queue);
      const auto began = std::chrono::steady_clock::now();
      grammar.emplace(language, folder);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - began);
      const std::lock_guard<std::mutex> held(queue->lock);
      if (queue->stopping) break;
      if (grammar->opened()) {
        vesk_log::debug(kGrammarTarget, "grammar of \"{}\" opened in {} ms", language,
                        took.count());
      } else {
        vesk_log::info(kGrammarTarget,
                       "the grammar of \"{}\" could not be opened: no sentence is checked",
                       language);
      }
    }
    for (;;) {
      std::string sentence;
      {
        const std::lock_guard<std::mutex> held(queue->lock);
        if (queue->sentences.empty() || queue->stopping) break;
        sentence = std::move(queue->sentences.front());
        queue->sentences.pop_front();
        queue->working = true;
        ++queue->parsed;
      }
      const Verdict verdict = grammar->verdict(sentence);
      parsed.push_back({std::move(sentence), verdict});
      if (std::chrono::steady_clock::now() - batch_start >= kBatch) break;
    }
    const std::lock_guard<std::mutex> held(queue->lock);
    if (queue->stopping) break;
    deliver(std::move(parsed));
    queue->working = false;
  }
}

// Run at exit, before the library's and the runtime's own teardown: a thread still inside
// link-grammar while they go would run on freed state.
void stop_at_exit() {
  Checks& c = checks();
  if (c.thread == nullptr || c.started_in != getpid()) return;
  {
    const std::lock_guard<std::mutex> held(c.queue->lock);
    c.queue->stopping = true;
    c.queue->sentences.clear();
  }
  c.queue->wake.notify_one();
  if (c.thread->joinable()) c.thread->join();
}

// A verdict used now: the most recently used, in this round.
void used(Checks& c, Remembered& remembered) {
  remembered.used = c.round;
  c.recency.splice(c.recency.begin(), c.recency, remembered.place);
}

// Keeps a verdict; past kRemembered the least recently used go, unless used in this round.
void remember(Checks& c, std::string sentence, Verdict verdict) {
  const auto [found, added] = c.verdicts.try_emplace(std::move(sentence));
  found->second.verdict = verdict;
  if (!added) {
    used(c, found->second);
    return;
  }
  c.recency.push_front(&found->first);
  found->second.place = c.recency.begin();
  found->second.used = c.round;
  while (c.verdicts.size() > kRemembered && c.verdicts.at(*c.recency.back()).used != c.round) {
    c.verdicts.erase(*c.recency.back());
    c.recency.pop_back();
  }
}

void deliver(std::vector<Parsed> parsed) {
  post_job([parsed = std::move(parsed)]() mutable {
    Checks& c = checks();
    for (Parsed& one : parsed) {
      c.asked.erase(one.sentence);
      remember(c, std::move(one.sentence), one.verdict);
    }
    if (c.asked.empty()) ++c.round;
    for (const auto& callback : c.callbacks) {
      vesk_process::ffi_guard::contain([&] { callback(); });
    }
  });
}

// The program's character type must be UTF-8 before the library opens a dictionary: it sets it
// itself otherwise, for the whole process, on the grammar's thread.
bool utf8_characters() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && g_ascii_strcasecmp(codeset, "UTF-8") == 0) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

}  // namespace

bool available(std::span<const std::string> spelling) {
  Checks& c = checks();
  if (c.chosen) return c.language.has_value();
  c.chosen = true;
  c.folder = dictionary_folder();
  const std::vector<std::string> grammars = installed_grammars(c.folder);
  c.language = language_for(environment_locale_hints(), spelling, grammars);
  if (c.language && !utf8_characters()) {
    vesk_log::info(kGrammarTarget,
                   "no UTF-8 character type for the grammar: no sentence is "
                   "checked");
    c.language.reset();
  }
  if (!c.language) return false;
  c.queue = new Queue();
  c.started_in = getpid();
  c.thread = new std::thread([queue = c.queue, language = *c.language, folder = c.folder] {
    pthread_setname_np(pthread_self(), "vesk-grammar");
    parse_forever(queue, language, folder);
  });
  std::atexit(stop_at_exit);
  return true;
}

Verdict judge(const std::string& sentence) {
  Checks& c = checks();
  if (!c.language || c.queue == nullptr) return Verdict::Sound;
  if (const auto found = c.verdicts.find(sentence); found != c.verdicts.end()) {
    used(c, found->second);
    return found->second.verdict;
  }
  if (c.asked.insert(sentence).second) {
    {
      const std::lock_guard<std::mutex> held(c.queue->lock);
      c.queue->sentences.push_back(sentence);
    }
    c.queue->wake.notify_one();
  }
  return Verdict::Unknown;
}

void on_verdicts(std::function<void()> callback) {
  checks().callbacks.push_back(std::move(callback));
}

bool waiting() {
  return !checks().asked.empty();
}

std::size_t parsed() {
  const Checks& c = checks();
  if (c.queue == nullptr) return 0;
  const std::lock_guard<std::mutex> held(c.queue->lock);
  return c.queue->parsed;
}

bool idle() {
  const Checks& c = checks();
  if (c.queue == nullptr) return true;
  const std::lock_guard<std::mutex> held(c.queue->lock);
  return c.queue->sentences.empty() && !c.queue->working;
}

std::string dictionary_folder() {
  const std::string_view configuration = linkgrammar_get_configuration();
  constexpr std::string_view kKey = "DICTIONARY_DIR=";
  if (const std::size_t at = configuration.find(kKey); at != std::string_view::npos) {
    std::string_view folder = configuration.substr(at + kKey.size());
    folder = folder.substr(0, folder.find_first_of(" \t\n\""));
    if (!folder.empty()) return std::string(folder);
  }
  return kDefaultDictionaries;
}

std::vector<std::string> installed_grammars(const std::string& folder) {
  std::vector<std::string> languages;
  std::error_code error;
  for (const std::string_view language : kChecked) {
    const std::filesystem::path dictionary =
        std::filesystem::path(folder) / std::string(language) / "4.0.dict";
    if (std::filesystem::exists(dictionary, error)) languages.emplace_back(language);
  }
  return languages;
}

Grammar::Grammar(const std::string& language, const std::string& folder) {
  dictionary_set_data_dir(folder.c_str());
  dictionary_ = dictionary_create_lang(language.c_str());
  if (dictionary_ == nullptr) return;
  options_ = parse_options_create();
  parse_options_set_verbosity(options_, 0);
  parse_options_set_linkage_limit(options_, 1);
  parse_options_set_min_null_count(options_, 0);
  parse_options_set_max_null_count(options_, 0);
  parse_options_set_max_parse_time(options_, kParseSeconds);
  parse_options_set_spell_guess(options_, 0);
}

Grammar::~Grammar() {
  if (options_ != nullptr) parse_options_delete(options_);
  if (dictionary_ != nullptr) dictionary_delete(dictionary_);
}

Verdict Grammar::verdict(const std::string& sentence) {
  if (dictionary_ == nullptr) return Verdict::Sound;
  ::Sentence parsing = sentence_create(sentence.c_str(), dictionary_);
  if (parsing == nullptr) return Verdict::Sound;
  const int linkages = sentence_parse(parsing, options_);
  const bool ran_out = parse_options_timer_expired(options_) != 0 ||
                       parse_options_resources_exhausted(options_) != 0;
  sentence_delete(parsing);
  return linkages == 0 && !ran_out ? Verdict::Rejected : Verdict::Sound;
}

}  // namespace vesk_toolkit_gtk::grammar
