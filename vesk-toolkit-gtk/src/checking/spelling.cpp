// Spell checking with enchant and grammar checking with link-grammar. Changed lines are marked
// with two buffer marks (the region still to check) and checked on idle turns, a few milliseconds
// at a time, so a long text never holds the main loop up. A word is underlined with an error tag
// (GTK draws a red wave under it); the word at the caret of a focused view waits until the caret
// leaves it, so a word being typed is not flagged half-way. The sentences of a checked line are
// looked up among the grammar's verdicts; one not parsed yet is parsed on the grammar's thread,
// and its line is looked at again (for grammar alone) once the verdict came. A rejected sentence
// is underlined in the grammar's colour, unless the caret of a focused view is in it.
#include "spelling_internal.hpp"

#include <enchant.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_set>

#include <vesk_log/log.hpp>

#include "catalog.hpp"
#include "grammar_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk::spelling {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::spelling";
// Suggestions a menu offers at most.
constexpr std::size_t kMaxSuggestions = 6;
// Time an idle turn spends checking, in microseconds.
constexpr gint64 kTurnBudget = 6000;

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// The language and region of a tag ("de-AT", "de_AT.UTF-8" → "de", "AT").
std::pair<std::string, std::string> split_tag(std::string_view tag) {
  const std::size_t end = tag.find_first_of(".@");
  tag = tag.substr(0, end);
  const std::size_t cut = tag.find_first_of("-_");
  if (cut == std::string_view::npos) return {lowered(tag), {}};
  std::string region(tag.substr(cut + 1));
  if (const std::size_t more = region.find_first_of("-_"); more != std::string::npos) {
    region = region.substr(0, more);
  }
  for (char& c : region) c = static_cast<char>(g_ascii_toupper(c));
  return {lowered(tag.substr(0, cut)), region};
}

// ---- The dictionary ----

struct Speller {
  EnchantBroker* broker = nullptr;
  EnchantDict* dict = nullptr;
  std::string tag;
  std::vector<std::string> installed;  // every dictionary enchant has
  bool looked = false;
};

Speller& speller() {
  static Speller* the_speller = new Speller();  // lives as long as the process
  return *the_speller;
}

