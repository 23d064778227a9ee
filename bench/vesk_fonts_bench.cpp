// Reading font names in place: the back end and the font family list read every bundled file.
#include <vesk_fonts/font_ident.hpp>
#include <vesk_fonts/font_names.hpp>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Times parse_font_names over a whole font file held in memory, and font_ident on one fixed name.
// The file is read before the timed loop, so disk access stays out of the figures; a file that
// cannot be opened gives an empty vector.
std::vector<std::uint8_t> installed_font() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ParseFontNames(benchmark::State& state) {
  const std::vector<std::uint8_t> font = installed_font();
  if (font.empty()) {
    state.SkipWithError("fonts-dejavu-core is not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vesk_fonts::parse_font_names(font));
  // The rate counts the full file size per iteration, however much of it the parser touches.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * font.size()));
}
BENCHMARK(BM_ParseFontNames);

void BM_FontIdent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vesk_fonts::font_ident("Noto Sans CJK JP Bold"));
}
BENCHMARK(BM_FontIdent);

}  // namespace
