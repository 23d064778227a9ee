// The Markdown block following a computed text: each iteration types one character at the end
// of a generated 1 MB document (or takes it back) and runs the reactive turn that re-parses the
// document and updates the last row, on the recording back end. md4c parses the whole text in
// the same binary for comparison; the update should stay within a tenth of that parse. The
// counters `kept_mb` and `document_mb` are the heap the block holds once built and after the edits
// (rows, their views on the recording back end, the parsed document; glibc's count of bytes in
// use) and the document's size: the goal is at most 20 times the document. The recording back end
// runs without its history (no call log, no list of every view made, no copies of creation records
// and patches), which tests read and a native back end does not keep: its live views, with what
// each shows, are still counted. The benchmark library calls the function more than once in a
// process, and the thread's reactive slot table, grown by the first call, is reused by later ones
// without counting again: `kept_mb` is the largest figure seen over every call, the first one
// (made on a fresh runtime, so the reactive slots the block occupies count) included.
#include "markdown_corpus.hpp"

#include <vesk_pieces/markdown/markdown.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const std::string& document() {
  static const std::string doc = bench::generate_markdown(1 << 20);
  return doc;
}

// Bytes of heap in use (small blocks and mapped ones).
double heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_MarkdownBlockEditAtEnd(benchmark::State& state) {
  const std::string& doc = document();
  const std::string typed = doc + "x";
  auto toolkit = std::make_unique<vesk_testing::RecordingToolkit>(
      "mock", vesk_testing::RecordingToolkit::History::Dropped);
  vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
  auto tree = std::make_unique<vesk_core::tree::Tree>(std::move(toolkit), root_view, 480, 640);
  const vesk_core::tree::RNode root = tree->root_node();
  vesk_core::tree::install_tree(std::move(tree));
  const vesk_reactive::Scope scope =
      vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  std::size_t rows = 0;
  const double heap_before = heap_in_use();
  double kept = 0;
  {
    const vesk_reactive::Signal<std::string> text = scope.enter([&] {
      vesk_reactive::Signal<std::string> made(doc);
      vesk_core::build::BuildCx cx{root};
      const vesk_core::build::RNode column = vesk_pieces::markdown::Markdown(made).build(cx);
      vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
        if (auto host = ops.first_child(column)) rows = ops.child_count(*host);
      });
      return made;
    });
    vesk_reactive::flush_sync();
    kept = heap_in_use() - heap_before;
    bool toggle = false;
    for (auto _ : state) {
      toggle = !toggle;
      text.set(toggle ? typed : doc);
      vesk_reactive::flush_sync();
    }
    kept = std::max(kept, heap_in_use() - heap_before);
  }
  static double most_kept = 0;
  most_kept = std::max(most_kept, kept);
  scope.dispose();
  vesk_core::tree::uninstall_tree();
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["kept_mb"] = most_kept / (1 << 20);
  state.counters["document_mb"] = static_cast<double>(doc.size()) / (1 << 20);
}
BENCHMARK(BM_MarkdownBlockEditAtEnd)->Unit(benchmark::kMicrosecond);

// md4c parsing the same text with callbacks that do nothing.
void BM_Md4cParse1MB(benchmark::State& state) {
  const std::string& doc = document();
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_STRIKETHROUGH;
  parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        md_parse(doc.data(), static_cast<MD_SIZE>(doc.size()), &parser, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Md4cParse1MB)->Unit(benchmark::kMicrosecond);

}  // namespace
