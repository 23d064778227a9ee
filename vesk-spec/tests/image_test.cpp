/*
 * Covers format sniffing, reading pixel dimensions from encoded headers, image source equality and
 * the display texts. Small builders produce just enough of each file format for the header reader,
 * with sizes placed at their real offsets and mostly zero filler elsewhere. Tests then patch or
 * shorten those buffers, often by a single byte, to find the exact length a format needs. None of
 * the buffers holds a complete picture, so a passing size check says nothing about whether the
 * data would decode.
 */
#include "vesk_spec/image.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vesk_spec;
using namespace std::string_literals;

namespace {

// Takes its length from the view, so embedded zero bytes survive only if the caller builds the
// text with an explicit length or an "s" literal.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Writes the low byte first and does no bounds check, so the buffer must already reach at + count.
// For example, 300 in two bytes is stored as 2C 01.
void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Same contract with the high byte first: 300 in two bytes is stored as 01 2C.
void put_be(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i)
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

const std::string kPng("\x89PNG\r\n\x1a\n", 8);

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  // The explicit length of 8 keeps the leading zero bytes. The 33 bytes below are the signature
  // (8), chunk length and type (8), the 13-byte header body and its checksum (4), which stays
  // zero.
  auto b = bytes(kPng + std::string("\0\0\0\x0dIHDR", 8));
  b.resize(33, 0);
  put_be(b, 16, w, 4);
  put_be(b, 20, h, 4);
  return b;
}

std::vector<std::uint8_t> bmp(std::int32_t w, std::int32_t h) {
  // 54 bytes is the 14-byte file header plus a 40-byte info header. Signed sizes are cast to
  // unsigned first, so negative values keep their two's complement bytes.
  std::vector<std::uint8_t> b(54, 0);
  b[0] = 'B', b[1] = 'M';
  put_le(b, 18, static_cast<std::uint32_t>(w), 4);
  put_le(b, 22, static_cast<std::uint32_t>(h), 4);
  return b;
}

std::vector<std::uint8_t> riff(char kind, std::size_t size) {
  auto b = bytes("RIFF\0\0\0\0WEBPVP8 "s);
  // Byte 15 is the last character of the "VP8 " chunk name and selects the variant: space, L or X.
  // The length fields stay zero, so the size tests below do not depend on them.
  b[15] = static_cast<std::uint8_t>(kind);
  b.resize(size, 0);
  return b;
}

// SOI, an APP0 segment, fill bytes, a restart marker, a DHT segment, then a start of frame.
std::vector<std::uint8_t> jpeg(std::uint8_t frame_marker, std::uint16_t w, std::uint16_t h) {
  // The APP0 length of 16 includes its own two bytes, so 14 bytes of payload follow.
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  b.resize(b.size() + 14, 0x20);
  // The extra FF is fill before a marker. The restart marker D3 has no length field, so reading
  // one would throw the scan off, and a stray zero byte then has to be stepped over. The DHT
  // length of 4 covers itself and two payload bytes.
  for (std::uint8_t x : {0xFF, 0xFF, 0xD3, 0x00, 0xFF, 0xC4, 0x00, 0x04, 0xAA, 0xBB})
    b.push_back(x);
  for (std::uint8_t x : {std::uint8_t{0xFF}, frame_marker, std::uint8_t{0x00}, std::uint8_t{0x11},
                         std::uint8_t{0x08}}) {
    b.push_back(x);
  }
  // JPEG stores height before width, both high byte first. The ten bytes added afterwards complete
  // the declared frame length: 17 is 2 for the length, 1 for precision, 4 for the size and 10 for
  // the rest.
  b.push_back(static_cast<std::uint8_t>(h >> 8));
  b.push_back(static_cast<std::uint8_t>(h));
  b.push_back(static_cast<std::uint8_t>(w >> 8));
  b.push_back(static_cast<std::uint8_t>(w));
  b.resize(b.size() + 10, 0);
  return b;
}

