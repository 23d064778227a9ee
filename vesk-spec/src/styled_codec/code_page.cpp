/*
 * Turns the bytes of a code page into characters through a 256-entry table, and through iconv for
 * pairs of bytes. select fills the table by trying each byte alone and keeps the converter only if
 * some byte proved to start a longer sequence. feed then answers from the table or holds such a
 * byte until the next call. A byte still held when the text ends or the page changes shows up only
 * if flush is called first.
 */
#include "code_page.hpp"

#include <fmt/core.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace vesk_spec::styled_codec::detail {

namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their Latin-1 meaning.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

void fill_cp1252(std::array<char32_t, 256>& table) {
  // The identity mapping is Latin-1; only 0x80..0x9F is then replaced.
  for (unsigned b = 0; b < 256; ++b) table[b] = b;
  for (unsigned b = 0; b < 32; ++b) table[0x80 + b] = kCp1252High[b];
}

// Converts `count` bytes to one character; nothing when iconv rejects them, with `incomplete`
// set when they are the start of a longer sequence.
std::optional<char32_t> convert(iconv_t converter, const char* bytes, std::size_t count,
                                bool& incomplete) {
  // A call with null buffers resets the converter, so that a failed attempt does not affect the
  // next one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char32_t out[2] = {};
  char* in_ptr = const_cast<char*>(bytes);
  std::size_t in_left = count;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t out_left = sizeof out;
  incomplete = false;
  const std::size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  if (result == static_cast<std::size_t>(-1)) {
    incomplete = errno == EINVAL;
    return std::nullopt;
  }
  // There is room for two characters so that a result longer than one is noticed and refused, not
  // cut.
  if (in_left != 0 || out_left != sizeof out - sizeof(char32_t)) return std::nullopt;
  return out[0];
}

}  // namespace

CodePage::CodePage() {
  fill_cp1252(table_);
}

CodePage::~CodePage() {
  close();
}

void CodePage::close() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
  converter_ = nullptr;
}

bool CodePage::select(std::int64_t number) {
  // A byte still held is dropped here without a replacement character.
  lead_.reset();
  close();
  fill_cp1252(table_);
  if (number == 1252 || number <= 0 || number > 65535) return number == 1252;
  const std::string name = number == 10000 ? std::string("MACINTOSH") : fmt::format("CP{}", number);
  iconv_t converter = iconv_open("UTF-32LE", name.c_str());
  if (converter == kNoConverter) return false;
  std::array<char32_t, 256> table{};
  bool double_byte = false;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    bool incomplete = false;
    const auto code = convert(converter, &byte, 1, incomplete);
    if (code) {
      table[b] = *code;
    } else if (incomplete && b >= 0x80) {
      table[b] = 0;
      double_byte = true;
    } else {
      table[b] = b < 0x80 ? b : 0xFFFD;
    }
  }
  table_ = table;
  if (double_byte) {
    // The descriptor now belongs to the object, and close releases it.
    converter_ = converter;
  } else {
    iconv_close(converter);
  }
  return true;
}

char32_t CodePage::convert_pair(std::uint8_t lead, std::uint8_t trail) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  bool incomplete = false;
  const auto code = convert(static_cast<iconv_t>(converter_), bytes, 2, incomplete);
  return code.value_or(0xFFFD);
}

std::optional<char32_t> CodePage::feed(std::uint8_t byte) {
  if (lead_) {
    const std::uint8_t lead = *lead_;
    // Cleared first, as both bytes are used up even when the pair does not decode.
    lead_.reset();
    return convert_pair(lead, byte);
  }
  const char32_t code = table_[byte];
  // Byte 0 also maps to 0 and has to pass as a character, hence the test of the byte itself.
  if (code == 0 && byte != 0 && converter_ != nullptr) {
    lead_ = byte;
    return std::nullopt;
  }
  return code;
}

std::optional<char32_t> CodePage::flush() {
  if (!lead_) return std::nullopt;
  lead_.reset();
  return char32_t{0xFFFD};
}

}  // namespace vesk_spec::styled_codec::detail
