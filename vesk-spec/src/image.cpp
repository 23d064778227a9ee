/*
 * Recognises image formats by their leading bytes and reads pixel sizes straight from the headers,
 * without decoding any pixels. The format found by sniffing selects the header layout, and a
 * header that is too short gives none. The integer readers do not check bounds, so each caller
 * proves the length first. Image sources are also compared and described here.
 */
#include "vesk_spec/image.hpp"

#include <fmt/core.h>

#include <array>
#include <cstring>

namespace vesk_spec {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes bytes, std::size_t offset, std::string_view text) {
  // The size test must come first, as it keeps memcmp inside the buffer.
  return bytes.size() >= offset + text.size() &&
         std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

std::uint32_t be16(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t le16(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t le24(Bytes b, std::size_t at) {
  return le16(b, at) | (std::uint32_t{b[at + 2]} << 16);
}
std::uint32_t be32(Bytes b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::uint32_t le32(Bytes b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// The magnitude of a little-endian signed 32-bit value (top-down bitmaps have negative heights).
std::uint32_t abs_le32(Bytes b, std::size_t at) {
  // Widening to 64 bits first lets the most negative 32-bit value be negated without overflow. The
  // bytes 9C FF FF FF read as -100 and give 100.
  const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(le32(b, at)));
  return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

// Walks the segments after the two-byte start marker until a frame header supplies the size; gives
// none if the data ends first.
std::optional<ImageDimensions> jpeg_dimensions(Bytes b) {
  std::size_t pos = 2;
  // Nine bytes cover the furthest read, pos + 8. Testing the size first keeps the unsigned
  // subtraction from wrapping.
  while (b.size() >= 9 && pos <= b.size() - 9) {
    if (b[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const std::uint8_t marker = b[pos + 1];
    // Fill bytes and standalone markers have no length field, so step one byte and look for the
    // next 0xFF.
    if (marker == 0xFF || (marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) {
      ++pos;
      continue;
    }
    // Frame headers lie in C0 to CF, except C4, C8 and CC, which have other uses. Height is stored
    // before width.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return ImageDimensions{be16(b, pos + 7), be16(b, pos + 5)};
    }
    // The stored length includes its own two bytes but not the marker: a length of 16 advances 18.
    // The step is at least 2, so the loop ends.
    pos += 2 + be16(b, pos + 2);
  }
  return std::nullopt;
}

std::optional<ImageDimensions> webp_dimensions(Bytes b) {
  if (b.size() < 16 || !starts_with(b, 12, "VP8")) return std::nullopt;
  // The fourth character of the chunk name tells the lossy, lossless and extended layouts apart.
  switch (b[15]) {
    case ' ':
      if (b.size() < 30) return std::nullopt;
      // The low 14 bits hold the size; the upper two are scaling bits and are masked off.
      return ImageDimensions{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    case 'L': {
      if (b.size() < 25) return std::nullopt;
      const std::uint32_t bits = le32(b, 21);
      // Width and height are packed as 14-bit values, each stored minus one, so a stored 99 means
      // 100.
      return ImageDimensions{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    case 'X':
      if (b.size() < 30) return std::nullopt;
      return ImageDimensions{le24(b, 24) + 1, le24(b, 27) + 1};
    default:
      return std::nullopt;
  }
}

}  // namespace

bool operator==(const ImageSource& a, const ImageSource& b) {
  // With equal indexes, the std::get calls on `b` below cannot throw.
  if (a.value.index() != b.value.index()) return false;
  if (const auto* named = std::get_if<ImageSource::Named>(&a.value)) {
    return named->name == std::get<ImageSource::Named>(b.value).name;
  }
  if (const auto* bytes = std::get_if<ImageSource::Bytes>(&a.value)) {
    return bytes->bytes == std::get<ImageSource::Bytes>(b.value).bytes;
  }
  return std::get<ImageSource::Decoded>(a.value).id == std::get<ImageSource::Decoded>(b.value).id;
}

std::string to_string(const ImageSource& source) {
  if (const auto* named = std::get_if<ImageSource::Named>(&source.value)) {
    return fmt::format("Named(\"{}\")", named->name);
  }
  if (const auto* bytes = std::get_if<ImageSource::Bytes>(&source.value)) {
    return fmt::format("Bytes({})", bytes->bytes ? bytes->bytes->size() : 0);
  }
  return fmt::format("Decoded({})", std::get<ImageSource::Decoded>(source.value).id);
}

std::string_view to_string(ImageFormat format) {
  // The names must stay in the order of ImageFormat, because its value indexes this array
  // unchecked.
  static constexpr std::array<std::string_view, 8> kNames = {"Png", "Jpeg", "Webp", "Gif",
                                                             "Bmp", "Tiff", "Heif", "Unknown"};
  return kNames[static_cast<std::size_t>(format)];
}

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> b) {
  if (starts_with(b, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  // The JPEG test reads b[2] directly, so shorter input is settled here.
  if (b.size() < 3) {
    if (b.size() == 2 && starts_with(b, 0, "BM")) return ImageFormat::Bmp;
    return std::nullopt;
  }
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
  if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(b, 0, "BM")) return ImageFormat::Bmp;
  if (b.size() < 4) return std::nullopt;
  // The explicit length keeps the embedded zero byte; built from the bare literal, the view would
  // stop before it.
  if (starts_with(b, 0, std::string_view("II*\0", 4)) ||
      starts_with(b, 0, std::string_view("MM\0*", 4))) {
    return ImageFormat::Tiff;
  }
  if (b.size() < 12) return std::nullopt;
  if (starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return ImageFormat::Webp;
  if (starts_with(b, 4, "ftyp")) {
    // Only the brand at bytes 8 to 11 is examined, so other files with an "ftyp" box give none.
    for (const std::string_view brand : {"heic", "heix", "mif1", "msf1"}) {
      if (starts_with(b, 8, brand)) return ImageFormat::Heif;
    }
  }
  return std::nullopt;
}

std::optional<ImageDimensions> image_dimensions(std::span<const std::uint8_t> b) {
  const auto format = sniff_image_format(b);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Png:
      // Width and height follow the 8-byte signature and the 8-byte length and type of the first
      // chunk.
      if (b.size() < 24) return std::nullopt;
      return ImageDimensions{be32(b, 16), be32(b, 20)};
    case ImageFormat::Jpeg:
      return jpeg_dimensions(b);
    case ImageFormat::Webp:
      return webp_dimensions(b);
    case ImageFormat::Gif:
      if (b.size() < 10) return std::nullopt;
      return ImageDimensions{le16(b, 6), le16(b, 8)};
    case ImageFormat::Bmp:
      if (b.size() < 26) return std::nullopt;
      return ImageDimensions{abs_le32(b, 18), abs_le32(b, 22)};
    // These formats can be recognised, but their size is not read.
    case ImageFormat::Tiff:
    case ImageFormat::Heif:
    case ImageFormat::Unknown:
      break;
  }
  return std::nullopt;
}

std::string_view to_string(ImageError error) {
  switch (error) {
    case ImageError::Undecodable:
      return "the bytes are not a decodable image";
    case ImageError::CannotEncode:
      return "this backend cannot encode that format";
    case ImageError::Unsupported:
      return "image support is unavailable on this backend";
    case ImageError::Released:
      break;
  }
  return "the image was released";
}

}  // namespace vesk_spec
