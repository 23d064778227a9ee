// The futures of the image jobs, run by the main-thread executor: decoding bytes into a bitmap,
// encoding a bitmap, rendering a drawing into a bitmap and pages into a PDF. A future starts its
// job at its first poll and is ready when the back end's answer came through the event pump.
// Use them with co_await inside a main-thread task. Main thread only.
#pragma once

#include <vesk_core/image/bitmap.hpp>
#include <vesk_core/image/waiting.hpp>

#include <vesk_async/waker.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/image_jobs.hpp>

#include <coroutine>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_core::image {

namespace detail {

// What every image future holds: the shared state, whether the job started, its request id and
// the scope the future was made in (the job ends when that scope is disposed first).
template <typename T, typename E>
struct JobState {
  SharedHandle<T, E> shared = std::make_shared<Shared<T, E>>();
  bool started = false;
  std::uint64_t request = 0;
  vesk_reactive::Scope owner = vesk_reactive::Scope::current();

  JobState() = default;
  JobState(JobState&& other) noexcept
      : shared(std::move(other.shared)),
        started(std::exchange(other.started, false)),
        request(std::exchange(other.request, 0)),
        owner(other.owner) {}
  JobState& operator=(JobState&&) = delete;
};

// Polling a future that was moved from stops with "vesk-core: an image future was polled after
// it was moved from".
[[noreturn]] void fail_moved_future();

}  // namespace detail

// Decodes encoded bytes into a bitmap. Ready with the bitmap (the output owns it from then on),
// with ImageError::Unsupported when the back end cannot decode (no request is made), or with the
// back end's error. Dropping it ends its request: a bitmap decoded for it is released.
class DecodeFuture {
 public:
  using Output = std::expected<Bitmap, ImageError>;

  explicit DecodeFuture(SharedBytes bytes);
  DecodeFuture(DecodeFuture&&) noexcept = default;
  DecodeFuture& operator=(DecodeFuture&&) = delete;
  ~DecodeFuture();

  // Ready with the output, or none after keeping `waker` to be woken by the answer. Fatal
  // without a tree and from inside a tree access.
  std::optional<Output> poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  Output await_resume();

 private:
  detail::JobState<RegisteredBitmap, ImageError> job_;
  SharedBytes bytes_;
  std::optional<Output> ready_;
};

// Encodes a bitmap. Ready with the bytes, with ImageError::Unsupported when the back end cannot
// encode (no request is made), or with the back end's error. Keeps its bitmap alive until it
// ends. Dropping it leaves the request pending until its answer, which is then discarded.
class EncodeFuture {
 public:
  using Output = std::expected<Bytes, ImageError>;

  EncodeFuture(Bitmap bitmap, vesk_spec::EncodeRequest request);
  EncodeFuture(EncodeFuture&&) noexcept = default;
  EncodeFuture& operator=(EncodeFuture&&) = delete;
  ~EncodeFuture() = default;

  std::optional<Output> poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  Output await_resume();

 private:
  vesk_spec::EncodeRequest request_;
  Bitmap bitmap_;
  detail::JobState<Bytes, ImageError> job_;
  std::optional<Output> ready_;
};

// Renders a drawing of `size` points at `scale` pixels per point into a bitmap. Ready with the
// bitmap, with the admission error of `admit_bitmap` (no request is made), or with the back
// end's error. Dropping it ends its request: a bitmap rendered for it is released.
class RenderBitmap {
 public:
  using Output = std::expected<Bitmap, ExportError>;

  RenderBitmap(std::vector<vesk_spec::DrawOp> ops, vesk_geometry::Size size, double scale);
  RenderBitmap(RenderBitmap&&) noexcept = default;
  RenderBitmap& operator=(RenderBitmap&&) = delete;
  ~RenderBitmap();

  std::optional<Output> poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  Output await_resume();

 private:
  struct Input {
    std::vector<vesk_spec::DrawOp> ops;
    vesk_geometry::Size size;
    double scale = 1;
  };
  std::optional<Input> input_;
  detail::JobState<RegisteredBitmap, ExportError> job_;
  std::optional<Output> ready_;
};

// Renders pages into a PDF document. Ready with its bytes, with the admission error of
// `admit_pdf` (no request is made), or with the back end's error. Dropping it leaves the request
// pending until its answer, which is then discarded.
class RenderPdf {
 public:
  using Output = std::expected<Bytes, ExportError>;

  RenderPdf(std::vector<vesk_spec::PdfPage> pages, vesk_spec::PdfInfo info);
  RenderPdf(RenderPdf&&) noexcept = default;
  RenderPdf& operator=(RenderPdf&&) = delete;
  ~RenderPdf() = default;

  std::optional<Output> poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  Output await_resume();

 private:
  struct Input {
    std::vector<vesk_spec::PdfPage> pages;
    vesk_spec::PdfInfo info;
  };
  std::optional<Input> input_;
  detail::JobState<Bytes, ExportError> job_;
  std::optional<Output> ready_;
};

// The job futures; nothing starts before their first poll.
DecodeFuture decode(SharedBytes bytes);
RenderBitmap render_bitmap(std::vector<vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                           double scale);
RenderPdf render_pdf(std::vector<vesk_spec::PdfPage> pages, vesk_spec::PdfInfo info);

}  // namespace vesk_core::image
