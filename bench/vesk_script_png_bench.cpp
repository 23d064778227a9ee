// Reading one pixel of a 2880 x 1800 RGBA screenshot, next to libpng decoding the whole file in
// the same run. A pixel of the last row should take at most twice libpng's whole decode; one of
// the first row at most a twentieth of it.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdint>
#include <vector>

#include "vesk_script/png.hpp"

namespace {

constexpr std::uint32_t kWidth = 2880;
constexpr std::uint32_t kHeight = 1800;

// A screenshot-like picture: flat panels, gradients, and rows of text-like noise.
const std::vector<std::uint8_t>& screenshot() {
  static const std::vector<std::uint8_t> file = [] {
    std::vector<std::uint8_t> out;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(
        writer, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
          auto* target = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
          target->insert(target->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(writer, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    std::vector<std::uint8_t> row(kWidth * 4);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        std::uint8_t* p = &row[x * 4];
        if (x < 500) {  // sidebar
          p[0] = 236, p[1] = 236, p[2] = 240;
        } else if (y % 40 < 14 && x % 9 < 6) {  // text
          noise = noise * 1103515245 + 12345;
          const auto ink = static_cast<std::uint8_t>(noise >> 24);
          p[0] = ink, p[1] = ink, p[2] = ink;
        } else {  // gradient background
          p[0] = static_cast<std::uint8_t>(x / 12), p[1] = static_cast<std::uint8_t>(y / 8);
          p[2] = 200;
        }
        p[3] = 255;
      }
      png_write_row(writer, row.data());
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return out;
  }();
  return file;
}

void BM_LibpngWholeDecode(benchmark::State& state) {
  const auto& file = screenshot();
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_LibpngWholeDecode)->Unit(benchmark::kMillisecond);

void BM_PixelOfLastRow(benchmark::State& state) {
  const auto png = vesk_script::png::Png::read(screenshot());
  for (auto _ : state) {
    auto pixel = vesk_script::png::Png::pixel(*png, kWidth / 2, kHeight - 1);
    benchmark::DoNotOptimize(pixel);
  }
}
BENCHMARK(BM_PixelOfLastRow)->Unit(benchmark::kMillisecond);

void BM_PixelOfFirstRow(benchmark::State& state) {
  const auto png = vesk_script::png::Png::read(screenshot());
  for (auto _ : state) {
    auto pixel = vesk_script::png::Png::pixel(*png, kWidth / 2, 0);
    benchmark::DoNotOptimize(pixel);
  }
}
BENCHMARK(BM_PixelOfFirstRow)->Unit(benchmark::kMillisecond);

}  // namespace