TEST(SniffTest, RecognisesFormatsFromTheirFirstBytes) {
  // Each signature is paired with near misses such as one byte too few. Two letters suffice for
  // BMP, so ordinary text starting with "BM" is reported as BMP too. The ftyp strings are split
  // because "f" is a hex digit and would extend the escape before it.
  const std::pair<std::string, std::optional<ImageFormat>> cases[] = {
      {kPng, ImageFormat::Png},
      {kPng.substr(0, 7), std::nullopt},
      {"BM", ImageFormat::Bmp},
      {"B", std::nullopt},
      {"", std::nullopt},
      {"GIF", std::nullopt},
      {"GIF87", std::nullopt},
      {"GIF87a", ImageFormat::Gif},
      {"GIF89a...", ImageFormat::Gif},
      {"GIF88a", std::nullopt},
      {"\xFF\xD8\xFF", ImageFormat::Jpeg},
      {"\xFF\xD8", std::nullopt},
      {"BMP image", ImageFormat::Bmp},
      {std::string("II*\0", 4), ImageFormat::Tiff},
      {std::string("MM\0*", 4), ImageFormat::Tiff},
      {std::string("MM\0", 3), std::nullopt},
      {"RIFF\x24\0\0\0WEBP"s, ImageFormat::Webp},
      {"RIFF\x24\0\0\0WAVEfmt "s, std::nullopt},
      {"RIFF\x24\0\0\0WEB"s, std::nullopt},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12),
       ImageFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypheix",
                   12),
       ImageFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypmif1",
                   12),
       ImageFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypmsf1",
                   12),
       ImageFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypavif",
                   12),
       std::nullopt},
      {"plain text, not an image", std::nullopt},
  };
  for (const auto& [text, format] : cases) {
    EXPECT_EQ(sniff_image_format(bytes(text)), format) << testing::PrintToString(text);
  }
}

TEST(DimensionsTest, PngReadsTheHeaderChunk) {
  EXPECT_EQ(image_dimensions(png(640, 480)), (ImageDimensions{640, 480}));
  auto short_png = png(640, 480);
  // The height occupies bytes 20 to 23, so 23 bytes cut off its last one.
  short_png.resize(23);
  EXPECT_EQ(image_dimensions(short_png), std::nullopt);
  EXPECT_EQ(image_dimensions(png(0xFFFFFFFF, 1)), (ImageDimensions{0xFFFFFFFF, 1}));
}

TEST(DimensionsTest, BmpHeightsAreMagnitudes) {
  EXPECT_EQ(image_dimensions(bmp(300, -200)), (ImageDimensions{300, 200}));
  EXPECT_EQ(image_dimensions(bmp(-1, 7)), (ImageDimensions{1, 7}));
  // The magnitude of INT32_MIN is 2147483648, which does not fit a signed 32-bit integer. The
  // result must be computed as unsigned; plain negation would overflow.
  EXPECT_EQ(image_dimensions(bmp(INT32_MIN, INT32_MIN)),
            (ImageDimensions{2147483648u, 2147483648u}));
  auto short_bmp = bmp(300, 200);
  // The height ends at byte 25, so 26 bytes are the minimum.
  short_bmp.resize(25);
  EXPECT_EQ(image_dimensions(short_bmp), std::nullopt);
  EXPECT_EQ(image_dimensions(bytes("BM")), std::nullopt);
}

TEST(DimensionsTest, GifReadsTheLogicalScreen) {
  // The size bytes are low byte first: 2C 01 is 300 and C8 00 is 200. The "s" suffix keeps the
  // final zero byte, without which the height would be incomplete.
  auto gif = bytes("GIF89a\x2c\x01\xc8\x00"s);
  EXPECT_EQ(image_dimensions(gif), (ImageDimensions{300, 200}));
  gif.pop_back();
  EXPECT_EQ(image_dimensions(gif), std::nullopt);
}