std::vector<std::string> installed_dictionaries(EnchantBroker* broker) {
  std::vector<std::string> tags;
  enchant_broker_list_dicts(
      broker,
      [](const char* const tag, const char* const, const char* const, const char* const,
         void* data) { static_cast<std::vector<std::string>*>(data)->emplace_back(tag); },
      &tags);
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

EnchantDict* dict() {
  Speller& s = speller();
  if (s.looked) return s.dict;
  s.looked = true;
  s.broker = enchant_broker_init();
  if (s.broker == nullptr) return nullptr;
  std::vector<std::string> languages = environment_locale_hints();
  languages.emplace_back("en-US");
  s.installed = installed_dictionaries(s.broker);
  const std::optional<std::string> tag = dictionary_for(languages, s.installed);
  if (!tag) {
    vesk_log::info(kTarget, "no spelling dictionary for the user's languages: text is not checked");
    return nullptr;
  }
  s.dict = enchant_broker_request_dict(s.broker, tag->c_str());
  if (s.dict != nullptr) s.tag = *tag;
  return s.dict;
}

bool known(EnchantDict* d, const std::string& word) {
  // 0 known, above 0 misspelled, below 0 an error of the dictionary (not the word's fault).
  return enchant_dict_check(d, word.c_str(), static_cast<ssize_t>(word.size())) <= 0;
}

std::vector<std::string> suggestions(EnchantDict* d, const std::string& word) {
  std::vector<std::string> out;
  std::size_t count = 0;
  char** list = enchant_dict_suggest(d, word.c_str(), static_cast<ssize_t>(word.size()), &count);
  for (std::size_t i = 0; i < count && out.size() < kMaxSuggestions; ++i) {
    if (list[i] != nullptr && g_utf8_validate(list[i], -1, nullptr)) out.emplace_back(list[i]);
  }
  if (list != nullptr) enchant_dict_free_string_list(d, list);
  return out;
}

// A word not to check: one with a digit in it ("mp3", "2nd").
bool skipped(const std::string& word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Checking a view ----

// A stretch of the buffer still to look at, between two marks.
struct Region {
  GtkTextMark* start = nullptr;
  GtkTextMark* end = nullptr;
  bool set = false;
};

struct Checker {
  GtkWidget* view = nullptr;
  GtkTextBuffer* buffer = nullptr;    // a reference
  GtkTextTag* tag = nullptr;          // in the buffer's tag table
  GtkTextTag* grammar_tag = nullptr;  // the same
  // Lines to check for spelling and grammar.
  Region dirty;
  // Lines to check for grammar alone (their sentences' verdicts came), and lines with sentences
  // whose verdicts are awaited.
  Region regrammar;
  Region awaited;
  GtkTextMark* caret = nullptr;   // where the caret was, for the word it leaves
  GtkTextMark* edited = nullptr;  // where the text last changed, for the sentence being typed
  bool has_edited = false;
  guint idle = 0;
  std::vector<gulong> buffer_handlers;
  gulong focus_handler = 0;
  GtkEventController* click = nullptr;
  GtkEventController* keys = nullptr;
  // The word the menu was made for.
  GtkTextMark* word_start = nullptr;
  GtkTextMark* word_end = nullptr;
  std::string word;
  GSimpleActionGroup* actions = nullptr;
};

GQuark checker_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-spelling");
  return quark;
}

Checker* checker_of(GtkWidget* view) {
  return view == nullptr
             ? nullptr
             : static_cast<Checker*>(g_object_get_qdata(G_OBJECT(view), checker_quark()));
}

std::unordered_set<Checker*>& checkers() {
  static auto* all = new std::unordered_set<Checker*>();
  return *all;
}

void schedule(Checker& c);

// Adds the lines from `from` to `to` to the region.
void extend(GtkTextBuffer* buffer, Region& region, GtkTextIter from, GtkTextIter to) {
  gtk_text_iter_order(&from, &to);
  if (region.set) {
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_mark(buffer, &start, region.start);
    gtk_text_buffer_get_iter_at_mark(buffer, &end, region.end);
    if (gtk_text_iter_compare(&start, &from) < 0) from = start;
    if (gtk_text_iter_compare(&end, &to) > 0) to = end;
  }
  gtk_text_buffer_move_mark(buffer, region.start, &from);
  gtk_text_buffer_move_mark(buffer, region.end, &to);
  region.set = true;
}

// Verdicts came in: the lines that awaited some are looked at again for grammar.
void on_verdicts() {
  for (Checker* c : checkers()) {
    if (!c->awaited.set) continue;
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_mark(c->buffer, &start, c->awaited.start);
    gtk_text_buffer_get_iter_at_mark(c->buffer, &end, c->awaited.end);
    c->awaited.set = false;
    extend(c->buffer, c->regrammar, start, end);
    schedule(*c);
  }
}

// Whether sentences are checked too: the user's language has a grammar.
bool grammar_checked() {
  static const bool checked = [] {
    dict();  // the installed spelling dictionaries
    if (!grammar::available(speller().installed)) return false;
    grammar::on_verdicts(on_verdicts);
    return true;
  }();
  return checked;
}

// Adds the lines from `from` to `to` to the region still to check.
void mark_dirty(Checker& c, GtkTextIter from, GtkTextIter to) {
  extend(c.buffer, c.dirty, from, to);
  schedule(c);
}

void mark_all_dirty(Checker& c) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(c.buffer, &start, &end);
  mark_dirty(c, start, end);
}

// Whether the word ending at `end` is being typed: the caret of the focused view stands at its
// end.
bool being_typed(const Checker& c, const GtkTextIter& end) {
  if (!gtk_widget_has_focus(c.view)) return false;
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(c.buffer, &caret, gtk_text_buffer_get_insert(c.buffer));
  return gtk_text_iter_equal(&caret, &end);
}

// Whether the sentence from `start` to `end` is being typed: the caret of the focused view stands
// in it (or just after it), where the text last changed. A caret put into a sentence changes
// nothing of its verdict.
bool sentence_being_typed(const Checker& c, const GtkTextIter& start, const GtkTextIter& end) {
  if (!c.has_edited || !gtk_widget_has_focus(c.view)) return false;
  const auto within = [&](GtkTextMark* mark) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(c.buffer, &at, mark);
    return gtk_text_iter_compare(&at, &start) >= 0 && gtk_text_iter_compare(&at, &end) <= 0;
  };
  return within(gtk_text_buffer_get_insert(c.buffer)) && within(c.edited);
}

