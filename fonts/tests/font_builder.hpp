// Builds small font files in memory with exactly the name records a test needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_fonts::testing {

// One name record to write, with its string already encoded. name_table copies the fields and
// bytes without checking that they agree, which lets a test store odd lengths or unusual
// platforms. Records are filled by position, so the order of the fields matters.
struct NameRecord {
  std::uint16_t platform;
  std::uint16_t encoding;
  std::uint16_t language;
  std::uint16_t name_id;
  std::vector<std::uint8_t> bytes;
};

// Writes each code unit high byte first and does not check surrogates, so unpaired ones reach the
// parser unchanged.
inline std::vector<std::uint8_t> utf16be(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  }
  return out;
}

// Copies the bytes as they are, with no decoding: "\xe9" gives the single byte 0xE9.
inline std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// A Windows (platform 3, Unicode BMP) record in US English unless another language is given.
inline NameRecord windows(std::uint16_t name_id, std::u16string_view text,
                          std::uint16_t language = 0x0409) {
  return {3, 1, language, name_id, utf16be(text)};
}

// Overwrites two bytes in place, high byte first, and never grows the vector, so `at + 1` must
// already exist. Higher bits are dropped: 0x12345 is stored as 0x2345.
inline void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  // The high half goes first, so 0x00010000 is stored as the bytes 0, 1, 0, 0.
  put16(out, at, value >> 16);
  put16(out, at + 2, value & 0xFFFF);
}

struct FontShape {
  std::string_view version = "\x00\x01\x00\x00";  // or "OTTO", "true"
  bool collection = false;                        // wrap in a "ttcf" header
  int declared_extra_records = 0;                 // declare more name records than the table holds
};

inline std::vector<std::uint8_t> name_table(const std::vector<NameRecord>& records,
                                            int declared_extra_records = 0) {
  // The strings start right after the real records, at 18 for one record and 30 for two. Extra
  // declared records do not move this offset.
  const std::size_t storage = 6 + 12 * records.size();
  std::vector<std::uint8_t> table(storage);
  put16(table, 0, 0);
  // The declared count may exceed the records written, which makes the parser's size check fail.
  put16(table, 2, static_cast<std::uint32_t>(records.size() + declared_extra_records));
  put16(table, 4, static_cast<std::uint32_t>(storage));
  std::size_t string_offset = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NameRecord& record = records[i];
    const std::size_t at = 6 + 12 * i;
    put16(table, at, record.platform);
    put16(table, at + 2, record.encoding);
    put16(table, at + 4, record.language);
    put16(table, at + 6, record.name_id);
    put16(table, at + 8, static_cast<std::uint32_t>(record.bytes.size()));
    // Relative to the storage area, so the first string has offset 0 and the next starts where it
    // ended.
    put16(table, at + 10, static_cast<std::uint32_t>(string_offset));
    // Appending may move the buffer, but `at` is an index and the record area stays at the front.
    table.insert(table.end(), record.bytes.begin(), record.bytes.end());
    string_offset += record.bytes.size();
  }
  return table;
}

// A font with a "head" table record (pointing at nothing useful) followed by the "name" table.
inline std::vector<std::uint8_t> font(const std::vector<NameRecord>& records,
                                      FontShape shape = {}) {
  const std::vector<std::uint8_t> table = name_table(records, shape.declared_extra_records);
  const std::size_t prefix = shape.collection ? 16 : 0;
  // The size of everything before the "name" table, and so its offset: 12 + 32 = 44 bytes for a
  // plain font, 60 with the collection header.
  const std::size_t directory = prefix + 12 + 16 * 2;
  std::vector<std::uint8_t> out(directory);
  if (shape.collection) {
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    put32(out, 4, 0x00010000);
    put32(out, 8, 1);
    // The first font starts right behind the 16-byte collection header; the parser reads this
    // offset at byte 12.
    put32(out, 12, static_cast<std::uint32_t>(prefix));
  }
  for (std::size_t i = 0; i < 4; ++i) out[prefix + i] = static_cast<std::uint8_t>(shape.version[i]);
  put16(out, prefix + 4, 2);
  const char* tags[] = {"head", "name"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = prefix + 12 + 16 * i;
    for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(tags[i][k]);
    // The offset counts from the start of the file, collection header included. The "head" record
    // keeps zeros and only gives the parser an entry to step over.
    put32(out, at + 8, static_cast<std::uint32_t>(i == 1 ? directory : 0));
    put32(out, at + 12, static_cast<std::uint32_t>(i == 1 ? table.size() : 0));
  }
  // The table has to land exactly at `directory`, so nothing may be appended before it.
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

}  // namespace vesk_fonts::testing
