// Feeds arbitrary bytes to image format sniffing and header-only size reading, and checks that
// the two agree and read only the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vesk_spec/image.hpp"

using vesk_spec::ImageFormat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto format = vesk_spec::sniff_image_format(bytes);
  const auto dimensions = vesk_spec::image_dimensions(bytes);
  if (format == ImageFormat::Unknown) std::abort();
  if (dimensions && (!format || *format == ImageFormat::Tiff || *format == ImageFormat::Heif)) {
    std::abort();
  }
  // Sniffing looks at the first twelve bytes only.
  if (size > 12 && vesk_spec::sniff_image_format(bytes.first(12)) != format) std::abort();
  // Every format but JPEG keeps its size in the first thirty bytes.
  if (size > 30 && format != ImageFormat::Jpeg &&
      vesk_spec::image_dimensions(bytes.first(30)) != dimensions) {
    std::abort();
  }
  return 0;
}