// The grammar of one line: its rejected sentences get the grammar's underline; a line with a
// sentence whose verdict is awaited is looked at again when it comes.
void check_line_grammar(Checker& c, const GtkTextIter& start, const GtkTextIter& line_end) {
  gtk_text_buffer_remove_tag(c.buffer, c.grammar_tag, &start, &line_end);
  char* text = gtk_text_iter_get_slice(&start, &line_end);
  const std::string line = text != nullptr ? text : "";
  g_free(text);
  bool awaited = false;
  const int line_number = gtk_text_iter_get_line(&start);
  for (const grammar::Sentence& sentence : grammar::sentences(line)) {
    // Byte offsets within the line: the slice holds no hidden characters or images.
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_line_index(c.buffer, &from, line_number,
                                           static_cast<int>(sentence.start));
    gtk_text_buffer_get_iter_at_line_index(c.buffer, &to, line_number,
                                           static_cast<int>(sentence.end));
    if (sentence_being_typed(c, from, to)) continue;
    switch (grammar::judge(line.substr(sentence.start, sentence.end - sentence.start))) {
      case grammar::Verdict::Rejected:
        gtk_text_buffer_apply_tag(c.buffer, c.grammar_tag, &from, &to);
        break;
      case grammar::Verdict::Unknown:
        awaited = true;
        break;
      case grammar::Verdict::Sound:
        break;
    }
  }
  if (awaited) extend(c.buffer, c.awaited, start, start);
}

void check_line(Checker& c, EnchantDict* d, GtkTextIter start, bool grammar_only) {
  gtk_text_iter_set_line_offset(&start, 0);
  GtkTextIter line_end = start;
  if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
  if (grammar_checked()) check_line_grammar(c, start, line_end);
  if (grammar_only || d == nullptr) return;
  gtk_text_buffer_remove_tag(c.buffer, c.tag, &start, &line_end);
  GtkTextIter word_end = start;
  while (gtk_text_iter_forward_word_end(&word_end) &&
         gtk_text_iter_compare(&word_end, &line_end) <= 0) {
    GtkTextIter word_start = word_end;
    gtk_text_iter_backward_word_start(&word_start);
    if (gtk_text_iter_compare(&word_start, &start) < 0) word_start = start;
    char* slice = gtk_text_iter_get_slice(&word_start, &word_end);
    const std::string word = slice != nullptr ? slice : "";
    g_free(slice);
    if (word.empty() || skipped(word) || being_typed(c, word_end) || known(d, word)) continue;
    gtk_text_buffer_apply_tag(c.buffer, c.tag, &word_start, &word_end);
  }
}

// Checks the lines of the region until `deadline`; false when time ran out first (the region
// then begins at the next line to check).
bool check_region(Checker& c, EnchantDict* d, Region& region, bool grammar_only, gint64 deadline) {
  if (!region.set) return true;
  GtkTextIter at, end;
  gtk_text_buffer_get_iter_at_mark(c.buffer, &at, region.start);
  gtk_text_buffer_get_iter_at_mark(c.buffer, &end, region.end);
  gtk_text_iter_set_line_offset(&at, 0);
  const int last_line = gtk_text_iter_get_line(&end);
  while (gtk_text_iter_get_line(&at) <= last_line) {
    check_line(c, d, at, grammar_only);
    if (!gtk_text_iter_forward_line(&at)) break;
    if (g_get_monotonic_time() >= deadline) {
      if (gtk_text_iter_get_line(&at) > last_line) break;
      gtk_text_buffer_move_mark(c.buffer, region.start, &at);
      return false;
    }
  }
  region.set = false;
  return true;
}

