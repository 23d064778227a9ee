// Fuzzes incremental Markdown parsing: the input is a series of document texts separated by NUL
// bytes; after each update the document must equal a fresh parse of its text, and the index
// returned must be the first block that changed. A document that hands its blocks over (and
// keeps no copy of its text) must tell every change, and the blocks it hands over, after those
// kept from before, must be the fresh parse's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/markdown/document.hpp"

namespace {
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_spec::markdown::MarkdownBlock;
  using vesk_spec::markdown::MarkdownDocument;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  MarkdownDocument doc;
  MarkdownDocument handing;
  std::vector<MarkdownBlock> handed;
  std::string previous;
  for (;;) {
    const std::size_t separator = input.find('\0');
    const std::string_view text = input.substr(0, separator);
    const std::vector<MarkdownBlock> before = doc.blocks;
    const std::size_t changed = doc.update(text);
    const MarkdownDocument fresh = MarkdownDocument::parse(text);
    check(doc.text == text, "the document holds the new text");
    check(doc.blocks == fresh.blocks, "incremental blocks equal a fresh parse");
    check(doc.checkpoints == fresh.checkpoints, "incremental checkpoints equal a fresh parse");
    std::size_t first_difference = 0;
    while (first_difference < before.size() && first_difference < doc.blocks.size() &&
           before[first_difference] == doc.blocks[first_difference]) {
      ++first_difference;
    }
    check(changed == first_difference, "update returns the first changed block");
    const std::optional<vesk_spec::markdown::BlockTail> tail = handing.update_tail(text);
    check(tail.has_value() == (text != previous), "a handing document tells every change");
    if (tail) {
      check(tail->first <= first_difference, "the handed blocks start at or before the change");
      handed.resize(tail->first);
      handed.insert(handed.end(), tail->blocks.begin(), tail->blocks.end());
    }
    check(handed == fresh.blocks, "handed blocks equal a fresh parse");
    check(handing.checkpoints == fresh.checkpoints, "handing checkpoints equal a fresh parse");
    previous = std::string(text);
    if (separator == std::string_view::npos) break;
    input.remove_prefix(separator + 1);
  }
  return 0;
}
