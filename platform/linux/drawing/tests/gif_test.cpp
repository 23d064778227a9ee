// GIF encoding read back by the decoder: the size, the colours (exact for an image of few colours,
// close for one of thousands), transparency kept, and rasters a GIF cannot hold refused.
#include <vesk_platform_drawing/engine.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace vesk_platform_drawing;
using Pixel = std::array<std::uint8_t, 4>;

// A raster of the given straight RGBA pixels, premultiplied into Cairo's layout.
Raster make_raster(std::uint32_t width, std::uint32_t height,
                   const std::function<Pixel(std::uint32_t, std::uint32_t)>& pixel) {
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.stride = width * 4;
  raster.data.resize(static_cast<std::size_t>(raster.stride) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Pixel p = pixel(x, y);
      auto pre = [&](std::uint8_t c) { return (std::uint32_t{c} * p[3] + 127) / 255; };
      const std::uint32_t word =
          (std::uint32_t{p[3]} << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
      std::memcpy(&raster.data[static_cast<std::size_t>(y) * raster.stride + x * 4], &word, 4);
    }
  }
  return raster;
}

DecodedImage round_trip(const Raster& raster) {
  auto bytes = encode_gif(raster);
  EXPECT_TRUE(bytes.has_value());
  if (!bytes) return {};
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "GIF89a");
  auto decoded = decode(*bytes);
  EXPECT_TRUE(decoded.has_value()) << vesk_spec::to_string(decoded.error());
  if (!decoded) return {};
  EXPECT_EQ(decoded->info.format, vesk_spec::ImageFormat::Gif);
  EXPECT_EQ(decoded->raster->width, raster.width);
  EXPECT_EQ(decoded->raster->height, raster.height);
  return std::move(*decoded);
}

TEST(GifEncoding, AFewColoursComeBackExactly) {
  // Three colours in bands, one of them a shade no fixed palette holds.
  const Pixel colours[] = {{200, 30, 10, 255}, {13, 77, 250, 255}, {251, 250, 9, 255}};
  const Raster raster =
      make_raster(9, 5, [&](std::uint32_t x, std::uint32_t) { return colours[x % 3]; });
  const DecodedImage decoded = round_trip(raster);
  ASSERT_TRUE(decoded.raster);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 9; ++x) {
      EXPECT_EQ(decoded.raster->rgba(x, y), colours[x % 3]) << x << "," << y;
    }
  }
}

TEST(GifEncoding, ManyColoursComeBackClose) {
  // A smooth two-way gradient of 4096 colours, far more than a palette holds.
  const Raster raster = make_raster(64, 64, [](std::uint32_t x, std::uint32_t y) {
    return Pixel{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4),
                 static_cast<std::uint8_t>(255 - x * 2), 255};
  });
  const DecodedImage decoded = round_trip(raster);
  ASSERT_TRUE(decoded.raster);
  int worst = 0;
  long total = 0;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const Pixel want = raster.rgba(x, y);
      const Pixel got = decoded.raster->rgba(x, y);
      EXPECT_EQ(got[3], 255);
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(int(want[c]) - int(got[c])));
        total += std::abs(int(want[c]) - int(got[c]));
      }
    }
  }
  EXPECT_LE(worst, 24) << "the palette should follow the image's colours; mean "
                       << double(total) / (64 * 64 * 3);
}

TEST(GifEncoding, TransparencyIsKept) {
  // A green square on a clear background, with a half-opaque ring counted as opaque and a faint
  // one counted as clear.
  const Raster raster = make_raster(12, 12, [](std::uint32_t x, std::uint32_t y) {
    const bool inside = x >= 3 && x < 9 && y >= 3 && y < 9;
    if (inside) return Pixel{20, 180, 40, 255};
    if (x == 2 || y == 2) return Pixel{20, 180, 40, 200};
    if (x == 1 || y == 1) return Pixel{20, 180, 40, 60};
    return Pixel{0, 0, 0, 0};
  });
  const DecodedImage decoded = round_trip(raster);
  ASSERT_TRUE(decoded.raster);
  EXPECT_TRUE(decoded.info.has_alpha);
  EXPECT_EQ(decoded.raster->rgba(5, 5), (Pixel{20, 180, 40, 255}));
  EXPECT_EQ(decoded.raster->rgba(2, 6)[3], 255);
  EXPECT_EQ(decoded.raster->rgba(1, 6)[3], 0);
  EXPECT_EQ(decoded.raster->rgba(0, 0)[3], 0);
  EXPECT_EQ(decoded.raster->rgba(11, 11)[3], 0);
}

TEST(GifEncoding, ManyColoursBesideTransparency) {
  // 300 opaque colours and clear pixels: 255 palette entries for the colours, one for clear.
  const Raster raster = make_raster(30, 11, [](std::uint32_t x, std::uint32_t y) {
    if (y == 10) return Pixel{0, 0, 0, 0};
    return Pixel{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 25), 128, 255};
  });
  const DecodedImage decoded = round_trip(raster);
  ASSERT_TRUE(decoded.raster);
  for (std::uint32_t x = 0; x < 30; ++x) {
    EXPECT_EQ(decoded.raster->rgba(x, 10)[3], 0);
    const Pixel got = decoded.raster->rgba(x, 4);
    EXPECT_EQ(got[3], 255);
    EXPECT_LE(std::abs(int(got[0]) - int(x * 8)), 24);
    EXPECT_LE(std::abs(int(got[1]) - 100), 24);
  }
}

TEST(GifEncoding, RastersAGifCannotHoldAreRefused) {
  EXPECT_EQ(encode_gif(Raster{}).error(), vesk_spec::ImageError::CannotEncode);
  Raster wide;
  wide.width = 70000;
  wide.height = 1;
  wide.stride = wide.width * 4;
  wide.data.resize(wide.stride);
  EXPECT_EQ(encode_gif(wide).error(), vesk_spec::ImageError::CannotEncode);
}

}  // namespace
