/*
 * Converts an offer of items, each with one or more MIME-typed representations, to a single byte
 * block and back. The block starts with an 8-byte header and an item count. Each item then has a
 * representation count, followed for each representation by two lengths, the MIME type and the
 * data. Encoding and decoding apply the same limits and give up on the first violation, so no
 * partial offer comes out.
 */
#include <algorithm>
#include <cstring>

#include "vesk_spec/transfer.hpp"

namespace vesk_spec::transfer {

namespace {

// Decoding compares all eight bytes, so a change to any of them makes earlier blocks unreadable.
constexpr std::uint8_t kHeader[8] = {'V', 'S', 'K', 'D', 'N', 'D', 0x00, 0x01};

bool mime_byte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
      return true;
    default:
      return false;
  }
}

// A MIME type that may stand in an encoded offer.
bool encodable_mime(std::string_view mime) {
  // Encoding and decoding share this test, which also keeps kOfferMime from being listed inside an
  // encoded offer.
  return valid_mime(mime) && mime != kOfferMime;
}

// Writes the low byte first, matching Reader::u32: 258 becomes 2, 1, 0, 0.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Cursor over the input with no bounds checks of its own, so callers must compare remaining() with
// the size they need before u32() or take(). It borrows the bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - at_; }

  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
    at_ += 4;
    return value;
  }

  std::span<const std::uint8_t> take(std::size_t count) {
    auto part = bytes_.subspan(at_, count);
    at_ += count;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Representation::Representation(std::string mime_type, std::vector<std::uint8_t> data)
    : mime(std::move(mime_type)),
      bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {}

Representation::Representation(std::string mime_type, std::string_view text)
    : Representation(std::move(mime_type), std::vector<std::uint8_t>(text.begin(), text.end())) {}

// Comparing the pointers first spares the byte comparison when both sides share one block.
bool Representation::operator==(const Representation& other) const {
  return mime == other.mime && (bytes == other.bytes || *bytes == *other.bytes);
}

// The first match wins. No value means the type is missing, which differs from a type whose data
// is empty.
std::optional<std::span<const std::uint8_t>> Item::get(std::string_view mime) const {
  for (const auto& representation : representations) {
    if (representation.mime == mime) return representation.data();
  }
  return std::nullopt;
}

// Lists each type once, in order of first appearance across the items.
std::vector<std::string> Offer::types() const {
  std::vector<std::string> types;
  for (const auto& item : items) {
    for (const auto& representation : item.representations) {
      if (std::find(types.begin(), types.end(), representation.mime) == types.end()) {
        types.push_back(representation.mime);
      }
    }
  }
  return types;
}

bool valid_mime(std::string_view text) {
  if (text.size() > kMaxMimeLength) return false;
  const auto slash = text.find('/');
  // Both sides of the slash need a character: a/b passes, while /b and a/ fail.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  if (text.find('/', slash + 1) != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '/' || mime_byte(static_cast<unsigned char>(c)); });
}

std::optional<std::vector<std::uint8_t>> Offer::encode() const {
  if (items.empty() || items.size() > kMaxItems) return std::nullopt;
  std::vector<std::uint8_t> out(std::begin(kHeader), std::end(kHeader));
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const auto& item : items) {
    const auto& representations = item.representations;
    if (representations.empty() || representations.size() > kMaxRepresentations) {
      return std::nullopt;
    }
    put_u32(out, static_cast<std::uint32_t>(representations.size()));
    for (auto it = representations.begin(); it != representations.end(); ++it) {
      if (!encodable_mime(it->mime)) return std::nullopt;
      // Looks only at the entries before this one, so an entry is never compared with itself.
      const bool repeated = std::any_of(representations.begin(), it, [&](const auto& earlier) {
        return earlier.mime == it->mime;
      });
      if (repeated) return std::nullopt;
      // The 8 covers the two length fields. Testing before each write also bounds the final size,
      // since nothing is written after the last representation.
      const std::uint64_t length =
          std::uint64_t{out.size()} + 8 + it->mime.size() + it->bytes->size();
      if (length > kMaxEncodedLength) return std::nullopt;
      put_u32(out, static_cast<std::uint32_t>(it->mime.size()));
      put_u32(out, static_cast<std::uint32_t>(it->bytes->size()));
      out.insert(out.end(), it->mime.begin(), it->mime.end());
      out.insert(out.end(), it->bytes->begin(), it->bytes->end());
    }
  }
  return out;
}

std::optional<Offer> Offer::decode(std::span<const std::uint8_t> bytes) {
  // 12 is the header plus the item count, which lets the first u32() run without a check of its
  // own.
  if (bytes.size() < 12 || bytes.size() > kMaxEncodedLength) return std::nullopt;
  if (!std::equal(std::begin(kHeader), std::end(kHeader), bytes.begin())) return std::nullopt;
  Reader reader(bytes.subspan(8));
  const std::uint32_t item_count = reader.u32();
  if (item_count < 1 || item_count > kMaxItems) return std::nullopt;
  Offer offer;
  // The count has passed its limit by now, so this reservation stays bounded.
  offer.items.reserve(item_count);
  for (std::uint32_t i = 0; i < item_count; ++i) {
    if (reader.remaining() < 4) return std::nullopt;
    const std::uint32_t count = reader.u32();
    if (count < 1 || count > kMaxRepresentations) return std::nullopt;
    Item item;
    item.representations.reserve(count);
    for (std::uint32_t r = 0; r < count; ++r) {
      if (reader.remaining() < 8) return std::nullopt;
      const std::uint32_t mime_length = reader.u32();
      const std::uint32_t byte_count = reader.u32();
      if (mime_length > kMaxMimeLength) return std::nullopt;
      // Added in 64 bits, because 1 + 4294967295 would wrap to 0 in 32 bits and pass the test.
      if (std::uint64_t{mime_length} + byte_count > reader.remaining()) return std::nullopt;
      const auto mime_bytes = reader.take(mime_length);
      // Every byte a valid MIME type allows is ASCII, so it is UTF-8 as well.
      std::string mime(mime_bytes.begin(), mime_bytes.end());
      if (!encodable_mime(mime)) return std::nullopt;
      for (const auto& earlier : item.representations) {
        if (earlier.mime == mime) return std::nullopt;
      }
      const auto data = reader.take(byte_count);
      item.representations.emplace_back(std::move(mime),
                                        std::vector<std::uint8_t>(data.begin(), data.end()));
    }
    offer.items.push_back(std::move(item));
  }
  // Leftover bytes mean that the counts do not describe the whole block, so the offer is refused.
  if (reader.remaining() != 0) return std::nullopt;
  return offer;
}

}  // namespace vesk_spec::transfer
