// Texts as the automation runner writes them into echo lines and script comments: control and
// other non-printing characters escaped, labels reduced to their words.
#pragma once

#include <string>
#include <string_view>

namespace vesk_script {

// The text between double quotes with double quotes, backslashes, line feeds, carriage returns
// and tabs escaped by a backslash and other non-printing characters as "\u{hex}".
std::string debug_quoted(std::string_view text);
// The text with line feeds, carriage returns and tabs written "\n", "\r", "\t" and other
// non-printing characters as "\u{hex}"; everything else unchanged.
std::string escape_controls(std::string_view text);
// The words of the text (split at any run of whitespace) joined by single blanks.
std::string label_words(std::string_view text);

}  // namespace vesk_script
