// Decoding encoded images with gdk-pixbuf into ARGB32 rasters. Only PNG, JPEG, GIF, BMP, TIFF
// and WebP are accepted, each handed to its own loader by name, and an image whose declared size
// passes the render limits is refused before any pixel memory is taken for it.
#include <vesk_platform_drawing/engine.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace vesk_platform_drawing {

namespace {

using vesk_spec::ImageError;
using vesk_spec::ImageFormat;

// The gdk-pixbuf loader of each accepted format; none for the others.
const char* loader_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpeg";
    case ImageFormat::Gif:
      return "gif";
    case ImageFormat::Bmp:
      return "bmp";
    case ImageFormat::Tiff:
      return "tiff";
    case ImageFormat::Webp:
      return "webp";
    case ImageFormat::Heif:
    case ImageFormat::Unknown:
      break;
  }
  return nullptr;
}

// What the size-prepared callback found out.
struct SizeCheck {
  bool too_large = false;
};

// Called by the loader once the header is read and before it makes its pixel buffer: a size of
// 0 × 0 tells every loader to stop there.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (!within_render_limits(width, height)) {
    check->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Owns a loader; closing it on the way out (its error dropped) as gdk-pixbuf asks.
class Loader {
 public:
  explicit Loader(GdkPixbufLoader* loader) : loader_(loader) {}
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  ~Loader() {
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }
  GdkPixbufLoader* get() const { return loader_; }
  bool close() {
    closed_ = true;
    return gdk_pixbuf_loader_close(loader_, nullptr) != FALSE;
  }

 private:
  GdkPixbufLoader* loader_;
  bool closed_ = false;
};

// The pixbuf's pixels in Cairo's premultiplied native-endian layout.
std::shared_ptr<Raster> to_raster(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3)) {
    return nullptr;
  }
  const std::size_t source_stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  auto raster = std::make_shared<Raster>();
  raster->width = static_cast<std::uint32_t>(width);
  raster->height = static_cast<std::uint32_t>(height);
  raster->stride = raster->width * 4u;
  raster->scale = 1;
  raster->data.resize(static_cast<std::size_t>(raster->stride) * raster->height);
  for (std::uint32_t y = 0; y < raster->height; ++y) {
    const guint8* from = pixels + y * source_stride;
    unsigned char* to = raster->data.data() + static_cast<std::size_t>(y) * raster->stride;
    for (std::uint32_t x = 0; x < raster->width; ++x, from += channels, to += 4) {
      const std::uint32_t a = alpha ? from[3] : 255u;
      auto premultiply = [a](std::uint32_t channel) { return (channel * a + 127) / 255; };
      const std::uint32_t word = (a << 24) | (premultiply(from[0]) << 16) |
                                 (premultiply(from[1]) << 8) | premultiply(from[2]);
      std::memcpy(to, &word, sizeof word);
    }
  }
  return raster;
}

}  // namespace

bool within_render_limits(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > vesk_spec::kMaxBitmapSide || height > vesk_spec::kMaxBitmapSide) return false;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <=
         vesk_spec::kMaxBitmapPixels;
}

std::expected<DecodedImage, ImageError> decode(std::span<const std::uint8_t> bytes) {
  const std::optional<ImageFormat> format = vesk_spec::sniff_image_format(bytes);
  const char* name = format ? loader_name(*format) : nullptr;
  if (name == nullptr) return std::unexpected(ImageError::Undecodable);
  // Formats whose size sits in the header are checked before a loader sees them.
  if (const auto declared = vesk_spec::image_dimensions(bytes)) {
    if (!within_render_limits(declared->width, declared->height)) {
      return std::unexpected(ImageError::Undecodable);
    }
  }
  GdkPixbufLoader* made = gdk_pixbuf_loader_new_with_type(name, nullptr);
  if (made == nullptr) return std::unexpected(ImageError::Undecodable);
  Loader loader(made);
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  // Written in pieces, so that a size check can stop the loader between them.
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t offset = 0; offset < bytes.size() && !check.too_large; offset += kPiece) {
    const std::size_t count = std::min(kPiece, bytes.size() - offset);
    if (!gdk_pixbuf_loader_write(loader.get(), bytes.data() + offset, count, nullptr)) {
      return std::unexpected(ImageError::Undecodable);
    }
  }
  if (check.too_large) return std::unexpected(ImageError::Undecodable);
  // Progressive formats hand their pixels out before the end; a truncated file is refused.
  if (!loader.close() || check.too_large) return std::unexpected(ImageError::Undecodable);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return std::unexpected(ImageError::Undecodable);
  if (!within_render_limits(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf))) {
    return std::unexpected(ImageError::Undecodable);
  }
  std::shared_ptr<Raster> raster = to_raster(pixbuf);
  if (!raster) return std::unexpected(ImageError::Undecodable);
  DecodedImage decoded;
  decoded.info.pixels = {static_cast<double>(raster->width), static_cast<double>(raster->height)};
  decoded.info.scale = 1;
  decoded.info.format = *format;
  decoded.info.has_alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  if (const gchar* dpi = gdk_pixbuf_get_option(pixbuf, "x-dpi")) {
    char* end = nullptr;
    const double value = g_ascii_strtod(dpi, &end);
    if (end != dpi && std::isfinite(value) && value > 0) decoded.dpi = value;
  }
  decoded.raster = std::move(raster);
  return decoded;
}

std::expected<vesk_spec::BitmapInfo, ImageError> decode_into(BitmapStore& store,
                                                             vesk_spec::BitmapId id,
                                                             std::span<const std::uint8_t> bytes) {
  auto decoded = decode(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  store.put(id, std::move(decoded->raster));
  return decoded->info;
}

}  // namespace vesk_platform_drawing
