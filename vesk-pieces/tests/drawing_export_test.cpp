// Drawing export: requests checked before they reach the back end, pages in call order, copies
// of the list in each request, and the two stages of a PNG export.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/canvas/drawing.hpp>

#include <vesk_core/image/jobs.hpp>
#include <vesk_platform_drawing/engine_answers.hpp>

#include <vesk_spec/export.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::canvas;
using vesk_geometry::Color;
using vesk_geometry::Size;
using vesk_spec::ExportError;
using vesk_spec::Shape;

// Keeps the pages of every PDF render it is asked for.
class PageKeepingToolkit final : public vesk_testing::RecordingToolkit {
 public:
  void render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                  const vesk_spec::PdfInfo& info) override {
    // The span only views the caller's pages, so they are copied while the call runs. assign
    // replaces the earlier contents, which leaves the pages of the latest render here.
    kept.assign(pages.begin(), pages.end());
    RecordingToolkit::render_pdf(request, pages, info);
  }
  std::vector<vesk_spec::PdfPage> kept;
};

class DrawingExportTest : public vesk_pieces::modifier_testing::ModifierFixture {
 protected:
  std::unique_ptr<vesk_testing::RecordingToolkit> make_toolkit() override {
    auto made = std::make_unique<PageKeepingToolkit>();
    // The raw pointer is taken before ownership passes to the caller, so it is good only while the
    // returned toolkit lives.
    pages_ = made.get();
    return made;
  }
  void SetUp() override {
    ModifierFixture::SetUp();
    vesk_core::tree::EventRoutes routes;
    vesk_core::image::plug_into(routes);  // image results reach their futures
    vesk_core::tree::set_event_routes(std::move(routes));
  }
  PageKeepingToolkit* pages_ = nullptr;
};

// The filled rectangle and the declared size both come from `side`, so a page can be told apart by
// its size as well as by its operations.
Drawing square(double side) {
  return Drawing::record(
      [side](Draw& draw, Size) {
        draw.fill(Shape::Rect{{{0, 0}, {side, side}}}, Color{1, 0, 0, 1});
      },
      {side, side});
}

TEST_F(DrawingExportTest, PdfPagesKeepTheirOrderAndEmptyDocumentsAreRefused) {
  // poll answers in two layers: an empty optional means still pending, and a value inside it is
  // either the result or an ExportError. A refusal therefore settles on the first poll, without an
  // answer from the back end.
  auto empty = Drawing{{}, {0, 0}}.to_pdf().poll(vesk_async::Waker());
  ASSERT_TRUE(empty.has_value());
  ASSERT_FALSE(empty->has_value());
  EXPECT_EQ(vesk_spec::to_string(empty->error()),
            "the drawing has no size or the PDF has no pages");
  auto none = PdfDocument{}.render().poll(vesk_async::Waker());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->error(), ExportError(ExportError::Empty{}));

  auto render =
      PdfDocument{{}, {"Plan", "Ada"}}.page(square(10)).page(square(20)).page(square(30)).render();
  // The export is still pending here, yet the back end has already been handed all three pages.
  EXPECT_FALSE(render.poll(vesk_async::Waker()).has_value());
  ASSERT_EQ(pages_->kept.size(), 3u);
  EXPECT_EQ(pages_->kept[0].size, (Size{10, 10}));
  EXPECT_EQ(pages_->kept[2].size, (Size{30, 30}));
  EXPECT_EQ(pages_->kept[1].ops, square(20).ops);
}

