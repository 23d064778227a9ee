// Fuzzes the Markdown reader of styled text and the inline parser: any input gives valid styled
// text and runs, and the Markdown form reads back stably (a carriage return ending a line cannot
// be written, so texts holding one are only checked for validity).
#include <cstdint>

#include "styled_fuzz_check.hpp"
#include "vesk_spec/markdown/inline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_spec::styled::StyledText;
  const vesk_spec::Font base(vesk_spec::Font::Kind::Body);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const vesk_spec::markdown::InlineText line = vesk_spec::markdown::parse(input, base);
  styled_fuzz::check(vesk_spec::runs_are_valid(line.text, line.runs).has_value(),
                     "inline runs are valid");

  const StyledText first = StyledText::markdown(input, base);
  styled_fuzz::check_reader(
      input, [&](std::string_view md) { return StyledText::markdown(md, base); },
      [&](const StyledText& s) { return s.to_markdown(base); },
      first.text.find('\r') == std::string::npos);
  return 0;
}