// One idle turn: checks lines of the dirty region, then lines whose grammar verdicts came, until
// the turn's time is spent.
gboolean check_turn(gpointer data) {
  auto* c = static_cast<Checker*>(data);
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    EnchantDict* d = dict();
    if (d == nullptr && !grammar_checked()) {
      c->dirty.set = c->regrammar.set = false;
      c->idle = 0;
      return G_SOURCE_REMOVE;
    }
    const gint64 deadline = g_get_monotonic_time() + kTurnBudget;
    if (!check_region(*c, d, c->dirty, false, deadline) ||
        !check_region(*c, d, c->regrammar, true, deadline)) {
      return G_SOURCE_CONTINUE;
    }
    c->idle = 0;
    return G_SOURCE_REMOVE;
  });
}

void schedule(Checker& c) {
  if (c.idle != 0) return;
  // Before GTK draws the frame, so that an underline comes with the typed letter.
  c.idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, check_turn, &c, nullptr);
}

// The word around `at` that carries the underline, as (start, end); false when there is none.
bool misspelled_word_at(const Checker& c, GtkTextIter at, GtkTextIter* start, GtkTextIter* end) {
  // A point just after the word's last letter counts too.
  if (!gtk_text_iter_has_tag(&at, c.tag)) {
    if (!gtk_text_iter_backward_char(&at) || !gtk_text_iter_has_tag(&at, c.tag)) return false;
  }
  *start = at;
  if (!gtk_text_iter_starts_tag(start, c.tag)) gtk_text_iter_backward_to_tag_toggle(start, c.tag);
  *end = at;
  gtk_text_iter_forward_to_tag_toggle(end, c.tag);
  return gtk_text_iter_compare(start, end) < 0;
}

GMenuItem* menu_item(const std::string& title, const char* action, GVariant* target) {
  GMenuItem* item = g_menu_item_new(title.c_str(), nullptr);
  g_menu_item_set_action_and_target_value(item, action, target);
  return item;
}

// The corrections of the misspelled word at `at` become the view's extra menu items; elsewhere
// the menu has none.
void prepare_menu(Checker& c, const GtkTextIter* at) {
  gtk_text_view_set_extra_menu(GTK_TEXT_VIEW(c.view), nullptr);
  c.word.clear();
  EnchantDict* d = dict();
  GtkTextIter start, end;
  if (d == nullptr || at == nullptr || !misspelled_word_at(c, *at, &start, &end)) return;
  char* slice = gtk_text_iter_get_slice(&start, &end);
  c.word = slice != nullptr ? slice : "";
  g_free(slice);
  gtk_text_buffer_move_mark(c.buffer, c.word_start, &start);
  gtk_text_buffer_move_mark(c.buffer, c.word_end, &end);
  GMenu* menu = g_menu_new();
  GMenu* fixes = g_menu_new();
  const std::vector<std::string> offered = suggestions(d, c.word);
  for (const std::string& suggestion : offered) {
    GMenuItem* item =
        menu_item(suggestion, "vesk-spelling.correct", g_variant_new_string(suggestion.c_str()));
    g_menu_append_item(fixes, item);
    g_object_unref(item);
  }
  if (offered.empty()) {
    // Shown greyed: the action is never enabled.
    g_menu_append(fixes, res::no_guesses().c_str(), "vesk-spelling.none");
  }
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(fixes));
  g_object_unref(fixes);
  GMenu* word = g_menu_new();
  g_menu_append(word, res::ignore_spelling().c_str(), "vesk-spelling.ignore");
  g_menu_append(word, res::learn_spelling().c_str(), "vesk-spelling.learn");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(word));
  g_object_unref(word);
  gtk_text_view_set_extra_menu(GTK_TEXT_VIEW(c.view), G_MENU_MODEL(menu));
  g_object_unref(menu);
}

// The menu of a secondary click at the point (text view coordinates): the word under it.
void prepare_menu_at_point(Checker& c, double x, double y) {
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(c.view), GTK_TEXT_WINDOW_WIDGET,
                                        static_cast<int>(x), static_cast<int>(y), &bx, &by);
  GtkTextIter at;
  const bool over_text = gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(c.view), &at, bx, by);
  prepare_menu(c, over_text ? &at : nullptr);
}

