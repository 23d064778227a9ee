/*
 * Reads PNG images without an outside decoder, and converts between bytes and base64 text.
 * Png::read gathers the header fields and joined compressed data; stored_rows then checks the size
 * and inflates as many rows as the caller needs. Each row is unfiltered from the top down, because
 * a filter may refer to the row above, and its pixels are widened to RGBA. Inflating runs block by
 * block over one BitReader, with Huffman tables turning bits into bytes and back-references.
 * Errors travel up as text in the Result.
 */
#include "vesk_script/png.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace vesk_script::png {

namespace {

using Bytes = std::vector<std::uint8_t>;
template <typename T>
using Result = std::expected<T, std::string>;

// Caps only the first reservation. The output may still grow past it, and a caller without a real
// limit does not ask for an impossible amount up front.
constexpr std::size_t kMaxReserve = 67'108'864;  // 64 MiB
constexpr std::array<std::uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};

std::unexpected<std::string> failure(std::string message) {
  return std::unexpected(std::move(message));
}

// Bits of the input, least significant first; refilled a whole byte at a time so that the
// bytes not yet taken can be handed back.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> input) : input_(input) {}

  // Tops the buffer up to at least `count` bits (at most 32); false when the input ends first.
  bool fill(unsigned count) {
    while (bit_count_ < count) {
      if (position_ >= input_.size()) return false;
      // New bytes go in above the bits still held. At most 31 bits are held when a byte is added
      // here, so the 64-bit buffer has room to spare.
      buffer_ |= std::uint64_t{input_[position_++]} << bit_count_;
      bit_count_ += 8;
    }
    return true;
  }
  Result<std::uint32_t> bits(unsigned count) {
    if (count == 0) return 0u;
    if (!fill(count)) return failure("deflate data ran out");
    // The mask is built in 64 bits so that a count of 32 does not shift a 32-bit value by its full
    // width.
    const auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    buffer_ >>= count;
    bit_count_ -= count;
    return value;
  }
  // The next `count` bits without taking them, when that many remain.
  std::optional<std::uint32_t> peek(unsigned count) {
    if (!fill(count)) return std::nullopt;
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
  }
  // Takes bits already seen through peek; the count must not exceed what is buffered.
  void drop(unsigned count) {
    buffer_ >>= count;
    bit_count_ -= count;
  }
  // Forgets the partial byte and hands whole buffered bytes back to the input.
  void align() {
    // With 13 bits buffered, 5 belong to the byte in progress and are lost, while the other 8 are
    // one whole byte, so the position steps back by 1.
    position_ -= bit_count_ / 8;
    buffer_ = 0;
    bit_count_ = 0;
  }
  std::size_t position() const { return position_; }
  void advance(std::size_t count) { position_ += count; }
  std::span<const std::uint8_t> input() const { return input_; }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t position_ = 0;
  std::uint64_t buffer_ = 0;
  unsigned bit_count_ = 0;
};

constexpr unsigned kFastBits = 9;

// A Huffman table with a lookup of the first `kFastBits` bits in front of the bit-by-bit walk.
struct Decoder {
  Huffman table;
  // Per pattern of the next kFastBits input bits: the symbol and its length, or length 0 when
  // the code is longer (or the walk fails) and the bit-by-bit walk decides.
  std::array<std::pair<std::uint16_t, std::uint8_t>, 1u << kFastBits> fast{};

