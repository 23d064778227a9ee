// Decoding with gdk-pixbuf: a small picture of each accepted format decodes to its size with its
// pixels premultiplied into the raster, images past the render limits are refused whether their
// size sits in a header read before decoding or only the loader finds it, and damaged, truncated
// or unaccepted bytes are refused.
#include <vesk_platform_drawing/engine.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vesk_platform_drawing;
using vesk_spec::ImageError;
using vesk_spec::ImageFormat;

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(VESK_DRAWING_IMAGES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageDecoding, EveryAcceptedFormatDecodesToItsSizeAndColour) {
  struct Case {
    const char* file;
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
    bool alpha;
  };
  const Case cases[] = {
      {"red.png", ImageFormat::Png, 7, 5, true},   {"red.jpeg", ImageFormat::Jpeg, 9, 4, false},
      {"red.gif", ImageFormat::Gif, 4, 3, true},   {"red.bmp", ImageFormat::Bmp, 6, 3, false},
      {"red.tiff", ImageFormat::Tiff, 5, 8, true}, {"red.webp", ImageFormat::Webp, 10, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto decoded = decode(fixture(c.file));
    ASSERT_TRUE(decoded.has_value()) << vesk_spec::to_string(decoded.error());
    const Raster& raster = *decoded->raster;
    EXPECT_EQ(raster.width, c.width);
    EXPECT_EQ(raster.height, c.height);
    EXPECT_EQ(raster.data.size(), std::size_t{raster.stride} * raster.height);
    EXPECT_EQ(decoded->info.pixels, (vesk_geometry::Size{double(c.width), double(c.height)}));
    EXPECT_EQ(decoded->info.scale, 1);
    EXPECT_EQ(decoded->info.format, c.format);
    EXPECT_EQ(decoded->info.has_alpha, c.alpha);
    // Every fixture is opaque red (lossy formats a shade off).
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{c.width - 1, c.height - 1}}) {
      const auto pixel = raster.rgba(x, y);
      EXPECT_GE(pixel[0], 250);
      EXPECT_LE(pixel[1], 5);
      EXPECT_LE(pixel[2], 5);
      EXPECT_EQ(pixel[3], 255);
    }
  }
}

TEST(ImageDecoding, TranslucentPixelsArePremultiplied) {
  // A 1 × 1 PNG of (255, 0, 0) at alpha 128: Cairo's layout keeps red at 128.
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xd0, 0x00, 0x00, 0x04, 0x81, 0x01, 0x80, 0x2c, 0x55,
      0xce, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  auto decoded = decode(png);
  ASSERT_TRUE(decoded.has_value());
  std::uint32_t word = 0;
  std::memcpy(&word, decoded->raster->data.data(), sizeof word);
  EXPECT_EQ(word, 0x80800000u);
  EXPECT_EQ(decoded->raster->rgba(0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
}

TEST(ImageDecoding, ImagesPastTheRenderLimitsAreRefused) {
  // A PNG header declaring 60,000 × 60,000 (its checksum right): refused from the header.
  // 16,385 × 1 is one pixel past the side limit: refused from the PNG header, and for TIFF,
  // whose size no header reader sees, by the loader's size check. 16,384 × 1 still decodes.
  for (const char* file : {"huge.png", "wide.png", "wide.tiff"}) {
    auto refused = decode(fixture(file));
    ASSERT_FALSE(refused.has_value()) << file;
    EXPECT_EQ(refused.error(), ImageError::Undecodable);
    EXPECT_EQ(vesk_spec::to_string(refused.error()), "the bytes are not a decodable image");
  }
  auto widest = decode(fixture("widest.png"));
  ASSERT_TRUE(widest.has_value());
  EXPECT_EQ(widest->raster->width, 16384u);

  EXPECT_TRUE(within_render_limits(16384, 4096));
  EXPECT_FALSE(within_render_limits(16384, 4097));
  EXPECT_FALSE(within_render_limits(0, 10));
  EXPECT_FALSE(within_render_limits(-1, -1));
}

TEST(ImageDecoding, DamagedAndUnacceptedBytesAreRefused) {
  std::vector<std::uint8_t> truncated = fixture("red.png");
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> damaged = fixture("red.jpeg");
  for (std::size_t i = 20; i < damaged.size(); ++i) damaged[i] = 0xFF;
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  const std::vector<std::vector<std::uint8_t>> refused = {
      {},
      truncated,
      damaged,
      std::vector<std::uint8_t>(svg.begin(), svg.end()),
      {'G', 'I', 'F', '8', '9', 'a'}};
  for (const auto& bytes : refused) {
    auto result = decode(bytes);
    EXPECT_FALSE(result.has_value()) << bytes.size();
  }
}

TEST(ImageDecoding, DecodedBitmapsAreKeptUnderTheirId) {
  BitmapStore store;
  auto info = decode_into(store, 42, fixture("red.gif"));
  ASSERT_TRUE(info.has_value());
  ASSERT_NE(store.get(42), nullptr);
  EXPECT_EQ(store.get(42)->width, 4u);
  EXPECT_FALSE(decode_into(store, 43, std::vector<std::uint8_t>{1, 2, 3}).has_value());
  EXPECT_EQ(store.get(43), nullptr);
}

}  // namespace
