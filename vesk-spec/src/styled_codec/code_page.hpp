// Decoding of the 8-bit text of RTF documents in their code page: Windows-1252 built in, other
// code pages through iconv, double-byte ones (such as 932) by pairing a lead byte with the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vesk_spec::styled_codec::detail {

class CodePage {
 public:
  // Windows-1252.
  CodePage();
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // Switches to the Windows code page `number`; one that the system cannot convert leaves
  // Windows-1252 in place. Returns whether the switch happened.
  bool select(std::int64_t number);

  // Feeds one byte. Returns the decoded character, or nothing while a lead byte waits for its
  // partner. A pair that does not decode gives U+FFFD.
  std::optional<char32_t> feed(std::uint8_t byte);
  // A lead byte left waiting, as U+FFFD; nothing when none waits.
  std::optional<char32_t> flush();

 private:
  char32_t convert_pair(std::uint8_t lead, std::uint8_t trail);
  void close();

  std::array<char32_t, 256> table_{};  // 0 marks a lead byte of a double-byte code page
  void* converter_ = nullptr;          // iconv descriptor for pairs, when double-byte
  std::optional<std::uint8_t> lead_;
};

}  // namespace vesk_spec::styled_codec::detail
