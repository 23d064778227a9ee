// A generated Markdown document of about the given size for benchmarks: sections with headings,
// paragraphs with inline markup, nested and numbered lists, quotes, code blocks and rules, the
// same text for the same size.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace bench {

// Appends section after section to one string until the wanted size is reached. Both functions
// draw from the same generator, passed by reference, so adding, dropping or reordering a draw
// changes the text after it. A sentence has 6 to 17 words, about one in seven wrapped in markup.
inline std::string sentence(std::mt19937& random) {
  static const char* const kWords[] = {"the",      "planner",      "keeps",  "tasks",   "notes",
                                       "and",      "lists",        "in",     "a",       "local",
                                       "database", "synchronised", "with",   "servers", "every",
                                       "field",    "merges",       "cleanly"};
  static const char* const kOpen[] = {"**", "*", "`", "~~", "[", "_"};
  // Paired with kOpen by index, so both need the same order and length: kind 4 opens with a
  // bracket and closes with the link target.
  static const char* const kClose[] = {"**", "*", "`", "~~", "](https://e.org/page)", "_"};
  std::string out;
  const int words = 6 + static_cast<int>(random() % 12);
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    const char* const word = kWords[random() % std::size(kWords)];
    if (random() % 7 == 0) {
      const std::size_t kind = random() % std::size(kOpen);
      out += kOpen[kind];
      out += word;
      out += kClose[kind];
    } else {
      out += word;
    }
  }
  return out + '.';
}

inline std::string generate_markdown(std::size_t size) {
  std::mt19937 random(4711);
  std::string doc;
  int section = 0;
  // Tested only between sections, so the result overshoots `size` by up to a section plus the
  // closing paragraph; size 0 yields that paragraph alone.
  while (doc.size() < size) {
    doc += "## Section " + std::to_string(++section) + "\n\n";
    for (int p = 0; p < 3; ++p) {
      for (int line = 0, lines = 1 + static_cast<int>(random() % 4); line < lines; ++line) {
        doc += sentence(random) + '\n';
      }
      doc += '\n';
    }
    for (int i = 0; i < 4; ++i) doc += "- " + sentence(random) + '\n';
    doc += "  - nested " + sentence(random) + "\n\n";
    for (int i = 1; i <= 3; ++i) doc += std::to_string(i) + ". " + sentence(random) + '\n';
    doc += "\n> " + sentence(random) + "\n> " + sentence(random) + "\n\n";
    if (section % 3 == 0) doc += "```cpp\nint main() { return 0; }\n```\n\n";
    if (section % 5 == 0) doc += "---\n\n";
  }
  // No newline follows, so a character appended to the result extends this paragraph.
  doc += "The last paragraph of the document.";
  return doc;
}

}  // namespace bench