// Replaces the word the menu was made for with a correction, as the user's own edit.
void correct(Checker& c, const char* replacement) {
  if (c.word.empty()) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_mark(c.buffer, &start, c.word_start);
  gtk_text_buffer_get_iter_at_mark(c.buffer, &end, c.word_end);
  char* slice = gtk_text_iter_get_slice(&start, &end);
  const bool same = slice != nullptr && c.word == slice;
  g_free(slice);
  // The text changed under the menu: nothing to correct.
  if (!same) return;
  gtk_text_buffer_begin_user_action(c.buffer);
  gtk_text_buffer_delete(c.buffer, &start, &end);
  gtk_text_buffer_insert(c.buffer, &start, replacement, -1);
  gtk_text_buffer_end_user_action(c.buffer);
  c.word.clear();
}

// The word is ignored for the session or learnt for good: every checked view looks again.
void accept_word(Checker& c, bool learn) {
  EnchantDict* d = dict();
  if (d == nullptr || c.word.empty()) return;
  const auto length = static_cast<ssize_t>(c.word.size());
  if (learn) {
    enchant_dict_add(d, c.word.c_str(), length);
  } else {
    enchant_dict_add_to_session(d, c.word.c_str(), length);
  }
  c.word.clear();
  for (Checker* other : checkers()) mark_all_dirty(*other);
}

void add_action(Checker& c, const char* name, const GVariantType* type,
                void (*run)(Checker&, GVariant*)) {
  GSimpleAction* action = g_simple_action_new(name, type);
  g_object_set_data(G_OBJECT(action), "vesk-run", reinterpret_cast<gpointer>(run));
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant* v, gpointer p) {
                     auto* act = reinterpret_cast<void (*)(Checker&, GVariant*)>(
                         g_object_get_data(G_OBJECT(a), "vesk-run"));
                     if (act == nullptr) return;
                     vesk_process::ffi_guard::contain([&] { act(*static_cast<Checker*>(p), v); });
                   }),
                   &c);
  if (run == nullptr) g_simple_action_set_enabled(action, FALSE);
  g_action_map_add_action(G_ACTION_MAP(c.actions), G_ACTION(action));
  g_object_unref(action);
}

void on_inserted(GtkTextBuffer*, GtkTextIter* location, char* text, int length, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* c = static_cast<Checker*>(data);
    // After the default handler: `location` stands after the inserted text.
    GtkTextIter start = *location;
    gtk_text_iter_backward_chars(&start, static_cast<int>(g_utf8_strlen(text, length)));
    gtk_text_buffer_move_mark(c->buffer, c->edited, location);
    c->has_edited = true;
    mark_dirty(*c, start, *location);
  });
}

void on_deleted(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* c = static_cast<Checker*>(data);
    gtk_text_buffer_move_mark(c->buffer, c->edited, start);
    c->has_edited = true;
    mark_dirty(*c, *start, *end);
  });
}

// The caret moved: the line it left is looked at again (the word there may be complete now).
void on_mark_set(GtkTextBuffer* buffer, GtkTextIter* location, GtkTextMark* mark, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* c = static_cast<Checker*>(data);
    if (mark != gtk_text_buffer_get_insert(buffer)) return;
    GtkTextIter was;
    gtk_text_buffer_get_iter_at_mark(buffer, &was, c->caret);
    if (!gtk_text_iter_equal(&was, location)) mark_dirty(*c, was, was);
    gtk_text_buffer_move_mark(buffer, c->caret, location);
  });
}

void destroy_checker(gpointer data) {
  auto* c = static_cast<Checker*>(data);
  checkers().erase(c);
  if (c->idle != 0) g_source_remove(c->idle);
  for (const gulong handler : c->buffer_handlers) g_signal_handler_disconnect(c->buffer, handler);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(c->buffer, &start, &end);
  gtk_text_buffer_remove_tag(c->buffer, c->tag, &start, &end);
  gtk_text_buffer_remove_tag(c->buffer, c->grammar_tag, &start, &end);
  for (GtkTextMark* mark :
       {c->dirty.start, c->dirty.end, c->regrammar.start, c->regrammar.end, c->awaited.start,
        c->awaited.end, c->caret, c->edited, c->word_start, c->word_end}) {
    gtk_text_buffer_delete_mark(c->buffer, mark);
  }
  g_object_unref(c->buffer);
  g_object_unref(c->actions);
  delete c;
}

}  // namespace

