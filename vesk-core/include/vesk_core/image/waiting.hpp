// The rendezvous between an image job's future and the back end's answer: a shared result and
// waker cell (`Shared`), what a pending request holds (`Waiting`: the shared state and an
// optional completion callback), and `deliver`, which hands a result over. Main thread only.
#pragma once

#include <vesk_async/waker.hpp>
#include <vesk_spec/export.hpp>
#include <vesk_spec/image.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_core::image {

using vesk_spec::BitmapId;
using vesk_spec::BitmapInfo;
using vesk_spec::ExportError;
using vesk_spec::ImageError;

// Encoded bytes (an encoded image, a PDF document).
using Bytes = std::vector<std::uint8_t>;
// Encoded bytes shared between owners; the count is atomic, so it may come from another thread.
using SharedBytes = std::shared_ptr<const Bytes>;

// A bitmap the back end registered under the framework's id, with its facts.
struct RegisteredBitmap {
  BitmapId id = 0;
  BitmapInfo info;

  bool operator==(const RegisteredBitmap&) const = default;
};

// Where a job's result waits for its future: the result (empty until answered; taking it
// empties it), the waker of the task that last polled (a new one replaces the old), and whether
// the future is gone (set by dropped decode and bitmap-render futures).
template <typename T, typename E>
struct Shared {
  std::optional<std::expected<T, E>> result;
  vesk_async::Waker waker;
  bool abandoned = false;

  std::optional<std::expected<T, E>> take() { return std::exchange(result, std::nullopt); }
};

template <typename T, typename E>
using SharedHandle = std::shared_ptr<Shared<T, E>>;

// A plain completion call that receives a job's result once, instead of a future.
template <typename T, typename E>
using Completion = std::move_only_function<void(std::expected<T, E>)>;

// What a pending request holds: the shared state and an optional completion callback.
template <typename T, typename E>
struct Waiting {
  SharedHandle<T, E> shared;
  Completion<T, E> callback;
};

// Hands `result` to `waiting`: with a callback, calls it once; otherwise stores the result in
// the shared state (dropping an earlier one) and wakes the waker stored there. The waiting's
// handle on the shared state is dropped either way.
template <typename T, typename E>
void deliver(Waiting<T, E> waiting, std::expected<T, E> result) {
  if (waiting.callback) {
    Completion<T, E> callback = std::move(waiting.callback);
    waiting.shared.reset();
    callback(std::move(result));
    return;
  }
  if (!waiting.shared) return;
  waiting.shared->result = std::move(result);
  const vesk_async::Waker waker = std::exchange(waiting.shared->waker, vesk_async::Waker());
  waiting.shared.reset();
  waker.wake();
}

// The four kinds of job, by result.
using DecodeResult = std::expected<RegisteredBitmap, ImageError>;
using EncodeResult = std::expected<Bytes, ImageError>;
using BitmapResult = std::expected<RegisteredBitmap, ExportError>;
using PdfResult = std::expected<Bytes, ExportError>;

using DecodeShared = SharedHandle<RegisteredBitmap, ImageError>;
using EncodeShared = SharedHandle<Bytes, ImageError>;
using BitmapShared = SharedHandle<RegisteredBitmap, ExportError>;
using PdfShared = SharedHandle<Bytes, ExportError>;

using DecodeCompletion = Completion<RegisteredBitmap, ImageError>;
using EncodeCompletion = Completion<Bytes, ImageError>;
using BitmapCompletion = Completion<RegisteredBitmap, ExportError>;
using PdfCompletion = Completion<Bytes, ExportError>;

}  // namespace vesk_core::image
