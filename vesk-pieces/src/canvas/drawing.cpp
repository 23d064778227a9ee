// Export requests of recorded drawings and the two stages of a PNG export.
#include <vesk_pieces/canvas/drawing.hpp>

#include <string>

namespace vesk_pieces::canvas {

// Hands out a result kept by await_suspend first, then drives the stages. A finished rendering
// falls through to the encoding in the same call, so the new encode future is polled at once and
// gets the waker; returning in between would leave nothing registered to wake the caller.
std::optional<PngFuture::Output> PngFuture::poll(const vesk_async::Waker& waker) {
  if (ready_) return std::exchange(ready_, std::nullopt);
  if (stage_ == Stage::Rendering) {
    std::optional<vesk_core::image::RenderBitmap::Output> rendered = render_.poll(waker);
    if (!rendered) return std::nullopt;
    if (!rendered->has_value()) {
      stage_ = Stage::Done;
      return Output(std::unexpect, std::move(rendered->error()));
    }
    encode_.emplace(rendered->value().encode(vesk_spec::EncodeRequest{}));
    stage_ = Stage::Encoding;
  }
  if (stage_ == Stage::Encoding) {
    std::optional<vesk_core::image::EncodeFuture::Output> encoded = encode_->poll(waker);
    if (!encoded) return std::nullopt;
    stage_ = Stage::Done;
    encode_.reset();
    if (!encoded->has_value()) {
      return Output(std::unexpect, vesk_spec::ExportError::Failed{
                                       std::string(vesk_spec::to_string(encoded->error()))});
    }
    return Output(std::move(encoded->value()));
  }
  // Reached once the stage is Done and no result is kept: a poll after the end answers an error
  // and does not leave the caller waiting.
  return Output(std::unexpect, vesk_spec::ExportError::Failed{"the export was already taken"});
}

// Answering false resumes the coroutine at once, which happens when the first poll already gives a
// result; that result waits in ready_ for await_resume.
bool PngFuture::await_suspend(std::coroutine_handle<> handle) {
  ready_ = poll(vesk_async::current_waker(handle));
  return !ready_;
}

PngFuture::Output PngFuture::await_resume() {
  // After a real suspension ready_ is still empty, so the result is fetched here. The waker is an
  // empty one because the coroutine is already running again.
  if (!ready_) ready_ = poll(vesk_async::Waker());
  if (!ready_) return Output(std::unexpect, vesk_spec::ExportError::Unsupported{});
  Output result = std::move(*ready_);
  ready_.reset();
  return result;
}

vesk_core::image::RenderPdf Drawing::to_pdf() const {
  // Copies the operations and the size into a document of one page, so this drawing stays usable.
  return PdfDocument{}.page(Drawing{ops, size}).render();
}

vesk_core::image::RenderBitmap Drawing::to_bitmap(double scale) const {
  return vesk_core::image::render_bitmap(ops, size, scale);
}

PngFuture Drawing::to_png(double scale) const {
  return PngFuture(to_bitmap(scale));
}

// Consumes the document: the pages and the info are moved out, in page order.
vesk_core::image::RenderPdf PdfDocument::render() && {
  std::vector<vesk_spec::PdfPage> converted;
  converted.reserve(pages.size());
  for (Drawing& drawing : pages) converted.push_back(std::move(drawing).into_page());
  return vesk_core::image::render_pdf(std::move(converted), std::move(info));
}

}  // namespace vesk_pieces::canvas