std::optional<std::string> dictionary_for(std::span<const std::string> languages,
                                          std::span<const std::string> installed) {
  for (const std::string& language : languages) {
    const auto [lang, region] = split_tag(language);
    if (lang.empty()) continue;
    std::optional<std::string> own, bare, main_region, other;
    for (const std::string& tag : installed) {
      const auto [dict_lang, dict_region] = split_tag(tag);
      if (dict_lang != lang) continue;
      if (!region.empty() && dict_region == region) own = own ? own : tag;
      if (dict_region.empty()) bare = bare ? bare : tag;
      std::string upper = lang;
      for (char& ch : upper) ch = static_cast<char>(g_ascii_toupper(ch));
      if (dict_region == upper || (lang == "en" && dict_region == "US")) {
        main_region = main_region ? main_region : tag;
      }
      other = other ? other : tag;
    }
    for (const auto& found : {own, bare, main_region, other}) {
      if (found) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::string> dictionary() {
  if (dict() == nullptr) return std::nullopt;
  return speller().tag;
}

void set_checking(GtkWidget* view, bool on) {
  if (view == nullptr || !GTK_IS_TEXT_VIEW(view)) return;
  if (!on) {
    if (checker_of(view) == nullptr) return;
    gtk_text_view_set_extra_menu(GTK_TEXT_VIEW(view), nullptr);
    gtk_widget_insert_action_group(view, "vesk-spelling", nullptr);
    if (Checker* c = checker_of(view); c != nullptr && c->click != nullptr) {
      gtk_widget_remove_controller(view, c->click);
      gtk_widget_remove_controller(view, c->keys);
    }
    if (Checker* c = checker_of(view); c != nullptr && c->focus_handler != 0) {
      g_signal_handler_disconnect(view, c->focus_handler);
    }
    g_object_set_qdata(G_OBJECT(view), checker_quark(), nullptr);
    return;
  }
  if (checker_of(view) != nullptr || (dict() == nullptr && !grammar_checked())) return;
  auto* c = new Checker();
  c->view = view;
  c->buffer = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(c->buffer);
  c->tag = gtk_text_tag_table_lookup(table, "vesk-misspelled");
  if (c->tag == nullptr) {
    GdkRGBA red;
    gdk_rgba_parse(&red, "#e01b24");
    c->tag = gtk_text_buffer_create_tag(c->buffer, "vesk-misspelled", "underline",
                                        PANGO_UNDERLINE_ERROR, "underline-rgba", &red, nullptr);
  }
  c->grammar_tag = gtk_text_tag_table_lookup(table, "vesk-ungrammatical");
  if (c->grammar_tag == nullptr) {
    GdkRGBA green;
    gdk_rgba_parse(&green, "#26a269");
    c->grammar_tag =
        gtk_text_buffer_create_tag(c->buffer, "vesk-ungrammatical", "underline",
                                   PANGO_UNDERLINE_ERROR, "underline-rgba", &green, nullptr);
    // A misspelled word in a rejected sentence keeps the spelling's underline.
    gtk_text_tag_set_priority(c->tag, gtk_text_tag_table_get_size(table) - 1);
  }
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(c->buffer, &start, &end);
  for (Region* region : {&c->dirty, &c->regrammar, &c->awaited}) {
    region->start = gtk_text_buffer_create_mark(c->buffer, nullptr, &start, TRUE);
    region->end = gtk_text_buffer_create_mark(c->buffer, nullptr, &end, FALSE);
  }
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(c->buffer, &caret, gtk_text_buffer_get_insert(c->buffer));
  c->caret = gtk_text_buffer_create_mark(c->buffer, nullptr, &caret, FALSE);
  c->edited = gtk_text_buffer_create_mark(c->buffer, nullptr, &caret, FALSE);
  c->word_start = gtk_text_buffer_create_mark(c->buffer, nullptr, &start, TRUE);
  c->word_end = gtk_text_buffer_create_mark(c->buffer, nullptr, &start, FALSE);
  c->buffer_handlers.push_back(
      g_signal_connect_after(c->buffer, "insert-text", G_CALLBACK(on_inserted), c));
  c->buffer_handlers.push_back(
      g_signal_connect_after(c->buffer, "delete-range", G_CALLBACK(on_deleted), c));
  c->buffer_handlers.push_back(
      g_signal_connect_after(c->buffer, "mark-set", G_CALLBACK(on_mark_set), c));
  // Leaving the view ends the typing of the word at the caret.
  c->focus_handler = g_signal_connect(
      view, "notify::has-focus", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        vesk_process::ffi_guard::contain([&] {
          auto* c = static_cast<Checker*>(data);
          GtkTextIter at;
          gtk_text_buffer_get_iter_at_mark(c->buffer, &at, c->caret);
          mark_dirty(*c, at, at);
        });
      }),
      c);

  c->actions = g_simple_action_group_new();
  add_action(*c, "correct", G_VARIANT_TYPE_STRING,
             [](Checker& c, GVariant* v) { correct(c, g_variant_get_string(v, nullptr)); });
  add_action(*c, "ignore", nullptr, [](Checker& c, GVariant*) { accept_word(c, false); });
  add_action(*c, "learn", nullptr, [](Checker& c, GVariant*) { accept_word(c, true); });
  add_action(*c, "none", nullptr, nullptr);
  gtk_widget_insert_action_group(view, "vesk-spelling", G_ACTION_GROUP(c->actions));

  // The secondary click picks the word before GTK builds its menu.
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed",
                   G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                     vesk_process::ffi_guard::contain(
                         [&] { prepare_menu_at_point(*static_cast<Checker*>(data), x, y); });
                   }),
                   c);
  c->click = GTK_EVENT_CONTROLLER(click);
  gtk_widget_add_controller(view, c->click);
  // The menu key and Shift+F10 open the menu for the word at the caret.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint,
                                  GdkModifierType state, gpointer data) -> gboolean {
                     const bool menu_key = keyval == GDK_KEY_Menu ||
                                           (keyval == GDK_KEY_F10 && (state & GDK_SHIFT_MASK) != 0);
                     if (!menu_key) return FALSE;
                     vesk_process::ffi_guard::contain([&] {
                       auto* c = static_cast<Checker*>(data);
                       GtkTextIter caret;
                       gtk_text_buffer_get_iter_at_mark(c->buffer, &caret,
                                                        gtk_text_buffer_get_insert(c->buffer));
                       prepare_menu(*c, &caret);
                     });
                     return FALSE;  // GTK opens its menu
                   }),
                   c);
  c->keys = keys;
  gtk_widget_add_controller(view, keys);

  g_object_set_qdata_full(G_OBJECT(view), checker_quark(), c, destroy_checker);
  checkers().insert(c);
  mark_all_dirty(*c);
}