TEST(DimensionsTest, JpegScansMarkersToTheFrame) {
  EXPECT_EQ(image_dimensions(jpeg(0xC0, 1024, 768)), (ImageDimensions{1024, 768}));
  EXPECT_EQ(image_dimensions(jpeg(0xC2, 3, 65535)), (ImageDimensions{3, 65535}));
  // DHT, JPG and DAC are not frames: the scan skips them as segments and runs out of data.
  for (std::uint8_t marker : {0xC4, 0xC8, 0xCC}) {
    EXPECT_EQ(image_dimensions(jpeg(marker, 10, 10)), std::nullopt) << int{marker};
  }
  auto truncated = jpeg(0xC0, 1024, 768);
  // The frame segment is 19 bytes long. Dropping 14 leaves the marker, length and precision but
  // none of the size bytes.
  truncated.resize(truncated.size() - 14);  // the frame header is cut short
  EXPECT_EQ(image_dimensions(truncated), std::nullopt);
  // A segment length that points past the end.
  EXPECT_EQ(image_dimensions(
                std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
            std::nullopt);
}

TEST(DimensionsTest, WebpVariants) {
  auto lossy = riff(' ', 30);
  // Width uses the low 14 bits, so 0xC000 | 400 must still read as 400.
  put_le(lossy, 26, 0xC000 | 400, 2);  // the top two bits are scaling, not size
  put_le(lossy, 28, 300, 2);
  EXPECT_EQ(image_dimensions(lossy), (ImageDimensions{400, 300}));
  lossy.resize(29);
  EXPECT_EQ(image_dimensions(lossy), std::nullopt);

  auto lossless = riff('L', 25);
  lossless[20] = 0x2F;
  // Lossless sizes are stored minus one in two adjacent 14-bit fields, so 399 and 299 mean 400 x
  // 300. With all bits set, each field gives 16383 + 1, and the four bits above them are ignored.
  put_le(lossless, 21, (399u) | (299u << 14), 4);
  EXPECT_EQ(image_dimensions(lossless), (ImageDimensions{400, 300}));
  put_le(lossless, 21, 0xFFFFFFFF, 4);
  EXPECT_EQ(image_dimensions(lossless), (ImageDimensions{16384, 16384}));
  lossless.resize(24);
  EXPECT_EQ(image_dimensions(lossless), std::nullopt);

  auto extended = riff('X', 30);
  // The extended form stores each side minus one in three bytes, so 0xFFFFFF gives 16777216 and 0
  // gives 1.
  put_le(extended, 24, 0xFFFFFF, 3);
  put_le(extended, 27, 0, 3);
  EXPECT_EQ(image_dimensions(extended), (ImageDimensions{16777216, 1}));
  EXPECT_EQ(image_dimensions(riff('Q', 40)), std::nullopt);
  auto not_vp8 = riff(' ', 30);
  // Damages the chunk name ahead of the variant byte, showing that the variant alone is not
  // enough.
  not_vp8[12] = 'X';
  EXPECT_EQ(image_dimensions(not_vp8), std::nullopt);
}

TEST(DimensionsTest, TiffAndHeifHaveNoHeaderSize) {
  // The 60 filler bytes rule out a short buffer as the reason for the empty result.
  EXPECT_EQ(image_dimensions(bytes(std::string("II*\0", 4) + std::string(60, '\1'))), std::nullopt);
  EXPECT_EQ(image_dimensions(bytes(std::string("\0\0\0\x18"
                                               "ftypheic",
                                               12) +
                                   std::string(60, '\1'))),
            std::nullopt);
}

TEST(ImageSourceTest, ConversionsEqualityAndDebugText) {
  // Image and vector names convert to the same named form, so the original resource type cannot be
  // told apart afterwards.
  const ImageSource named = resource::ImageName("logo");
  EXPECT_EQ(named, ImageSource(resource::VectorName("logo")));
  EXPECT_EQ(to_string(named), "Named(\"logo\")");

  // Encoded sources compare by buffer identity, not content. Building a source again from equal
  // bytes therefore yields a different image, while a copy remains equal.
  const ImageSource encoded = std::vector<std::uint8_t>{1, 2, 3};
  const ImageSource copy = encoded;
  EXPECT_EQ(copy, encoded);  // copies share the buffer
  EXPECT_NE(ImageSource(std::vector<std::uint8_t>{1, 2, 3}),
            encoded);  // same content, other buffer
  EXPECT_EQ(to_string(encoded), "Bytes(3)");

  // Decoded sources compare by the number they hold, so two built separately from 7 are equal.
  EXPECT_EQ(ImageSource(ImageSource::Decoded{7}), ImageSource(ImageSource::Decoded{7}));
  EXPECT_NE(ImageSource(ImageSource::Decoded{7}), named);
  EXPECT_EQ(to_string(ImageSource(ImageSource::Decoded{7})), "Decoded(7)");
}

TEST(ImageTextTest, FormatNamesAndErrorTexts) {
  // The exact wording is pinned, so changing any of these texts means changing this test as well.
  EXPECT_EQ(to_string(ImageFormat::Webp), "Webp");
  EXPECT_EQ(to_string(ImageFormat::Unknown), "Unknown");
  EXPECT_EQ(to_string(ImageError::Undecodable), "the bytes are not a decodable image");
  EXPECT_EQ(to_string(ImageError::CannotEncode), "this backend cannot encode that format");
  EXPECT_EQ(to_string(ImageError::Unsupported), "image support is unavailable on this backend");
  EXPECT_EQ(to_string(ImageError::Released), "the image was released");
}

}  // namespace
