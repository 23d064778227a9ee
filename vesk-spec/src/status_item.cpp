/*
 * Compares status images and describes them as text, giving the number of bytes instead of the
 * bytes themselves.
 */
#include "vesk_spec/status_item.hpp"

#include "vesk_geometry/decimal.hpp"

namespace vesk_spec {

namespace {

std::size_t byte_count(const StatusImage& image) {
  return image.bytes ? image.bytes->size() : 0;
}

}  // namespace

bool operator==(const StatusImage& a, const StatusImage& b) {
  if (a.width != b.width || a.height != b.height || a.scale != b.scale) return false;
  if (a.bytes == b.bytes) return true;
  if (byte_count(a) != byte_count(b)) return false;
  // The zero test comes before the dereference because a buffer may be absent; an absent buffer
  // equals an empty one.
  return byte_count(a) == 0 || *a.bytes == *b.bytes;
}

std::string to_string(const StatusImage& image) {
  std::string text = "StatusImage { width: " + std::to_string(image.width) +
                     ", height: " + std::to_string(image.height) + ", scale: ";
  vesk_geometry::append_decimal(text, image.scale);
  text += ", bytes: " + std::to_string(byte_count(image)) + " }";
  return text;
}

}  // namespace vesk_spec
