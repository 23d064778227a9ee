// The drawing engine: pixels of rendered bitmaps (read back from PNG bytes with libpng), PDF
// documents checked by poppler's pdfinfo and pdftoppm, and the drawing state (clips, blend
// modes, collapsed transforms, unmatched restores, images from the store, text).
#include <vesk_platform_drawing/engine.hpp>

#include "render_support.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vesk_platform_drawing;
using drawing_test::fill;
using drawing_test::kPalette;
using drawing_test::render;
using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_spec::DrawOp;
using vesk_spec::Paint;
using vesk_spec::Shape;
using vesk_spec::ink::Ink;
using Pixel = std::array<std::uint8_t, 4>;

// Straight RGBA pixels of PNG bytes, read with libpng.
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  Pixel at(std::uint32_t x, std::uint32_t y) const {
    // Rows are packed with no padding, so in an 80-pixel-wide image (10, 10) starts at byte (10 *
    // 80 + 10) * 4 = 3240. The coordinates must lie inside the image, which is why tests assert
    // the size first.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Works in libpng's two steps: begin parses the header, then finish fills a buffer sized for the
// chosen format. If either fails, the result has width 0, which the callers' size assertions
// catch.
Decoded read_png(const std::vector<std::uint8_t>& bytes) {
  png_image image;
  // libpng expects a zeroed struct with its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded decoded;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return decoded;
  // The format must be set before the size is computed from it: 80 × 80 in RGBA needs 25,600
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) return {};
  decoded.width = image.width;
  decoded.height = image.height;
  return decoded;
}

// Compares channel by channel without stopping, so one bad pixel reports each channel that is off.
// A tolerance of 0 demands an exact match.
void expect_near(const Pixel& actual, const Pixel& expected, int tolerance,
                 const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " channel " << i;
  }
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "drawing-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Takes the directory's contents with it, here the PDF and the page image.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Collects only standard output; commands that want error text in the result add 2>&1 themselves.
// The exit status is not passed on, so tests judge a tool by its text or the files it leaves.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    ::pclose(pipe);
  }
  return output;
}

// A file that cannot be opened yields no bytes, which read_png turns into width 0, so a failed
// page conversion surfaces at the width assertion.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page with a red square, a horizontal black-to-white gradient and a blue disc.
std::vector<DrawOp> sample_page() {
  // The shapes fill three quarters of an 80 × 80 page and leave the bottom right one empty.
  return {
      fill({{0, 0}, {40, 40}}, Color{1, 0, 0, 1}),
      DrawOp::Fill{Shape::Rect{{{40, 0}, {40, 40}}}, Paint(vesk_spec::LinearGradient::horizontal(
                                                         Color{0, 0, 0, 1}, Color{1, 1, 1, 1}))},
      DrawOp::Fill{Shape::Ellipse{{{0, 40}, {40, 40}}}, Paint(Ink(Color{0, 0, 1, 1}))},
  };
}

TEST(DrawingEngine, PngBytesShowFilledPixelsAndGradientMidpoints) {
  const auto raster = render(sample_page(), {80, 80}, 1);
  ASSERT_EQ(raster->width, 80u);
  auto png = encode_png(*raster);
  ASSERT_TRUE(png.has_value());
  const Decoded decoded = read_png(*png);
  ASSERT_EQ(decoded.width, 80u);
  ASSERT_EQ(decoded.height, 80u);
  expect_near(decoded.at(10, 10), {255, 0, 0, 255}, 0, "red square");
  // The pixel's centre is at 60.5, so the gradient stands at 20.5 / 40 = 0.5125, about 131; the
  // tolerance covers that offset from 128.
  expect_near(decoded.at(60, 20), {128, 128, 128, 255}, 4, "gradient midpoint");
  expect_near(decoded.at(20, 60), {0, 0, 255, 255}, 0, "disc centre");
  // This corner is inside the disc's bounding box but about 27 from its centre, past the radius of
  // 20.
  expect_near(decoded.at(1, 79), {0, 0, 0, 0}, 0, "outside the disc");
  EXPECT_EQ(encode(*raster, {vesk_spec::ImageFormat::Jpeg, {}, {}}).error(),
            vesk_spec::ImageError::CannotEncode);
}

