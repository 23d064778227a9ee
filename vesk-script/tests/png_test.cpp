// The PNG reader and its inflater against their peers: libpng writes images of every accepted
// colour type, depth and filter, zlib writes stored, fixed and dynamic deflate blocks; the
// reader must give libpng's pixels and zlib's bytes. Hand-made streams cover the failures.
#include <vesk_script/png.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vesk_script::png {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Raw deflate (no zlib header) of the data at a level and strategy.
Bytes deflate_raw(const Bytes& data, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes sample_data(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  // Runs and repeats, so that matches of every length and distance appear.
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned pick = random() % 8;
    data[i] = pick < 5 && i >= 300 ? data[i - 1 - random() % 300]
                                   : static_cast<std::uint8_t>(random() % (pick == 7 ? 256 : 4));
  }
  return data;
}

TEST(Inflate, GivesZlibsBytesForStoredFixedAndDynamicBlocks) {
  const Bytes data = sample_data(200'000, 1);
  struct Case {
    int level;
    int strategy;
  };
  for (const Case c : {Case{0, Z_DEFAULT_STRATEGY}, Case{6, Z_FIXED}, Case{9, Z_DEFAULT_STRATEGY},
                       Case{1, Z_HUFFMAN_ONLY}, Case{6, Z_RLE}}) {
    const Bytes packed = deflate_raw(data, c.level, c.strategy);
    const auto unpacked = inflate(packed);
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
    EXPECT_TRUE(*unpacked == data) << "level " << c.level << " strategy " << c.strategy;
    // A limit stops early, finishing only the match or block that crosses it.
    const auto head = inflate_up_to(packed, 1000);
    ASSERT_TRUE(head.has_value());
    EXPECT_GE(head->size(), 1000u);
    EXPECT_TRUE(std::equal(head->begin(), head->end(), data.begin()));
  }
  EXPECT_EQ(inflate(deflate_raw({}, 6, Z_DEFAULT_STRATEGY)), Bytes{});
}

TEST(Inflate, MalformedStreams) {
  struct Case {
    Bytes stream;
    std::string message;
  };
  const Case cases[] = {
      {{}, "deflate data ran out"},
      {{0x07}, "bad deflate block type"},  // final, type 3
      {{0x01, 0x05, 0x00}, "short stored block"},
      {{0x01, 0x02, 0x00, 0x00, 0x00, 'a'}, "short stored block"},
      // A dynamic block whose length list starts with a repeat: HLIT, HDIST 0; four code-length
      // codes with only symbol 16 of length 1 (order 16, 17, 18, 0).
      {{0x05, 0x00, 0x02, 0x00}, "repeat with no previous length"},
      // Fixed codes: literal 'a', then a match at distance 2 with one byte out.
      {{0x4b, 0x04, 0x42}, "distance before the start"},
  };
  for (const Case& c : cases) {
    const auto result = inflate(c.stream);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
  // A stored block whose NLEN does not complement LEN is still accepted.
  EXPECT_EQ(inflate(Bytes{0x01, 0x02, 0x00, 0x12, 0x34, 'h', 'i'}), (Bytes{'h', 'i'}));
}

// A PNG written by libpng: colour type, depth, one filter for every row, and the samples of
// each row (big-endian 16-bit samples as two bytes).
Bytes libpng_write(std::uint32_t width, std::uint32_t height, int colour, int depth, int filter,
                   const std::vector<Bytes>& rows) {
  Bytes out;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  png_set_write_fn(
      writer, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* target = static_cast<Bytes*>(png_get_io_ptr(p));
        target->insert(target->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(writer, info, width, height, depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(writer, 0, filter);
  png_write_info(writer, info);
  for (const Bytes& row : rows) png_write_row(writer, row.data());
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return out;
}

// The whole image as libpng reads it, 8-bit RGBA.
Bytes libpng_rgba(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  image.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  return pixels;
}

TEST(PngRead, PixelsOfEveryColourTypeDepthAndFilterMatchTheSamples) {
  const std::uint32_t width = 37, height = 23;
  struct Kind {
    int colour;
    std::size_t channels;
  };
  std::mt19937 random(7);
  for (const Kind kind : {Kind{PNG_COLOR_TYPE_GRAY, 1}, Kind{PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                          Kind{PNG_COLOR_TYPE_RGB, 3}, Kind{PNG_COLOR_TYPE_RGBA, 4}}) {
    for (const int depth : {8, 16}) {
      for (const int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                               PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
        const std::size_t sample_bytes = static_cast<std::size_t>(depth) / 8;
        std::vector<Bytes> rows(height, Bytes(width * kind.channels * sample_bytes));
        for (Bytes& row : rows) {
          for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<std::uint8_t>(i % 3 == 0 ? random() : i * 7);
          }
        }
        const Bytes file = libpng_write(width, height, kind.colour, depth, filter, rows);
        const auto png = Png::read(file);
        ASSERT_TRUE(png.has_value()) << png.error();
        EXPECT_EQ(png->channels, kind.channels);
        EXPECT_EQ(png->bytes_per_sample, sample_bytes);
        for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0},
                                   {width - 1, 0},
                                   {17, 11},
                                   {0, height - 1},
                                   {width - 1, height - 1}}) {
          const auto read = Png::pixel(*png, x, y);
          ASSERT_TRUE(read.has_value()) << read.error();
          ASSERT_TRUE(read->has_value());
          const std::size_t pixel_bytes = kind.channels * sample_bytes;
          const Rgba expected = Png::rgba_of(
              kind.channels, sample_bytes,
              std::span<const std::uint8_t>(rows[y]).subspan(x * pixel_bytes, pixel_bytes));
          EXPECT_EQ(**read, expected) << kind.colour << "/" << depth << "/" << filter;
        }
        const auto image = decode(file);
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        if (depth == 8) {
          EXPECT_TRUE(image->rgba == libpng_rgba(file)) << kind.colour << "/" << filter;
        }
        EXPECT_FALSE(Png::pixel(*png, width, 0)->has_value());
        EXPECT_FALSE(Png::pixel(*png, 0, height)->has_value());
      }
    }
  }
}

TEST(PngRead, SamplesAreConvertedByTheirHighByte) {
  const Bytes stored = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(Png::rgba_of(4, 2, stored), (Rgba{0x12, 0x56, 0x9A, 0xDE}));
  EXPECT_EQ(Png::rgba_of(3, 1, stored), (Rgba{0x12, 0x34, 0x56, 255}));
  EXPECT_EQ(Png::rgba_of(2, 2, stored), (Rgba{0x12, 0x12, 0x12, 0x56}));
  EXPECT_EQ(Png::rgba_of(1, 1, stored), (Rgba{0x12, 0x12, 0x12, 255}));
}

// A file of the signature and the given chunks (type, data), each with a zero CRC.
Bytes chunks(const std::vector<std::pair<std::string, Bytes>>& list, bool last_crc = true) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& [type, data] = list[i];
    const auto length = static_cast<std::uint32_t>(data.size());
    out.insert(out.end(),
               {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    if (last_crc || i + 1 < list.size()) out.insert(out.end(), {0, 0, 0, 0});
  }
  return out;
}

Bytes header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
             std::uint8_t interlace = 0) {
  return {static_cast<std::uint8_t>(width >> 24),
          static_cast<std::uint8_t>(width >> 16),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(height >> 24),
          static_cast<std::uint8_t>(height >> 16),
          static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(height),
          depth,
          colour,
          0,
          0,
          interlace};
}

// A zlib stream (two header bytes, a stored block, no checksum) of the data.
Bytes zlib_stored(const Bytes& data) {
  Bytes out = {0x78,
               0x01,
               0x01,
               static_cast<std::uint8_t>(data.size()),
               static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(~data.size()),
               static_cast<std::uint8_t>(~data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(PngRead, ChunkStructureAndHeaderFailures) {
  struct Case {
    Bytes file;
    std::string message;
  };
  const Bytes signature = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes short_header = header(1, 1, 8, 0);
  short_header.pop_back();
  Bytes runs_past = chunks({{"IHDR", header(1, 1, 8, 0)}});
  runs_past.resize(runs_past.size() - 6);
  const Case cases[] = {
      {Bytes(signature.begin(), signature.begin() + 7), "not a PNG"},
      {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "not a PNG"},
      {[&] {
         Bytes b = signature;
         b.insert(b.end(), 7, 0);
         return b;
       }(),
       "no IHDR"},
      {chunks({{"IHDR", short_header}}), "short IHDR"},
      {runs_past, "truncated PNG chunk"},
      {chunks({{"IHDR", header(1, 1, 8, 3, 1)}}), "interlaced PNG"},
      {chunks({{"IHDR", header(1, 1, 8, 3)}}), "PNG color type 3"},
      {chunks({{"IHDR", header(1, 1, 4, 0)}}), "PNG bit depth 4"},
      {chunks({{"IEND", {}}, {"IHDR", header(1, 1, 8, 0)}}), "no IHDR"},  // after IEND: ignored
  };
  for (const Case& c : cases) {
    const auto read = Png::read(c.file);
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_EQ(read.error(), c.message);
  }
  // IDAT before IHDR counts; a last chunk without its CRC is accepted.
  const auto early =
      Png::read(chunks({{"IDAT", zlib_stored({0, 200})}, {"IHDR", header(1, 1, 8, 0)}}, false));
  ASSERT_TRUE(early.has_value()) << early.error();
  EXPECT_EQ(Png::pixel(*early, 0, 0).value(), (Rgba{200, 200, 200, 255}));
}

TEST(PngRead, PixelFailuresAndTheSizeLimit) {
  // Row 0 filter 0, row 1 filter 5: a pixel of row 0 reads, one of row 1 fails.
  const Bytes rows = {0, 10, 5, 20};
  const auto png = Png::read(chunks({{"IHDR", header(1, 2, 8, 0)}, {"IDAT", zlib_stored(rows)}}));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(Png::pixel(*png, 0, 0).value(), (Rgba{10, 10, 10, 255}));
  EXPECT_EQ(Png::pixel(*png, 0, 1).error(), "PNG filter 5");
  const auto short_data =
      Png::read(chunks({{"IHDR", header(1, 3, 8, 0)}, {"IDAT", zlib_stored(rows)}}));
  EXPECT_EQ(Png::pixel(*short_data, 0, 2).error(), "short image data");
  // One byte of IDAT; outside the image nothing is decompressed.
  const auto empty = Png::read(chunks({{"IHDR", header(4, 4, 8, 0)}, {"IDAT", {0x78}}}));
  EXPECT_EQ(Png::pixel(*empty, 0, 0).error(), "empty IDAT");
  EXPECT_FALSE(Png::pixel(*empty, 4, 0).value().has_value());
  EXPECT_EQ(decode(chunks({{"IHDR", header(4, 4, 8, 0)}, {"IDAT", {0x78}}})).error(), "empty IDAT");
  // Header sizes that would need gigabytes are refused before anything is allocated.
  const Bytes huge =
      chunks({{"IHDR", header(0xFFFFFFFF, 0xFFFFFFFF, 16, 6)}, {"IDAT", zlib_stored(rows)}});
  const auto large = Png::read(huge);
  ASSERT_TRUE(large.has_value());
  const std::string refused =
      "PNG of 4294967295 x 4294967295 pixels is larger than the limit of 67108864 pixels";
  EXPECT_EQ(Png::pixel(*large, 0xFFFFFFFE, 0xFFFFFFFE).error(), refused);
  EXPECT_EQ(decode(huge).error(), refused);
}

TEST(Base64, EncodesWithPaddingAndDecodesLeniently) {
  const auto encode = [](std::string_view text) {
    return b64encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("a"), "YQ==");
  EXPECT_EQ(encode("ab"), "YWI=");
  EXPECT_EQ(encode("abc"), "YWJj");
  EXPECT_EQ(encode(std::string_view("\xff\xfe\xfd\x00", 4)), "//79AA==");
  const auto decoded = [](std::string_view text) {
    const auto bytes = b64decode(text);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(decoded("YWJj"), "abc");
  EXPECT_EQ(decoded("YWI="), "ab");
  EXPECT_EQ(decoded("YQ=="), "a");
  EXPECT_EQ(decoded("Y\r\nWJj"), "abc");
  EXPECT_EQ(decoded("YWJjYWI"), "abc");         // a trailing group of three is ignored
  EXPECT_EQ(decoded("A A="), decoded("AAA="));  // a blank counts as "A"
  EXPECT_EQ(decoded("YQ==YWJj"), std::string("a") + "abc");
  const Bytes all = sample_data(1000, 3);
  EXPECT_EQ(b64decode(b64encode(all)), all);
}

}  // namespace
}  // namespace vesk_script::png
