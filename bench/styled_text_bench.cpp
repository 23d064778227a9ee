// Benchmarks of the Markdown parsers and the rich-text codecs. The Markdown document is
// generated (about 1 MB of headings, paragraphs with inline markup, nested lists, quotes, code
// and rules) and parsed by the block parser and, for comparison, by md4c in the same run.
#include <benchmark/benchmark.h>
#include <md4c.h>

#include <random>
#include <string>

#include "markdown_corpus.hpp"
#include "vesk_spec/markdown/document.hpp"
#include "vesk_spec/markdown/inline.hpp"
#include "vesk_spec/styled/styled_text.hpp"

namespace {

using vesk_spec::Font;
using vesk_spec::markdown::MarkdownDocument;

const std::string& document() {
  static const std::string doc = bench::generate_markdown(1 << 20);
  return doc;
}

void BM_BlockParse1MB(benchmark::State& state) {
  const std::string& doc = document();
  std::size_t blocks = 0;
  for (auto _ : state) {
    const MarkdownDocument parsed = MarkdownDocument::parse(doc);
    blocks = parsed.blocks.size();
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_BlockParse1MB)->Unit(benchmark::kMillisecond);

// Typing one character at the end of the document, then taking it back: each iteration is one
// update of a 1 MB document.
void BM_BlockUpdateEditAtEnd(benchmark::State& state) {
  const std::string& doc = document();
  const std::string typed = doc + "x";
  MarkdownDocument parsed = MarkdownDocument::parse(doc);
  bool toggle = false;
  for (auto _ : state) {
    toggle = !toggle;
    benchmark::DoNotOptimize(parsed.update(toggle ? typed : doc));
  }
  state.counters["checkpoints"] = static_cast<double>(parsed.checkpoints.size());
}
BENCHMARK(BM_BlockUpdateEditAtEnd)->Unit(benchmark::kMicrosecond);

// The same edit in the middle of the document, which re-parses its second half.
void BM_BlockUpdateEditInMiddle(benchmark::State& state) {
  const std::string& doc = document();
  const std::size_t middle = doc.find("\n\n", doc.size() / 2) + 2;
  const std::string typed = doc.substr(0, middle) + 'x' + doc.substr(middle);
  MarkdownDocument parsed = MarkdownDocument::parse(doc);
  bool toggle = false;
  for (auto _ : state) {
    toggle = !toggle;
    benchmark::DoNotOptimize(parsed.update(toggle ? typed : doc));
  }
}
BENCHMARK(BM_BlockUpdateEditInMiddle)->Unit(benchmark::kMillisecond);

// md4c parsing the same text with callbacks that do nothing: its block and inline parsing.
void BM_Md4cParse1MB(benchmark::State& state) {
  const std::string& doc = document();
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_STRIKETHROUGH;
  parser.enter_block = [](MD_BLOCKTYPE, void*, void* count) {
    ++*static_cast<std::size_t*>(count);
    return 0;
  };
  parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
  std::size_t blocks = 0;
  for (auto _ : state) {
    blocks = 0;
    benchmark::DoNotOptimize(
        md_parse(doc.data(), static_cast<MD_SIZE>(doc.size()), &parser, &blocks));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_Md4cParse1MB)->Unit(benchmark::kMillisecond);

// The block parse followed by the inline parse of every block's text, as a view of the whole
// document would do: comparable with md4c, which parses inlines too.
void BM_BlockAndInlineParse1MB(benchmark::State& state) {
  const std::string& doc = document();
  const Font base;
  for (auto _ : state) {
    const MarkdownDocument parsed = MarkdownDocument::parse(doc);
    std::size_t runs = 0;
    for (const auto& block : parsed.blocks) {
      if (block.kind.kind == vesk_spec::markdown::BlockKind::Kind::Code) continue;
      runs += vesk_spec::markdown::parse(block.text, base).runs.size();
    }
    benchmark::DoNotOptimize(runs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_BlockAndInlineParse1MB)->Unit(benchmark::kMillisecond);

// Markers that never close: the inline parser's bounded worst case on a 64 KB line.
void BM_InlineAdversarial64KB(benchmark::State& state) {
  std::string line;
  while (line.size() < 65536) line += "**_~~`[a](";
  const Font base;
  for (auto _ : state) benchmark::DoNotOptimize(vesk_spec::markdown::parse(line, base).runs.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_InlineAdversarial64KB)->Unit(benchmark::kMillisecond);

// The rich-text codecs on about 100 KB of styled text read from the Markdown document.
const vesk_spec::styled::StyledText& styled_sample() {
  static const vesk_spec::styled::StyledText sample =
      vesk_spec::styled::StyledText::markdown(document().substr(0, 100000), Font());
  return sample;
}

template <typename Write, typename Read>
void codec_round_trip(benchmark::State& state, Write write, Read read) {
  const auto& sample = styled_sample();
  for (auto _ : state) {
    const std::string written = write(sample);
    benchmark::DoNotOptimize(read(written).runs.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.text.size()));
}

void BM_RtfRoundTrip100KB(benchmark::State& state) {
  codec_round_trip(
      state, [](const auto& s) { return s.to_rtf(Font()); },
      [](const std::string& t) { return vesk_spec::styled::StyledText::rtf(t, Font()); });
}
BENCHMARK(BM_RtfRoundTrip100KB)->Unit(benchmark::kMillisecond);

void BM_HtmlRoundTrip100KB(benchmark::State& state) {
  codec_round_trip(
      state, [](const auto& s) { return s.to_html(Font()); },
      [](const std::string& t) { return vesk_spec::styled::StyledText::html(t, Font()); });
}
BENCHMARK(BM_HtmlRoundTrip100KB)->Unit(benchmark::kMillisecond);

void BM_MarkdownRoundTrip100KB(benchmark::State& state) {
  codec_round_trip(
      state, [](const auto& s) { return s.to_markdown(Font()); },
      [](const std::string& t) { return vesk_spec::styled::StyledText::markdown(t, Font()); });
}
BENCHMARK(BM_MarkdownRoundTrip100KB)->Unit(benchmark::kMillisecond);

}  // namespace
