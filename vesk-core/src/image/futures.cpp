// The job futures: each starts its job at its first poll, checks for an answer the back end gave
// during the call, and otherwise waits for the pump to deliver one and wake its task.
#include <vesk_core/image/futures.hpp>
#include <vesk_core/image/jobs.hpp>

#include <vesk_log/fatal.hpp>

#include <utility>

namespace vesk_core::image {

namespace {

using vesk_process::Support;

template <typename E>
std::expected<Bitmap, E> to_bitmap(std::expected<RegisteredBitmap, E> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return bitmap_from(result->id, std::move(result->info));
}

template <typename Output>
Output take_ready(std::optional<Output>& ready, Output fallback) {
  if (!ready) return fallback;
  Output output = std::move(*ready);
  ready.reset();
  return output;
}

// A dropped decode or bitmap-render future: a bitmap that was answered but never taken is
// released, and a request still pending is withdrawn (its bitmap id released).
template <typename E>
void abandon_bitmap_job(detail::JobState<RegisteredBitmap, E>& job) {
  if (!job.shared || !job.started || root_torn_down()) return;
  if (auto result = job.shared->take(); result && result->has_value()) release((*result)->id);
  job.shared->abandoned = true;
  cancel(job.request);
}

}  // namespace

namespace detail {
void fail_moved_future() {
  vesk::fatal("vesk-core: an image future was polled after it was moved from");
}
}  // namespace detail

// ---- DecodeFuture ----

DecodeFuture::DecodeFuture(SharedBytes bytes) : bytes_(std::move(bytes)) {}

DecodeFuture::~DecodeFuture() {
  abandon_bitmap_job(job_);
}

std::optional<DecodeFuture::Output> DecodeFuture::poll(const vesk_async::Waker& waker) {
  if (!job_.shared) detail::fail_moved_future();
  if (auto result = job_.shared->take()) return to_bitmap(std::move(*result));
  if (!job_.started) {
    job_.started = true;
    if (image_decode_support() == Support::Unsupported) {
      return Output(std::unexpect, ImageError::Unsupported);
    }
    job_.request = start_decode(std::exchange(bytes_, nullptr), job_.shared, {}, job_.owner);
    if (auto result = job_.shared->take()) return to_bitmap(std::move(*result));
  }
  job_.shared->waker = waker;
  return std::nullopt;
}

bool DecodeFuture::await_suspend(std::coroutine_handle<> handle) {
  ready_ = poll(vesk_async::current_waker(handle));
  return !ready_;
}

DecodeFuture::Output DecodeFuture::await_resume() {
  if (!ready_) ready_ = poll(vesk_async::Waker());
  return take_ready(ready_, Output(std::unexpect, ImageError::Unsupported));
}

// ---- EncodeFuture ----

EncodeFuture::EncodeFuture(Bitmap bitmap, vesk_spec::EncodeRequest request)
    : request_(std::move(request)), bitmap_(std::move(bitmap)) {}

std::optional<EncodeFuture::Output> EncodeFuture::poll(const vesk_async::Waker& waker) {
  if (!job_.shared) detail::fail_moved_future();
  if (auto result = job_.shared->take()) return std::move(*result);
  if (!job_.started) {
    job_.started = true;
    if (image_encode_support() == Support::Unsupported) {
      return Output(std::unexpect, ImageError::Unsupported);
    }
    job_.request = start_encode(bitmap_.id(), request_, job_.shared, {}, job_.owner);
    if (auto result = job_.shared->take()) return std::move(*result);
  }
  job_.shared->waker = waker;
  return std::nullopt;
}

bool EncodeFuture::await_suspend(std::coroutine_handle<> handle) {
  ready_ = poll(vesk_async::current_waker(handle));
  return !ready_;
}

EncodeFuture::Output EncodeFuture::await_resume() {
  if (!ready_) ready_ = poll(vesk_async::Waker());
  return take_ready(ready_, Output(std::unexpect, ImageError::Unsupported));
}

// ---- RenderBitmap ----

RenderBitmap::RenderBitmap(std::vector<vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                           double scale)
    : input_(Input{std::move(ops), size, scale}) {}

RenderBitmap::~RenderBitmap() {
  abandon_bitmap_job(job_);
}

std::optional<RenderBitmap::Output> RenderBitmap::poll(const vesk_async::Waker& waker) {
  if (!job_.shared) detail::fail_moved_future();
  if (auto result = job_.shared->take()) return to_bitmap(std::move(*result));
  if (!job_.started) {
    job_.started = true;
    std::optional<Input> input = std::exchange(input_, std::nullopt);
    if (!input) detail::fail_moved_future();
    const auto admitted = admit_bitmap(input->size.width, input->size.height, input->scale);
    if (!admitted) return Output(std::unexpect, admitted.error());
    job_.request = start_bitmap(input->ops, input->size, input->scale, job_.shared, {}, job_.owner);
    input.reset();
    if (auto result = job_.shared->take()) return to_bitmap(std::move(*result));
  }
  job_.shared->waker = waker;
  return std::nullopt;
}

bool RenderBitmap::await_suspend(std::coroutine_handle<> handle) {
  ready_ = poll(vesk_async::current_waker(handle));
  return !ready_;
}

RenderBitmap::Output RenderBitmap::await_resume() {
  if (!ready_) ready_ = poll(vesk_async::Waker());
  return take_ready(ready_, Output(std::unexpect, ExportError::Unsupported{}));
}

// ---- RenderPdf ----

RenderPdf::RenderPdf(std::vector<vesk_spec::PdfPage> pages, vesk_spec::PdfInfo info)
    : input_(Input{std::move(pages), std::move(info)}) {}

std::optional<RenderPdf::Output> RenderPdf::poll(const vesk_async::Waker& waker) {
  if (!job_.shared) detail::fail_moved_future();
  if (auto result = job_.shared->take()) return std::move(*result);
  if (!job_.started) {
    job_.started = true;
    std::optional<Input> input = std::exchange(input_, std::nullopt);
    if (!input) detail::fail_moved_future();
    const auto admitted = admit_pdf(input->pages, input->info);
    if (!admitted) return Output(std::unexpect, admitted.error());
    job_.request = start_pdf(input->pages, input->info, job_.shared, {}, job_.owner);
    input.reset();
    if (auto result = job_.shared->take()) return std::move(*result);
  }
  job_.shared->waker = waker;
  return std::nullopt;
}

bool RenderPdf::await_suspend(std::coroutine_handle<> handle) {
  ready_ = poll(vesk_async::current_waker(handle));
  return !ready_;
}

RenderPdf::Output RenderPdf::await_resume() {
  if (!ready_) ready_ = poll(vesk_async::Waker());
  return take_ready(ready_, Output(std::unexpect, ExportError::Unsupported{}));
}

// ---- Starting points ----

DecodeFuture decode(SharedBytes bytes) {
  return DecodeFuture(std::move(bytes));
}

RenderBitmap render_bitmap(std::vector<vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                           double scale) {
  return RenderBitmap(std::move(ops), size, scale);
}

RenderPdf render_pdf(std::vector<vesk_spec::PdfPage> pages, vesk_spec::PdfInfo info) {
  return RenderPdf(std::move(pages), std::move(info));
}

}  // namespace vesk_core::image