bool checking(GtkWidget* view) {
  return checker_of(view) != nullptr;
}

namespace {

// The stretches of the text that carry the tag, as character offsets (start, end), in order.
std::vector<std::pair<int, int>> tagged(const Checker& c, GtkTextTag* tag) {
  std::vector<std::pair<int, int>> stretches;
  GtkTextIter at;
  gtk_text_buffer_get_start_iter(c.buffer, &at);
  if (!gtk_text_iter_starts_tag(&at, tag)) gtk_text_iter_forward_to_tag_toggle(&at, tag);
  while (!gtk_text_iter_is_end(&at)) {
    const int start = gtk_text_iter_get_offset(&at);
    gtk_text_iter_forward_to_tag_toggle(&at, tag);
    stretches.emplace_back(start, gtk_text_iter_get_offset(&at));
    if (!gtk_text_iter_forward_to_tag_toggle(&at, tag)) break;
  }
  return stretches;
}

}  // namespace

std::vector<std::pair<int, int>> misspelled(GtkWidget* view) {
  const Checker* c = checker_of(view);
  return c == nullptr ? std::vector<std::pair<int, int>>() : tagged(*c, c->tag);
}

std::vector<std::pair<int, int>> ungrammatical(GtkWidget* view) {
  const Checker* c = checker_of(view);
  return c == nullptr ? std::vector<std::pair<int, int>>() : tagged(*c, c->grammar_tag);
}

bool checks_grammar() {
  return grammar_checked();
}

bool settled(GtkWidget* view) {
  const Checker* c = checker_of(view);
  return c == nullptr ||
         (!c->dirty.set && !c->regrammar.set && !(c->awaited.set && grammar::waiting()));
}

}  // namespace vesk_toolkit_gtk::spelling
