// Spell and grammar checking of text views: words the enchant dictionary of the user's language
// does not know are underlined as they are typed (the word under the caret once it is left), and a
// secondary click on one offers the dictionary's corrections, to ignore it for the session or to
// learn it, in the view's context menu; sentences link-grammar cannot parse in the user's language
// are underlined in the grammar's colour (the sentence under the caret once it is left). Main
// thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_toolkit_gtk::spelling {

// The dictionary ("en_US") to check text in, for the user's languages in order of preference
// (tags such as "de-AT") among the installed dictionaries: the first language that has one, its
// own ("de_AT"), else its language's ("de", then "de_DE", then the first other "de_…"). None
// when no language has a dictionary.
std::optional<std::string> dictionary_for(std::span<const std::string> languages,
                                          std::span<const std::string> installed);

// The dictionary in use (chosen at the first check from the user's languages, then American
// English), or none when enchant has none of them.
std::optional<std::string> dictionary();

// Turns continuous checking of the text view on or off; off takes every underline away. Without
// a spelling dictionary or a grammar of the user's language nothing is checked.
void set_checking(GtkWidget* text_view, bool on);
bool checking(GtkWidget* text_view);

// The words and the sentences underlined now, as character offsets (start, end), in order (for
// tests).
std::vector<std::pair<int, int>> misspelled(GtkWidget* text_view);
std::vector<std::pair<int, int>> ungrammatical(GtkWidget* text_view);
// Whether sentences are checked: the user's language has a grammar (for tests).
bool checks_grammar();
// Whether every change made so far has been checked, its sentences' verdicts included (for tests).
bool settled(GtkWidget* text_view);

}  // namespace vesk_toolkit_gtk::spelling
