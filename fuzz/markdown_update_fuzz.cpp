// Fuzzes incremental Markdown parsing: the input is a series of document texts separated by NUL
// bytes; after each update the document must equal a fresh parse of its text, and the index
// returned must be the first block that changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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
    if (separator == std::string_view::npos) break;
    input.remove_prefix(separator + 1);
  }
  return 0;
}
