// Font name tables come from files on disk: reading them must stay in bounds and give
// well-formed names; identifiers made from any text keep their alphabet.
#include <vesk_fonts/font_ident.hpp>
#include <vesk_fonts/font_names.hpp>
#include <vesk_process/env.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto names = vesk_fonts::parse_font_names(bytes)) {
    if (names->family.empty() || !vesk_process::is_valid_utf8(names->family)) std::abort();
    if (names->postscript && !vesk_process::is_valid_utf8(*names->postscript)) std::abort();
  }
  const std::string ident =
      vesk_fonts::font_ident(std::string_view(reinterpret_cast<const char*>(data), size));
  if (ident.empty() || ident[0] < 'a' || ident[0] > 'z') std::abort();
  for (char c : ident) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) std::abort();
  }
  return 0;
}