TEST(DrawingEngine, BitmapsHaveTheExportPixelSizeAndRefuseBadRequests) {
  // Fractional sizes round up: 10.2 × 2 = 20.4 becomes 21 pixels, while 5 × 2 stays 10.
  const auto raster = render({fill({{0, 0}, {10.2, 5}}, Color{0, 1, 0, 1})}, {10.2, 5}, 2.0);
  EXPECT_EQ(raster->width, 21u);
  EXPECT_EQ(raster->height, 10u);
  expect_near(raster->rgba(5, 5), {0, 255, 0, 255}, 0, "scaled fill");
  EXPECT_EQ(render_bitmap({}, {0, 5}, 1, BitmapStore{}, kPalette).error(),
            vesk_spec::ExportError(vesk_spec::ExportError::Empty{}));
  // One pixel past the side limit of 16,384; the error carries the refused size.
  EXPECT_EQ(render_bitmap({}, {16385, 10}, 1, BitmapStore{}, kPalette).error(),
            vesk_spec::ExportError(vesk_spec::ExportError::TooLarge{16385, 10}));
}

TEST(DrawingEngine, DrawingStateClipsBlendsAndSurvivesOddInput) {
  BitmapStore store;
  // The image op below names id 9, so the raster must be stored before the ops are rendered.
  store.put(9, render({fill({{0, 0}, {2, 2}}, Color{0, 1, 0, 1})}, {2, 2}));
  const std::vector<DrawOp> ops{
      DrawOp::Restore{},  // no matching save: no effect
      DrawOp::Save{},
      DrawOp::Clip{Shape::Rect{{{0, 0}, {10, 10}}}},
      fill({{0, 0}, {20, 20}}, Color{1, 0, 0, 1}),
      DrawOp::Restore{},
      DrawOp::Save{},
      DrawOp::Concat{0, 0, 0, 0, 0, 0},  // collapsed: nothing shows until the restore
      fill({{0, 0}, {20, 20}}, Color{0, 0, 1, 1}),
      DrawOp::Restore{},
      fill({{10, 10}, {10, 10}}, Color{1, 1, 0, 1}),
      DrawOp::Blend{vesk_spec::BlendMode::DestinationOut},
      fill({{15, 15}, {5, 5}}, Color{0, 0, 0, 1}),
      DrawOp::Blend{vesk_spec::BlendMode::Normal},
      DrawOp::Image{std::nullopt, 9, {{0, 12}, {4, 4}}, 1.0},
      DrawOp::Stroke{Shape::Line{{0, 19}, {8, 19}}, vesk_spec::StrokeStyle::dashed({-1, 2}, 1),
                     Paint(Ink(Color{0, 0, 0, 1}))},
  };
  const auto raster = render(ops, {20, 20}, 1, store);
  expect_near(raster->rgba(5, 5), {255, 0, 0, 255}, 0, "inside the clip");
  // The red fill reaches here without its clip and the blue one without the collapsed transform,
  // so an empty pixel proves both held.
  expect_near(raster->rgba(15, 5), {0, 0, 0, 0}, 0, "outside the clip, collapsed blue");
  expect_near(raster->rgba(12, 12), {255, 255, 0, 255}, 0, "after the collapsed transform");
  // DestinationOut removes what is already there by the source's alpha, so opaque black clears the
  // yellow instead of painting over it.
  expect_near(raster->rgba(17, 17), {0, 0, 0, 0}, 0, "erased");
  // The 2 × 2 raster is stretched over the 4 × 4 square at (0, 12). It also shows that Blend
  // Normal ended the erasing.
  expect_near(raster->rgba(2, 14), {0, 255, 0, 255}, 0, "image from the store");
  // The line runs along the edge between rows 18 and 19, so the test asks for some ink, not full
  // coverage.
  EXPECT_GT(raster->rgba(4, 19)[3], 0) << "a bad dash pattern draws a solid line";
}

