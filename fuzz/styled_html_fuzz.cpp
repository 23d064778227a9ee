// Fuzzes the HTML reader: any input gives valid styled text, and its HTML form reads back
// stably.
#include <cstdint>

#include "styled_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_spec::styled::StyledText;
  const vesk_spec::Font base(vesk_spec::Font::Kind::Body);
  styled_fuzz::check_reader(
      std::string_view(reinterpret_cast<const char*>(data), size),
      [&](std::string_view html) { return StyledText::html(html, base); },
      [&](const StyledText& s) { return s.to_html(base); });
  return 0;
}