TEST_F(DrawingExportTest, BitmapRequestsAreCheckedAndCarryACopy) {
  // Partial pixels round up: 10.2 × 2 is 20.4 and becomes 21, while 5 × 2 is exactly 10.
  EXPECT_EQ(vesk_spec::export_pixels(10.2, 5, 2.0), (vesk_spec::PixelSize{21, 10}));
  Drawing drawing = square(5);
  drawing.size = {10.2, 5};
  auto pending = drawing.to_bitmap(2.0);
  drawing.ops.clear();  // the request keeps its own list
  EXPECT_FALSE(pending.poll(vesk_async::Waker()).has_value());
  // The request carries the unrounded size and the scale, 10.2 by 5 at 2, rather than the 21 × 10
  // pixels worked out from them.
  EXPECT_EQ(log_of("render_bitmap"), (std::vector<std::string>{"render_bitmap 1 1 1 10.2 5 2"}));

  struct Case {
    Size size;
    double scale;
    ExportError error;
  };
  // At scale 1 the pixel size equals the drawing's size. The first case is long on one side but
  // has just 163,850 pixels; the second has sides about half that long but 67,117,056 pixels. A
  // zero scale leaves no pixels, so it counts as empty although the size is fine.
  const Case refused[] = {
      {{16385, 10}, 1.0, ExportError::TooLarge{16385, 10}},
      {{8192, 8193}, 1.0, ExportError::TooLarge{8192, 8193}},
      {{10, 10}, 0.0, ExportError::Empty{}},
  };
  for (const Case& c : refused) {
    auto output = Drawing{{}, c.size}.to_bitmap(c.scale).poll(vesk_async::Waker());
    ASSERT_TRUE(output.has_value());
    ASSERT_FALSE(output->has_value());
    EXPECT_EQ(output->error(), c.error) << vesk_spec::to_string(c.error);
  }
  EXPECT_EQ(vesk_spec::to_string(ExportError(ExportError::TooLarge{16385, 10})),
            "a 16385 × 10 pixel bitmap is too large to render");
}

TEST_F(DrawingExportTest, PngRendersThenEncodes) {
  // This setting covers the encoding stage alone: the render still waits for finish_render, which
  // is why the first poll is pending.
  toolkit_->answers().answers_image_jobs = true;
  PngFuture png = square(4).to_png(1.0);
  EXPECT_FALSE(png.poll(vesk_async::Waker()).has_value());
  ASSERT_TRUE(toolkit_->finish_render(1, vesk_spec::BitmapInfo{{4, 4}, 1, std::nullopt, true}));
  auto bytes = png.poll(vesk_async::Waker());
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(bytes->has_value()) << vesk_spec::to_string(bytes->error());
  EXPECT_FALSE((*bytes)->empty());

  // A zero width fails in the first stage, so the error arrives without any finish_render.
  PngFuture refused = Drawing{{}, {0, 3}}.to_png(1.0);
  auto error = refused.poll(vesk_async::Waker());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error(), ExportError(ExportError::Empty{}));
}

TEST_F(DrawingExportTest, ThroughTheDrawingEngineExportsCarryRealPixels) {
  // With the engine answering, one poll carries the export through both stages; no finish_render
  // is needed.
  toolkit_->answers().image_engine = vesk_platform_drawing::engine_answers();
  PngFuture png = square(4).to_png(2.0);
  auto bytes = png.poll(vesk_async::Waker());
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(bytes->has_value()) << vesk_spec::to_string(bytes->error());
  // The PNG signature, and an 8 × 8 image in its header.
  const std::vector<std::uint8_t>& png_bytes = **bytes;
  // The checks below read up to index 23. Width and height are four bytes each, ending at 19 and
  // 23, and 4 × 2 = 8 fits in the last byte.
  ASSERT_GT(png_bytes.size(), 24u);
  EXPECT_EQ(png_bytes[1], 'P');
  EXPECT_EQ(png_bytes[19], 8);  // width, big-endian
  EXPECT_EQ(png_bytes[23], 8);  // height

  auto pdf =
      PdfDocument{{}, {"Plan", std::nullopt}}.page(square(10)).render().poll(vesk_async::Waker());
  ASSERT_TRUE(pdf.has_value());
  ASSERT_TRUE(pdf->has_value());
  EXPECT_EQ(std::string((*pdf)->begin(), (*pdf)->begin() + 5), "%PDF-");
}

}  // namespace
