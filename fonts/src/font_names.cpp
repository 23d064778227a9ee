/*
 * Follows the offsets in a font file from its header to the table directory, then to the "name"
 * table and its records, and keeps the best text for each wanted name. The helpers u16, u32 and
 * tag_is check bounds themselves. Where parse_font_names dereferences a read without testing it,
 * an earlier size check already covers those bytes, so the checks must stay ahead of the reads.
 */
#include <vesk_fonts/font_names.hpp>
#include <vesk_process/utf8.hpp>

#include <array>

namespace vesk_fonts {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Big-endian reads that fail, rather than pass the end of the data.
std::optional<std::uint16_t> u16(Bytes data, std::size_t at) {
  // Testing `at` first keeps the unsigned subtraction from wrapping. With 10 bytes, an `at` of 8
  // passes and 9 fails.
  if (at > data.size() || data.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

std::optional<std::uint32_t> u32(Bytes data, std::size_t at) {
  if (at > data.size() || data.size() - at < 4) return std::nullopt;
  // The casts come before the shifts because a byte promotes to int, where a shift by 24 could
  // reach the sign bit.
  return static_cast<std::uint32_t>(data[at]) << 24 |
         static_cast<std::uint32_t>(data[at + 1]) << 16 |
         static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

// The array size of 5 is four characters and the closing null, so a literal of another length does
// not compile.
bool tag_is(Bytes data, std::size_t at, const char (&tag)[5]) {
  if (at > data.size() || data.size() - at < 4) return false;
  return data[at] == static_cast<std::uint8_t>(tag[0]) &&
         data[at + 1] == static_cast<std::uint8_t>(tag[1]) &&
         data[at + 2] == static_cast<std::uint8_t>(tag[2]) &&
         data[at + 3] == static_cast<std::uint8_t>(tag[3]);
}

std::string decode_utf16be(Bytes text) {
  std::string out;
  const std::size_t units = text.size() / 2;  // an odd last byte is ignored
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = static_cast<char32_t>(text[2 * i] << 8 | text[2 * i + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char32_t low = static_cast<char32_t>(text[2 * i + 2] << 8 | text[2 * i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is
        // U+1F600.
        vesk_process::utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // Passes the low half, which would otherwise be decoded again as an unpaired surrogate.
        ++i;
        continue;
      }
    }
    // Unpaired surrogates come out as U+FFFD.
    vesk_process::utf8::append(out, unit);
  }
  return out;
}

std::string decode_latin1(Bytes text) {
  std::string out;
  // Each byte value is its own code point, so 0xE9 becomes U+00E9, two bytes in UTF-8.
  for (std::uint8_t byte : text) vesk_process::utf8::append(out, byte);
  return out;
}

// Windows in US English first, then Windows in other languages, then Unicode, then Macintosh.
int platform_rank(std::uint16_t platform, std::uint16_t language) {
  if (platform == 3) return language == 0x0409 ? 3 : 2;
  if (platform == 0) return 1;
  return 0;
}

// The best text so far for one name id. The starting rank of -1 lies below all results of
// platform_rank, so the first usable record is taken and a rank of 0 or more means a name was
// found.
struct Kept {
  std::string text;
  int rank = -1;
};

}  // namespace

std::optional<FontNames> parse_font_names(Bytes data) {
  if (data.size() < 4) return std::nullopt;
  std::size_t font = 0;
  if (tag_is(data, 0, "ttcf")) {
    if (data.size() < 16) return std::nullopt;
    font = *u32(data, 12);  // only the first font of a collection is read
  }
  const std::optional<std::uint32_t> version = u32(data, font);
  if (!version) return std::nullopt;
  if (*version != 0x00010000 && !tag_is(data, font, "OTTO") && !tag_is(data, font, "true")) {
    return std::nullopt;
  }
  const std::optional<std::uint16_t> table_count = u16(data, font + 4);
  if (!table_count) return std::nullopt;

  // Find the "name" record.
  const std::size_t walk = std::min<std::size_t>(*table_count, (data.size() - font) / 16);
  std::optional<std::size_t> name_record;
  // The cap on `walk` keeps a huge declared count from running on: 48 bytes from `font` allow at
  // most 3 records, the last with its tag at bytes 44 to 47.
  for (std::size_t i = 0; i < walk; ++i) {
    const std::size_t record = font + 12 + 16 * i;
    if (record > data.size() || data.size() - record < 4) return std::nullopt;
    if (tag_is(data, record, "name")) {
      name_record = record;
      break;
    }
  }
  if (!name_record) return std::nullopt;
  // Table offsets count from the start of the data, even in a collection, so `font` is not added.
  const std::optional<std::uint32_t> table_offset = u32(data, *name_record + 8);
  const std::optional<std::uint32_t> table_length = u32(data, *name_record + 12);
  if (!table_offset || !table_length) return std::nullopt;
  // The offset is compared before it is subtracted, so nothing wraps. The 6 bytes are the table
  // header that the next reads rely on.
  if (*table_offset > data.size() || data.size() - *table_offset < *table_length ||
      *table_length < 6) {
    return std::nullopt;
  }
  const Bytes table = data.subspan(*table_offset, *table_length);

  const std::uint16_t record_count = *u16(table, 2);
  const std::uint16_t storage = *u16(table, 4);
  if (record_count == 0) return std::nullopt;
  // The whole record array has to fit, which covers all the fixed reads in the loop below. Three
  // records need 6 + 36 = 42 bytes.
  if (6 + 12 * static_cast<std::size_t>(record_count) > table.size()) return std::nullopt;

  Kept family;       // name id 1
  Kept typographic;  // name id 16
  Kept postscript;   // name id 6
  for (std::size_t i = 0; i < record_count; ++i) {
    const std::size_t record = 6 + 12 * i;
    const std::uint16_t platform = *u16(table, record);
    const std::uint16_t encoding = *u16(table, record + 2);
    const std::uint16_t language = *u16(table, record + 4);
    const std::uint16_t name_id = *u16(table, record + 6);
    const std::uint16_t length = *u16(table, record + 8);
    const std::uint16_t offset = *u16(table, record + 10);
    Kept* kept = name_id == 1    ? &family
                 : name_id == 16 ? &typographic
                 : name_id == 6  ? &postscript
                                 : nullptr;
    if (kept == nullptr) continue;
    // String offsets count from the storage area, which itself counts from the table start.
    // Widening before the addition keeps two 16-bit values from wrapping.
    const std::size_t start = static_cast<std::size_t>(storage) + offset;
    if (start + length > table.size()) continue;
    const Bytes raw = table.subspan(start, length);

    std::string text;
    // For these two platforms the encoding field is not consulted; the bytes are taken as UTF-16.
    if (platform == 0 || platform == 3) {
      text = decode_utf16be(raw);
    } else if (platform == 1 && encoding == 0) {
      text = decode_latin1(raw);
    } else {
      continue;
    }
    std::string trimmed(vesk_process::utf8::trim_white_space(text));
    // Blank text is dropped before ranking, so it cannot displace a usable name.
    if (trimmed.empty()) continue;
    const int rank = platform_rank(platform, language);
    // Only a strictly higher rank replaces the text: with ranks 2, 3 and 3 in file order, the
    // second record wins.
    if (rank > kept->rank) *kept = Kept{std::move(trimmed), rank};
  }

  FontNames names;
  // Ranks are not compared across name ids: a Macintosh typographic family of rank 0 still beats a
  // Windows family of rank 3.
  if (typographic.rank >= 0) {
    names.family = std::move(typographic.text);
  } else if (family.rank >= 0) {
    names.family = std::move(family.text);
  } else {
    return std::nullopt;
  }
  if (postscript.rank >= 0) names.postscript = std::move(postscript.text);
  return names;
}

}  // namespace vesk_fonts
