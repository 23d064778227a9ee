// Exporting recorded drawings: a drawing rendered as a one-page PDF, a bitmap or PNG bytes, and
// multi-page PDF documents. The image services check each request and the back end renders it;
// results arrive through futures awaited on the main thread.
#pragma once

#include <vesk_pieces/canvas/draw.hpp>

#include <vesk_async/waker.hpp>
#include <vesk_core/image/futures.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/export.hpp>
#include <vesk_spec/image_jobs.hpp>

#include <coroutine>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_pieces::canvas {

// The PNG bytes of a drawing: the bitmap render first, then its PNG encoding. An encoding
// failure arrives as "rendering failed: …" with the image error's name.
class PngFuture {
 public:
  using Output = std::expected<vesk_core::image::Bytes, vesk_spec::ExportError>;

  explicit PngFuture(vesk_core::image::RenderBitmap render) : render_(std::move(render)) {}
  PngFuture(PngFuture&&) noexcept = default;
  PngFuture& operator=(PngFuture&&) = delete;

  std::optional<Output> poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  Output await_resume();

 private:
  enum class Stage : unsigned char { Rendering, Encoding, Done };
  Stage stage_ = Stage::Rendering;
  vesk_core::image::RenderBitmap render_;
  std::optional<vesk_core::image::EncodeFuture> encode_;
  std::optional<Output> ready_;
};

// One recorded drawing: operations in the space (0, 0) to `size`.
struct Drawing {
  std::vector<vesk_spec::DrawOp> ops;
  vesk_geometry::Size size;

  // Records the draw callable once at the size.
  static Drawing record(const DrawFn& draw, vesk_geometry::Size size) {
    return Drawing{canvas::record(draw, size), size};
  }

  // A one-page PDF of a copy of the drawing, without title or author.
  vesk_core::image::RenderPdf to_pdf() const;
  // A bitmap of a copy of the drawing at `scale` pixels per point.
  vesk_core::image::RenderBitmap to_bitmap(double scale) const;
  PngFuture to_png(double scale) const;

  vesk_spec::PdfPage into_page() && { return vesk_spec::PdfPage{std::move(ops), size}; }
};

// A PDF document built page by page.
struct PdfDocument {
  std::vector<Drawing> pages;
  vesk_spec::PdfInfo info;

  PdfDocument page(Drawing drawing) && {
    pages.push_back(std::move(drawing));
    return std::move(*this);
  }
  vesk_core::image::RenderPdf render() &&;
};

}  // namespace vesk_pieces::canvas