  // Runs the same walk as slow for each of the 512 possible patterns, so that decode can settle
  // short codes with one lookup.
  explicit Decoder(Huffman built) : table(std::move(built)) {
    for (std::uint32_t pattern = 0; pattern < fast.size(); ++pattern) {
      int code = 0, first = 0, index = 0;
      for (unsigned length = 1; length <= kFastBits; ++length) {
        // The reader gives the first input bit as the lowest one, while a Huffman code grows from
        // its highest bit; taking the bits upwards turns them round.
        code |= static_cast<int>((pattern >> (length - 1)) & 1u);
        const int count = table.counts[length];
        if (code - count < first) {
          const auto position = static_cast<std::size_t>(index + (code - first));
          if (position < table.symbols.size()) {
            fast[pattern] = {table.symbols[position], static_cast<std::uint8_t>(length)};
          }
          break;
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
      }
    }
  }

  // Tracks the first code of each length and the place of its symbol. For code lengths {2, 1, 2}
  // and the bits 1, 0: at length 1 the code 1 is past the single code 0, so index becomes 1 and
  // first becomes 2; at length 2 the code 2 equals first, which gives symbols[1], symbol 0.
  Result<std::uint16_t> slow(BitReader& reader) const {
    int code = 0, first = 0, index = 0;
    for (unsigned length = 1; length <= 15; ++length) {
      const auto bit = reader.bits(1);
      if (!bit) return std::unexpected(bit.error());
      code |= static_cast<int>(*bit);
      const int count = table.counts[length];
      if (code - count < first) {
        const auto position = static_cast<std::size_t>(index + (code - first));
        if (position >= table.symbols.size()) return failure("bad Huffman symbol");
        return table.symbols[position];
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return failure("bad Huffman code");
  }

  Result<std::uint16_t> decode(BitReader& reader) const {
    // Near the end of the input fewer than 9 bits may remain although a shorter code still fits.
    // The failed peek keeps its bits buffered, and the bit-by-bit walk takes over.
    if (const auto pattern = reader.peek(kFastBits)) {
      const auto [symbol, length] = fast[*pattern];
      if (length != 0) {
        // Only the code's own length is consumed; the rest of the 9 bits belongs to what follows.
        reader.drop(length);
        return symbol;
      }
    }
    return slow(reader);
  }
};

// Indexed by the symbol less 257, with the extra-bit count at the same index in the next table.
// Symbol 265 has index 8: base 11 and one extra bit, so a length of 11 or 12.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Works like the length tables, but is indexed by the distance symbol itself. Symbol 4 has base 5
// and one extra bit, so 5 or 6; the last symbol reaches 24577 + 8191 = 32768.
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one compressed block until its end or until the output reaches `limit`.
Result<void> codes(BitReader& reader, Bytes& out, const Decoder& literals, const Decoder& distances,
                   std::size_t limit) {
  for (;;) {
    // Tested between symbols only, so a last copy of up to 258 bytes can carry the output past the
    // limit. Leaving here may abandon the block halfway; that works because inflate_up_to reads
    // nothing more once the limit is reached.
    if (out.size() >= limit) return {};
    const auto symbol = literals.decode(reader);
    if (!symbol) return std::unexpected(symbol.error());
    if (*symbol < 256) {
      out.push_back(static_cast<std::uint8_t>(*symbol));
      continue;
    }
    if (*symbol == 256) return {};
    const std::size_t length_index = *symbol - 257u;
    // Also catches symbols 286 and 287, which the fixed table can produce but which have no
    // length.
    if (length_index >= kLengthBase.size()) return failure("bad length code");
    const auto length_extra = reader.bits(kLengthExtra[length_index]);
    if (!length_extra) return std::unexpected(length_extra.error());
    const std::size_t length = kLengthBase[length_index] + *length_extra;
    const auto distance_symbol = distances.decode(reader);
    if (!distance_symbol) return std::unexpected(distance_symbol.error());
    if (*distance_symbol >= kDistanceBase.size()) return failure("bad distance code");
    const auto distance_extra = reader.bits(kDistanceExtra[*distance_symbol]);
    if (!distance_extra) return std::unexpected(distance_extra.error());
    const std::size_t distance = kDistanceBase[*distance_symbol] + *distance_extra;
    // A distance equal to the output size points at the very first byte and is the largest
    // allowed.
    if (distance > out.size()) return failure("distance before the start");
    const std::size_t from = out.size() - distance;
    const std::size_t at = out.size();
    out.resize(at + length);
    // Fetched after the resize, which may have moved the storage.
    std::uint8_t* data = out.data();
    if (length > distance) {
      // The copy reads bytes it has just written.
      for (std::size_t i = 0; i < length; ++i) data[at + i] = data[from + i];
    } else {
      std::memcpy(data + at, data + from, length);
    }
  }
}

// The code lengths that deflate prescribes for blocks carrying no table of their own. The table is
// built on first use and then shared.
const Decoder& fixed_literals() {
  static const Decoder decoder = [] {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    return Decoder(Huffman::make(lengths));
  }();
  return decoder;
}

const Decoder& fixed_distances() {
  static const Decoder decoder = [] {
    // Thirty codes of 5 bits leave two patterns without a symbol; decoding one of them ends in an
    // error.
    std::array<std::uint8_t, 30> lengths{};
    lengths.fill(5);
    return Decoder(Huffman::make(lengths));
  }();
  return decoder;
}

Result<void> stored_block(BitReader& reader, Bytes& out) {
  // A stored block starts on a byte boundary, and bytes that a table lookup has buffered ahead
  // must go back before the input is read directly.
  reader.align();
  const auto input = reader.input();
  const std::size_t at = reader.position();
  // The position never passes the end of the input, so these subtractions cannot wrap. Testing
  // what is left, instead of adding to the position, keeps it so.
  if (input.size() - at < 4) return failure("short stored block");
  const std::size_t length = input[at] | (std::size_t{input[at + 1]} << 8);
  if (input.size() - at - 4 < length) return failure("short stored block");
  // The block is copied whole whatever the limit is, so the output can end up longer than was
  // asked for.
  out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(at + 4),
             input.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
  reader.advance(4 + length);
  return {};
}

// Reads the code lengths of two Huffman tables, themselves Huffman coded, then decodes the block
// with those tables.
Result<void> dynamic_block(BitReader& reader, Bytes& out, std::size_t limit) {
  const auto hlit = reader.bits(5);
  if (!hlit) return std::unexpected(hlit.error());
  const auto hdist = reader.bits(5);
  if (!hdist) return std::unexpected(hdist.error());
  const auto hclen = reader.bits(4);
  if (!hclen) return std::unexpected(hclen.error());
  const std::size_t literal_count = *hlit + 257u;
  const std::size_t distance_count = *hdist + 1u;
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> length_lengths{};
  // The lengths arrive in the order of kOrder, and those not sent stay 0, meaning that the symbol
  // is unused.
  for (std::size_t i = 0; i < *hclen + 4u; ++i) {
    const auto length = reader.bits(3);
    if (!length) return std::unexpected(length.error());
    length_lengths[kOrder[i]] = static_cast<std::uint8_t>(*length);
  }
  const Decoder length_decoder(Huffman::make(length_lengths));

  const std::size_t total = literal_count + distance_count;
  // Literal and distance lengths form one sequence, because a repeat may start in the first part
  // and run on into the second. They are split only after all are read.
  std::vector<std::uint8_t> lengths(total, 0);
  for (std::size_t index = 0; index < total;) {
    const auto symbol = length_decoder.decode(reader);
    if (!symbol) return std::unexpected(symbol.error());
    if (*symbol < 16) {
      lengths[index++] = static_cast<std::uint8_t>(*symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    std::size_t times = 0;
    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11
    // to 138 zeros. An extra value of 2 after symbol 16 gives 5 copies.
    if (*symbol == 16) {
      if (index == 0) return failure("repeat with no previous length");
      repeated = lengths[index - 1];
      const auto extra = reader.bits(2);
      if (!extra) return std::unexpected(extra.error());
      times = 3 + *extra;
    } else if (*symbol == 17) {
      const auto extra = reader.bits(3);
      if (!extra) return std::unexpected(extra.error());
      times = 3 + *extra;
    } else {
      const auto extra = reader.bits(7);
      if (!extra) return std::unexpected(extra.error());
      times = 11 + *extra;
    }
    // Checked before the fill, which would otherwise write past the end of the vector.
    if (index + times > total) return failure("too many code lengths");
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(index), times, repeated);
    index += times;
  }
  const std::span<const std::uint8_t> all(lengths);
  const Decoder literals(Huffman::make(all.first(literal_count)));
  // A block of literals alone may have no distance codes. Its empty table does no harm until a
  // length symbol asks for a distance, and then decoding fails.
  const Decoder distances(Huffman::make(all.subspan(literal_count)));
  return codes(reader, out, literals, distances, limit);
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

std::size_t bytes_per_pixel(const Png& png) {
  return png.channels * png.bytes_per_sample;
}

// The stored bytes of the first `rows` rows (each a filter byte and the row), after the checks
// that bound them.
Result<Bytes> stored_rows(const Png& png, std::size_t rows) {
  const std::uint64_t pixels = std::uint64_t{png.width} * png.height;
  if (png.width != 0 && pixels / png.width != png.height) {
    return failure(fmt::format("PNG of {} x {} pixels is larger than the limit of {} pixels",
                               png.width, png.height, kMaxPixels));
  }
  // Comes before inflating, so that the sizes claimed in the header cannot ask for unbounded
  // output. The reservation in decode relies on this check too.
  if (pixels > kMaxPixels) {
    return failure(fmt::format("PNG of {} x {} pixels is larger than the limit of {} pixels",
                               png.width, png.height, kMaxPixels));
  }
  if (png.idat.size() < 2) return failure("empty IDAT");
  // Within the pixel limit these products stay far inside 64 bits.
  const std::uint64_t stride = std::uint64_t{png.width} * bytes_per_pixel(png) + 1;
  const std::uint64_t wanted = std::uint64_t{rows} * stride;
  // The first two bytes are the zlib header, and the deflate data starts after them.
  auto inflated = inflate_up_to(std::span(png.idat).subspan(2), static_cast<std::size_t>(wanted));
  if (!inflated) return std::unexpected(inflated.error());
  // Callers index whole rows without further checks, so fewer bytes than wanted must fail here.
  // More than wanted is accepted.
  if (inflated->size() < wanted) return failure("short image data");
  return std::move(*inflated);
}

// Undoes the filter of one row in place: `row` holds the stored bytes after the filter byte,
// `previous` the unfiltered row above (zeros above the first).
Result<void> unfilter(std::uint8_t filter, std::span<std::uint8_t> row,
                      std::span<const std::uint8_t> previous, std::size_t pixel_bytes) {
  const std::size_t size = row.size();
  switch (filter) {
    case 0:
      return {};
    case 1:
      for (std::size_t i = pixel_bytes; i < size; ++i) row[i] += row[i - pixel_bytes];
      return {};
    case 2:
      for (std::size_t i = 0; i < size; ++i) row[i] += previous[i];
      return {};
    case 3:
      for (std::size_t i = 0; i < size; ++i) {
        // Added as unsigned so that the carry survives: 200 and 101 average to 150.
        const unsigned a = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
        row[i] += static_cast<std::uint8_t>((a + previous[i]) / 2);
      }
      return {};
    case 4:
      for (std::size_t i = 0; i < size; ++i) {
        const int a = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
        const int b = previous[i];
        const int c = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
        // The three distances from a + b - c to a, b and c. With a = 10, b = 20, c = 12 they are
        // 8, 2 and 6, so b is predicted. Ties go to a, then to b, and that order has to match the
        // encoder's.
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        row[i] += static_cast<std::uint8_t>(predicted);
      }
      return {};
    default:
      return failure(fmt::format("PNG filter {}", filter));
  }
}

}  // namespace

// Sorts the symbols by code length and, within a length, by value, which is the order in which
// canonical codes are handed out. Lengths {2, 1, 2} give the symbols {1, 0, 2}.
Huffman Huffman::make(std::span<const std::uint8_t> lengths) {
  Huffman table;
  for (const std::uint8_t length : lengths) ++table.counts[length & 15];
  // Length 0 means no code. Counting those symbols would shift the starting place of each real
  // length.
  table.counts[0] = 0;
  std::array<std::size_t, 16> next{};
  for (std::size_t length = 1; length < 16; ++length) {
    next[length] = next[length - 1] + table.counts[length - 1];
  }
  table.symbols.assign(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const std::uint8_t length = lengths[symbol] & 15;
    if (length != 0) table.symbols[next[length]++] = static_cast<std::uint16_t>(symbol);
  }
  return table;
}

Result<Bytes> inflate_up_to(std::span<const std::uint8_t> bytes, std::size_t limit) {
  Bytes out;
  out.reserve(std::min(limit, kMaxReserve));
  BitReader reader(bytes);
  for (;;) {
    // Stands at the top of the loop so that a limit of 0 reads nothing, and a block cut short by
    // the limit is never followed by another header.
    if (out.size() >= limit) return out;
    const auto header = reader.bits(3);
    if (!header) return std::unexpected(header.error());
    // The lowest header bit marks the last block and the two above it give the type: a header of 5
    // is a final block of type 2.
    const bool final_block = (*header & 1u) != 0;
    Result<void> block;
    switch (*header >> 1) {
      case 0:
        block = stored_block(reader, out);
        break;
      case 1:
        block = codes(reader, out, fixed_literals(), fixed_distances(), limit);
        break;
      case 2:
        block = dynamic_block(reader, out, limit);
        break;
      default:
        return failure("bad deflate block type");
    }
    if (!block) return std::unexpected(block.error());
    if (final_block) return out;
  }
}

Result<Bytes> inflate(std::span<const std::uint8_t> bytes) {
  // No output reaches this limit, so decoding runs to the end of the final block.
  return inflate_up_to(bytes, std::numeric_limits<std::size_t>::max());
}

Result<Png> Png::read(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    return failure("not a PNG");
  }
  Png png;
  bool have_header = false;
  std::uint8_t depth = 0, colour = 0, interlace = 0;
  for (std::size_t at = 8; bytes.size() - at >= 8;) {
    // Widened to 64 bits so that adding to a length near 4 GiB cannot wrap and slip past the
    // bounds check.
    const std::uint64_t length = big_endian(bytes, at);
    if (at + 8 + length > bytes.size()) return failure("truncated PNG chunk");
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    const auto data = bytes.subspan(at + 8, static_cast<std::size_t>(length));
    if (type == "IHDR") {
      if (length < 13) return failure("short IHDR");
      png.width = big_endian(data, 0);
      png.height = big_endian(data, 4);
      depth = data[8];
      colour = data[9];
      interlace = data[12];
      have_header = true;
    } else if (type == "IDAT") {
      // The compressed stream may be cut at any byte between IDAT chunks, so they are joined
      // before inflating.
      png.idat.insert(png.idat.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      break;
    }
    // The 12 counts the length, type and CRC fields around the data. Leaving here keeps the
    // position within the input, which the subtraction in the loop condition depends on.
    if (length + 12 > bytes.size() - at) break;  // no room for another chunk
    at += static_cast<std::size_t>(length) + 12;
  }
  if (!have_header) return failure("no IHDR");
  if (interlace != 0) return failure("interlaced PNG");
  // Sets the number of samples per pixel: grey, RGB, grey with alpha, RGB with alpha. Other types,
  // palette images among them, are refused.
  switch (colour) {
    case 0:
      png.channels = 1;
      break;
    case 2:
      png.channels = 3;
      break;
    case 4:
      png.channels = 2;
      break;
    case 6:
      png.channels = 4;
      break;
    default:
      return failure(fmt::format("PNG color type {}", colour));
  }
  // With only 8 and 16 bits allowed, each sample fills whole bytes, which the row sizes and the
  // filters count on.
  if (depth != 8 && depth != 16) return failure(fmt::format("PNG bit depth {}", depth));
  png.bytes_per_sample = depth / 8u;
  return png;
}

Rgba Png::rgba_of(std::size_t channels, std::size_t bytes_per_sample,
                  std::span<const std::uint8_t> pixel_bytes) {
  // Takes the first byte of a sample. In a 16-bit sample that is the high byte, so 0x12 0x34
  // becomes 0x12.
  const auto sample = [&](std::size_t k) { return pixel_bytes[k * bytes_per_sample]; };
  switch (channels) {
    case 1:
      return {sample(0), sample(0), sample(0), 255};
    case 2:
      return {sample(0), sample(0), sample(0), sample(1)};
    case 3:
      return {sample(0), sample(1), sample(2), 255};
    default:
      return {sample(0), sample(1), sample(2), sample(3)};
  }
}

Result<std::optional<Rgba>> Png::pixel(const Png& png, std::size_t x, std::size_t y) {
  // A place outside the image gives an empty value, not an error.
  if (x >= png.width || y >= png.height) return std::optional<Rgba>();
  // Inflates no further than the wanted row, which saves work for a pixel near the top.
  auto stored = stored_rows(png, y + 1);
  if (!stored) return std::unexpected(stored.error());
  const std::size_t pixel_bytes = bytes_per_pixel(png);
  const std::size_t row_bytes = png.width * pixel_bytes;
  Bytes previous(row_bytes, 0);
  Bytes current(row_bytes, 0);
  for (std::size_t row = 0; row <= y; ++row) {
    const std::uint8_t* source = stored->data() + row * (row_bytes + 1);
    std::memcpy(current.data(), source + 1, row_bytes);
    if (auto done = unfilter(source[0], current, previous, pixel_bytes); !done) {
      return std::unexpected(done.error());
    }
    // After the swap previous holds the row just finished, so once the loop ends it is row y, from
    // which the pixel is cut.
    std::swap(previous, current);
  }
  return std::optional<Rgba>(
      rgba_of(png.channels, png.bytes_per_sample,
              std::span<const std::uint8_t>(previous).subspan(x * pixel_bytes, pixel_bytes)));
}

Result<Image> decode(std::span<const std::uint8_t> bytes) {
  auto png = Png::read(bytes);
  if (!png) return std::unexpected(png.error());
  auto stored = stored_rows(*png, png->height);
  if (!stored) return std::unexpected(stored.error());
  const std::size_t pixel_bytes = bytes_per_pixel(*png);
  const std::size_t row_bytes = png->width * pixel_bytes;
  Image image;
  image.width = png->width;
  image.height = png->height;
  // Must follow stored_rows, whose pixel limit bounds this size.
  image.rgba.reserve(png->width * png->height * 4);
  Bytes previous(row_bytes, 0);
  for (std::size_t row = 0; row < png->height; ++row) {
    std::uint8_t* source = stored->data() + row * (row_bytes + 1);
    // Unfiltered directly in the inflated buffer; the step of row_bytes + 1 skips each row's
    // filter byte.
    const std::span<std::uint8_t> current(source + 1, row_bytes);
    if (auto done = unfilter(source[0], current, previous, pixel_bytes); !done) {
      return std::unexpected(done.error());
    }
    for (std::size_t x = 0; x < png->width; ++x) {
      const Rgba rgba = Png::rgba_of(png->channels, png->bytes_per_sample,
                                     current.subspan(x * pixel_bytes, pixel_bytes));
      image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    }
    previous.assign(current.begin(), current.end());
  }
  return image;
}

}  // namespace vesk_script::png

namespace vesk_script {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t sextet(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  // The padding sign ends up here too. As zero bits it keeps a padded group 24 bits wide, and
  // b64decode counts it separately.
  return 0;
}

}  // namespace

std::string b64encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Each started group of 3 bytes becomes 4 characters, so 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero and padding fills the group: the single byte 77 gives
    // "TQ==", and 77, 97 give "TWE=".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> b64decode(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    // Line breaks are removed first, because one inside the text would shift the groups of four.
    if (c != '\r' && c != '\n') kept += c;
  }
  std::vector<std::uint8_t> out;
  out.reserve(kept.size() / 4 * 3);
  // One to three characters left over at the end form no group and are ignored.
  for (std::size_t i = 0; i + 4 <= kept.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      group = (group << 6) | sextet(kept[i + k]);
      if (kept[i + k] == '=') ++padding;
    }
    // Each padding sign drops one byte from the end: "TQ==" has two, so only the byte 77 comes
    // out.
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace vesk_script
