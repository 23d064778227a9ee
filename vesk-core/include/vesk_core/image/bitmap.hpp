// Bitmaps the back end holds for the framework: `Bitmap` is a cheap shared handle to one of them
// (its framework-chosen id and facts), released when the last copy goes; `BitmapSource` hands a
// bitmap to the image pieces by id. Main thread only.
#pragma once

#include <vesk_spec/export.hpp>
#include <vesk_spec/image.hpp>
#include <vesk_spec/image_jobs.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vesk_core::image {

class EncodeFuture;

// The record every copy of a handle shares; immutable after creation. Its destruction releases
// the bitmap (see `release`), except on a thread whose framework state is gone.
struct BitmapInner {
  vesk_spec::BitmapId id = 0;
  vesk_spec::BitmapInfo info;

  BitmapInner(vesk_spec::BitmapId id, vesk_spec::BitmapInfo info);
  ~BitmapInner();
  BitmapInner(const BitmapInner&) = delete;
  BitmapInner& operator=(const BitmapInner&) = delete;
};

// A shared handle to a bitmap the back end holds; copies share it and the bitmap is released
// when the last copy goes.
class Bitmap {
 public:
  vesk_spec::BitmapId id() const { return inner_->id; }
  const vesk_spec::BitmapInfo& info() const { return inner_->info; }

  // The back end's metadata of the bitmap, none when it no longer holds it. Fatal without a tree
  // ("vesk: no tree installed on this thread") and from inside a tree access.
  std::optional<vesk_spec::ImageProperties> properties() const;
  // A future of the bitmap encoded as `request` asks; it keeps a copy of this handle until it
  // ends. Nothing starts before its first poll.
  EncodeFuture encode(vesk_spec::EncodeRequest request) const;

  // Copies share one record.
  friend bool operator==(const Bitmap& a, const Bitmap& b) { return a.inner_ == b.inner_; }

 private:
  friend Bitmap bitmap_from(vesk_spec::BitmapId id, vesk_spec::BitmapInfo info);
  explicit Bitmap(std::shared_ptr<const BitmapInner> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<const BitmapInner> inner_;
};

// A new handle that owns the bitmap registered under `id`.
Bitmap bitmap_from(vesk_spec::BitmapId id, vesk_spec::BitmapInfo info);

// The debug form: "Bitmap { id: 3, info: BitmapInfo { … } }".
std::string to_string(const Bitmap& bitmap);

// A bitmap as an image source, deferred: it holds a copy of the handle until it is evaluated;
// evaluating it answers the source naming the bitmap's id and lets the copy go.
class BitmapSource {
 public:
  BitmapSource(const Bitmap& bitmap) : id_(bitmap.id()), held_(bitmap) {}  // NOLINT: converts

  vesk_spec::ImageSource operator()();
  // Whether the copy is still held (not evaluated yet).
  bool holds() const { return held_.has_value(); }

 private:
  vesk_spec::BitmapId id_ = 0;
  std::optional<Bitmap> held_;
};

}  // namespace vesk_core::image
