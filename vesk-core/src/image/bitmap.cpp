// Bitmap handles: the shared record whose last copy releases the bitmap, the image source that
// names a bitmap, and the metadata question.
#include <vesk_core/image/futures.hpp>
#include <vesk_core/image/jobs.hpp>
#include <vesk_core/tree/access.hpp>

#include <fmt/core.h>

#include <utility>

namespace vesk_core::image {

BitmapInner::BitmapInner(vesk_spec::BitmapId id, vesk_spec::BitmapInfo info)
    : id(id), info(std::move(info)) {}

BitmapInner::~BitmapInner() {
  // On a thread whose framework state is gone there is nothing left to release through.
  if (root_torn_down()) return;
  release(id);
}

std::optional<vesk_spec::ImageProperties> Bitmap::properties() const {
  const vesk_spec::BitmapId bitmap = id();
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.image_properties(bitmap); });
}

EncodeFuture Bitmap::encode(vesk_spec::EncodeRequest request) const {
  return EncodeFuture(*this, std::move(request));
}

Bitmap bitmap_from(vesk_spec::BitmapId id, vesk_spec::BitmapInfo info) {
  return Bitmap(std::make_shared<const BitmapInner>(id, std::move(info)));
}

std::string to_string(const Bitmap& bitmap) {
  return fmt::format("Bitmap {{ id: {}, info: {} }}", bitmap.id(),
                     vesk_spec::to_string(bitmap.info()));
}

vesk_spec::ImageSource BitmapSource::operator()() {
  held_.reset();
  return vesk_spec::ImageSource(vesk_spec::ImageSource::Decoded{id_});
}

}  // namespace vesk_core::image
