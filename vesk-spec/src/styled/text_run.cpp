/*
 * Resolves a run's settings into a style without its offsets, and checks that a list of runs fits
 * a text: ascending, not overlapping, within its length and on character boundaries.
 */
#include "vesk_spec/text_run.hpp"

#include <fmt/core.h>

namespace vesk_spec {

styled::RunStyle TextRun::style() const {
  styled::RunStyle style;
  // The current palette is looked up only when a colour needs it. The result holds the colours of
  // that moment and does not follow a later palette change.
  const ink::Palette palette = (color || background) ? ink::Palette::current() : ink::Palette{};
  if (color) style.color = color->resolve(palette);
  if (background) style.background = background->resolve(palette);
  style.font = font;
  style.link = link;
  style.underline = underline;
  style.strikethrough = strikethrough;
  return style;
}

std::expected<void, std::string> runs_are_valid(std::string_view text,
                                                std::span<const TextRun> runs) {
  // A run may touch the end of the one before it but not start earlier, and empty runs pass.
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TextRun& run = runs[i];
    if (run.start < previous_end) {
      return std::unexpected(fmt::format(
          "run {} starts at {} but the previous run ends at {} — runs must be ascending and "
          "non-overlapping",
          i, run.start, previous_end));
    }
    if (run.end > text.size()) {
      return std::unexpected(
          fmt::format("run {} ends at {} but the text is {} bytes", i, run.end, text.size()));
    }
    if (run.end < run.start) {
      return std::unexpected(
          fmt::format("run {} has an inverted range {}..{}", i, run.start, run.end));
    }
    if (!is_char_boundary(text, run.start) || !is_char_boundary(text, run.end)) {
      return std::unexpected(
          fmt::format("run {} range {}..{} splits a multi-byte character", i, run.start, run.end));
    }
    previous_end = run.end;
  }
  return {};
}

}  // namespace vesk_spec