TEST(DrawingEngine, TextAndConicGradientsPaint) {
  const std::vector<DrawOp> ops{
      DrawOp::Fill{Shape::Ellipse{{{0, 0}, {40, 40}}},
                   Paint(vesk_spec::ConicGradient{
                       vesk_spec::ink_stops({{0.0, Color{1, 0, 0, 1}}, {1.0, Color{0, 0, 1, 1}}}),
                       {0.5, 0.5},
                       0})},
      DrawOp::Text{"Tarn", vesk_spec::CanvasFont{}, {60, 20}, 14, Color{0, 0, 0, 1}, {}},
  };
  const auto raster = render(ops, {120, 40});
  // Seen from the centre (20, 20) this is about 5.5 degrees below the x axis, 1.5% of a turn, so
  // still almost pure red. A sweep turning the other way would be nearly blue here.
  const Pixel start = raster->rgba(35, 21);  // just past angle 0
  EXPECT_GT(start[0], 200);
  EXPECT_LT(start[2], 60);
  int inked = 0;
  // The ellipse ends at x = 40, so whatever is inked in this box comes from the text.
  for (std::uint32_t y = 20; y < 40; ++y) {
    for (std::uint32_t x = 60; x < 120; ++x) inked += raster->rgba(x, y)[3] > 128;
  }
  EXPECT_GT(inked, 20);
}

TEST(DrawingEngine, PdfPagesAreCheckedByPoppler) {
  TempDir dir;
  // Three different sizes show that each page keeps its own, and the second has no ops yet must
  // still count as a page.
  const std::vector<vesk_spec::PdfPage> pages{
      {sample_page(), {80, 80}},
      {{}, {200, 100}},
      {{fill({{0, 0}, {5, 5}}, Color{0, 0, 0, 1})}, {300, 150}}};
  auto pdf = render_pdf(pages, {"Plan of the week", "Ada"}, BitmapStore{}, kPalette);
  ASSERT_TRUE(pdf.has_value());
  const auto file = dir.path() / "pages.pdf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // pdfinfo opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
  // With a page range pdfinfo prints a size line for each page, which the checks below rely on.
  const std::string info = run("pdfinfo -f 1 -l 3 '" + file.string() + "' 2>&1");
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Plan of the week"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Ada"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  80 x 80 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  200 x 100 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    3 size:  300 x 150 pts"), std::string::npos) << info;

  // At 72 dots per inch one PDF point becomes one pixel, so page and raster share coordinates. The
  // singlefile option keeps the page number out of the name, giving page.png.
  run("pdftoppm -png -r 72 -f 1 -l 1 -singlefile '" + file.string() + "' '" +
      (dir.path() / "page").string() + "' 2>&1");
  const Decoded page = read_png(read_file(dir.path() / "page.png"));
  ASSERT_EQ(page.width, 80u);
  const auto raster = render(sample_page(), {80, 80});
  // One point in the square, three along the gradient and one at the disc's centre, all clear of
  // edges where two renderers may antialias differently.
  for (const auto& [x, y] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {10, 10}, {45, 20}, {60, 20}, {75, 30}, {20, 60}}) {
    Pixel drawn = raster->rgba(x, y);
    const Pixel shown = page.at(x, y);
    if (drawn[3] == 0) drawn = {255, 255, 255, 255};  // poppler paints pages white
    expect_near(shown, drawn, 8, "page pixel " + std::to_string(x) + "," + std::to_string(y));
  }
  // A document without pages is refused, unlike a page without ops.
  EXPECT_EQ(render_pdf({}, {}, BitmapStore{}, kPalette).error(),
            vesk_spec::ExportError(vesk_spec::ExportError::Empty{}));
}

}  // namespace
